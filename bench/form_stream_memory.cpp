// glpanel-formconv's peak memory and time converting form streams of the
// shapes that cost most per byte, against the floor of the same tool
// converting a tiny form in the same run. Prints a table: peak MiB, bytes of
// memory per byte of stream above the floor, and seconds (median of 3).
//
//   form_stream_memory_bench [MiB]   (default 4)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "process_runs.h"
#include "stream_file.h"

namespace {

using glpanel::test::StreamFile;

// A name as the binary stream holds it: one length byte, then the characters without a terminator.
// "TForm" becomes 5 and five letters, and an empty name a single zero byte. One byte limits names
// to 255 characters.
std::string Short(const std::string& name) { return static_cast<char>(name.size()) + name; }

}  // namespace

int main(int argc, char** argv) {
  const std::size_t size = (argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 4) << 20;
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / "glpanel-form-memory";
  fs::create_directories(dir);
  const std::string form = "TPF0" + Short("TForm") + Short("F");
  // Three zero bytes close, in order, an open list or collection, the object's properties and its
  // children. Shapes with less left open take a shorter tail through substr. The tiny property is
  // three bytes: length 1, the letter A and a nil value.
  const std::string end(3, '\0'), tinyProperty = Short("A") + '\x0d';
  const struct {
    const char* what;
    std::function<void(StreamFile&)> write;
  } shapes[] = {
      {"tiny form (the floor)", [&](StreamFile& f) { f << form + end.substr(1); }},
      {"binary list of nils", [&](StreamFile& f) { f << form + Short("L") + '\x01'; f.Repeat("\x0d", size) << end; }},
      {"binary nils in lists nested 250 deep",
       [&](StreamFile& f) {
         // Each of the 250 opened lists needs its own zero after the nils; the two further zeros
         // close the form.
         f << form + Short("L") + std::string(250, '\x01');
         f.Repeat("\x0d", size) << std::string(250, '\0') + end.substr(1);
       }},
      {"binary tiny properties", [&](StreamFile& f) { f << form; f.Repeat(tinyProperty, size) << end.substr(1); }},
      {"binary tiny properties, objects 250 deep",
       [&](StreamFile& f) {
         f << "TPF0";
         // The zero after each header ends that object's properties, so the next header is read as
         // its child. The innermost object holds the properties, and the final 250 zeros close the
         // outer objects' child lists.
         for (int i = 0; i < 250; ++i) f << Short("T") + Short("") + '\0';
         f << Short("T") + Short("");
         f.Repeat(tinyProperty, size) << end.substr(1) + std::string(250, '\0');
       }},
      {"binary empty objects",
       [&](StreamFile& f) { f << form + '\0'; f.Repeat(Short("T") + Short("") + end.substr(1), size) << end.substr(2); }},
      {"binary empty collection items",
       [&](StreamFile& f) { f << form + Short("C") + '\x0e'; f.Repeat(std::string{'\x01', '\0'}, size) << end; }},
      {"text list of nils", [&](StreamFile& f) { f << "object F: TForm\n  L = ("; f.Repeat("nil ", size) << ")\nend\n"; }},
      {"text tiny properties", [&](StreamFile& f) { f << "object F: TForm\n"; f.Repeat("A=nil\n", size) << "end\n"; }},
  };
  std::printf("| shape | command | stream MiB | peak MiB | bytes per byte above the floor | seconds |\n|---|---|---|---|---|---|\n");
  long floorKiB = 0;
  for (const auto& shape : shapes) {
    const fs::path in = dir / "in", out = dir / "out";
    {
      // The inner block destroys the file object before the size is taken and the tool opens the
      // file.
      StreamFile file(in.string());
      shape.write(file);
    }
    const double streamBytes = static_cast<double>(fs::file_size(in));
    for (const char* command : {"to-text", "to-binary"}) {
      std::vector<double> seconds;
      long peakKiB = 0;
      for (int run = 0; run < 3; ++run) {
        const bench::ProcessRun r = bench::RunProcess({GLPANEL_FORMCONV, command, in.string(), out.string()});
        if (r.exitCode != 0) {
          std::fprintf(stderr, "%s, %s: exit %d\n", shape.what, command, r.exitCode);
          return 1;
        }
        seconds.push_back(r.seconds);
        // Memory keeps the highest of the three runs, while time takes their median.
        peakKiB = std::max(peakKiB, r.peakKiB);
      }
      // Set once, by to-text on the first shape, so the tiny form must stay first in the table;
      // every later row is measured against it.
      if (floorKiB == 0) floorKiB = peakKiB;
      // With a 4 MiB stream, a 24 MiB peak and a 4 MiB floor, this column shows 5.0. Streams under
      // 1024 bytes show 0, as the division would say nothing about them.
      std::printf("| %s | %s | %.1f | %.1f | %.1f | %.2f |\n", shape.what, command, streamBytes / 1048576.0,
                  peakKiB / 1024.0, streamBytes < 1024 ? 0.0 : (peakKiB - floorKiB) * 1024.0 / streamBytes,
                  bench::Median(seconds));
      std::fflush(stdout);
    }
  }
  fs::remove_all(dir);
  return 0;
}
