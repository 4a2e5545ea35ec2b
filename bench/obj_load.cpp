// OBJ loading speed and memory, against tinyobjloader.
//
//   obj_load_bench [--dir DIR] [--repeat N] [--grids]
//                                             speed of both loaders on three generated files,
//                                             then the peak memory of a process that only loads each
//   obj_load_bench --peak-rss FILE [--tinyobj | --threads N] [--program-heap]
//                                             one load in this process; prints its peak memory,
//                                             time and page faults
//
// The three files are generated once (deterministically) into DIR, by default
// a folder in the system's temporary directory, and reused by later runs.
// Times are the best of N loads with the file in the page cache. Our loader
// also runs on 2 threads (ObjLoadOptions::Threads); the model is the same bit
// for bit (tests/mesh), here only its triangle count is compared. Beside the
// 2-thread speed-up stands its ceiling on this machine at this moment: two
// independent one-thread loads run at once, against one alone. Last, fresh
// processes load the two large files on one thread and on two, alternately,
// at glibc's default heap and at the programs' heap settings (program_heap.h):
// two threads must never be slower than one. And grids of sizes from 128 KiB
// to 32 MiB on one thread and two, to show from what size two threads pay
// (--grids runs only these).
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <tiny_obj_loader.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ObjLoader.h"
#include "program_heap.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// The files

class ObjWriter {
 public:
  explicit ObjWriter(const fs::path& path) : file_(std::fopen(path.c_str(), "wb")) {
    if (file_ == nullptr) throw std::runtime_error("cannot write " + path.string());
  }
  ~ObjWriter() { Close(); }
  void Close() {
    if (file_ == nullptr) return;
    Flush();
    std::fclose(file_);
    file_ = nullptr;
  }

  void Text(const char* text) { text_ += text; }
  void Integer(std::int64_t value) { text_ += std::to_string(value); }
  // Fixed point with 6 decimals, from millionths.
  void Micro(std::int64_t millionths) { Fixed(millionths, 6); }
  // Fixed point with this many decimals, from units of 10^-decimals.
  void Fixed(std::int64_t units, int decimals) {
    if (units < 0) {
      text_ += '-';
      units = -units;
    }
    std::int64_t one = 1;
    for (int i = 0; i < decimals; ++i) one *= 10;
    char digits[48];
    std::snprintf(digits, sizeof digits, "%lld.%0*lld", static_cast<long long>(units / one), decimals,
                  static_cast<long long>(units % one));
    text_ += digits;
  }
  void EndLine() {
    text_ += '\n';
    if (text_.size() > (1 << 20)) Flush();
  }

 private:
  void Flush() {
    std::fwrite(text_.data(), 1, text_.size(), file_);
    text_.clear();
  }
  std::FILE* file_;
  std::string text_;
};

// A fixed pseudo-random sequence, the same on every machine.
struct Sequence {
  std::uint64_t state;
  std::int64_t Below(std::int64_t bound) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::int64_t>((state >> 33) % static_cast<std::uint64_t>(bound));
  }
};

// A range scan: a height field of side x side points, 6 decimals, "f a b c".
void WriteScan(const fs::path& path, int side) {
  ObjWriter out(path);
  Sequence noise{1};
  out.Text("# range scan\n");
  for (int row = 0; row < side; ++row) {
    for (int column = 0; column < side; ++column) {
      const std::int64_t x = 9'000'000LL * column / side, y = 9'000'000LL * row / side;
      const std::int64_t bump = ((row * 7 + column * 3) % 200) * 4000 - 400'000;
      out.Text("v ");
      out.Micro(x + noise.Below(2000));
      out.Text(" ");
      out.Micro(y + noise.Below(2000));
      out.Text(" ");
      out.Micro(bump + noise.Below(50'000) - 1'000'000);
      out.EndLine();
    }
  }
  for (int row = 0; row + 1 < side; ++row) {
    for (int column = 0; column + 1 < side; ++column) {
      const std::int64_t a = std::int64_t{row} * side + column + 1, b = a + 1, c = a + side, d = c + 1;
      out.Text("f ");
      out.Integer(a);
      out.Text(" ");
      out.Integer(b);
      out.Text(" ");
      out.Integer(d);
      out.EndLine();
      out.Text("f ");
      out.Integer(a);
      out.Text(" ");
      out.Integer(d);
      out.Text(" ");
      out.Integer(c);
      out.EndLine();
    }
  }
}

// A textured model: groups of side x side patches, each with its v, vt and vn
// followed by its faces, "f a/b/c"; every fourth cell a quad, every other
// group written with negative indices.
void WriteTextured(const fs::path& path, int groups, int side) {
  ObjWriter out(path);
  Sequence noise{2};
  out.Text("# textured model\nmtllib model.mtl\n");
  std::int64_t defined = 0;
  for (int group = 0; group < groups; ++group) {
    for (int row = 0; row < side; ++row) {
      for (int column = 0; column < side; ++column) {
        out.Text("v ");
        out.Micro(9'000'000LL * column / side + group * 1'000'000LL);
        out.Text(" ");
        out.Micro(9'000'000LL * row / side);
        out.Text(" ");
        out.Micro(noise.Below(2'000'000) - 1'000'000);
        out.EndLine();
      }
    }
    for (int row = 0; row < side; ++row) {
      for (int column = 0; column < side; ++column) {
        out.Text("vt ");
        out.Micro(999'999LL * column / (side - 1));
        out.Text(" ");
        out.Micro(999'999LL * row / (side - 1));
        out.EndLine();
      }
    }
    for (int i = 0; i < side * side; ++i) {
      out.Text("vn ");
      out.Fixed(noise.Below(4'000) - 2'000, 4);
      out.Text(" ");
      out.Fixed(noise.Below(4'000) - 2'000, 4);
      out.Text(" ");
      out.Fixed(9'500 + noise.Below(490), 4);
      out.EndLine();
    }
    out.Text("g part");
    out.Integer(group + 1);
    out.Text("\nusemtl skin\ns 1\n");
    const std::int64_t base = defined;
    defined += std::int64_t{side} * side;
    const bool negative = group % 2 == 1;
    auto corner = [&](std::int64_t n) {
      const std::int64_t index = negative ? n - defined - 1 : n;
      out.Integer(index);
      out.Text("/");
      out.Integer(index);
      out.Text("/");
      out.Integer(index);
    };
    for (int row = 0; row + 1 < side; ++row) {
      for (int column = 0; column + 1 < side; ++column) {
        const std::int64_t a = base + std::int64_t{row} * side + column + 1, b = a + 1, c = a + side, d = c + 1;
        if ((row + column) % 4 == 0) {
          out.Text("f ");
          corner(a), out.Text(" "), corner(b), out.Text(" "), corner(d), out.Text(" "), corner(c);
          out.EndLine();
        } else {
          out.Text("f ");
          corner(a), out.Text(" "), corner(b), out.Text(" "), corner(d);
          out.EndLine();
          out.Text("f ");
          corner(a), out.Text(" "), corner(d), out.Text(" "), corner(c);
          out.EndLine();
        }
      }
    }
  }
}

struct BenchFile {
  const char* Name;
  const char* Description;
  double TargetRatio;
  double TwoThreadTarget;  // our speed on 2 threads over ours on 1; 0 for none
  std::function<void(const fs::path&)> Write;
};

const std::vector<BenchFile>& BenchFiles() {
  static const std::vector<BenchFile> files = {
      {"scan.obj", "scan: 2M triangles, v, f a b c", 8.0, 1.7, [](const fs::path& p) { WriteScan(p, 1010); }},
      {"textured.obj", "textured: 1M triangles, vt vn, quads, negative, 20 groups", 7.0, 1.7,
       [](const fs::path& p) { WriteTextured(p, 20, 160); }},
      {"small.obj", "small: 5k triangles, vt vn", 3.0, 0, [](const fs::path& p) { WriteTextured(p, 2, 37); }},
  };
  return files;
}

// The files are written under a temporary name and renamed, so that an
// interrupted run never leaves a half-written file to be reused.
fs::path EnsureFile(const fs::path& dir, const BenchFile& file) {
  const fs::path path = dir / file.Name;
  if (fs::exists(path)) return path;
  const fs::path partial = dir / (std::string(file.Name) + ".partial");
  std::printf("writing %s ...\n", path.c_str());
  std::fflush(stdout);
  file.Write(partial);
  fs::rename(partial, path);
  return path;
}

// A range scan's grid of about `bytes` bytes: n x n vertices, then two
// triangles for each square.
fs::path EnsureGrid(const fs::path& dir, std::size_t bytes) {
  const fs::path path = dir / ("grid-" + std::to_string(bytes >> 10) + "k.obj");
  if (fs::exists(path)) return path;
  const int n = static_cast<int>(std::sqrt(static_cast<double>(bytes) / 80.0)) + 2;
  std::string text;
  char line[96];
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      std::snprintf(line, sizeof line, "v %.6f %.6f %.6f\n", x * 0.01, y * 0.01, std::sin(x * 0.1) * std::cos(y * 0.1));
      text += line;
    }
  }
  for (int y = 0; y + 1 < n; ++y) {
    for (int x = 0; x + 1 < n; ++x) {
      const int a = y * n + x + 1, b = a + 1, c = a + n, d = c + 1;
      std::snprintf(line, sizeof line, "f %d %d %d\nf %d %d %d\n", a, b, d, a, d, c);
      text += line;
    }
  }
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// ---------------------------------------------------------------------------
// Loading

std::size_t ModelBytes(const TMeshModel& model) {
  std::size_t bytes = model.Positions.size() * sizeof(float) + model.Triangles.size() * sizeof(TMeshTriangle);
  for (const TMeshGroup* group = model.Groups; group != nullptr; group = group->Next)
    bytes += static_cast<std::size_t>(group->TriangleCount) * sizeof(std::int32_t);
  return bytes;
}

std::int64_t LoadWithTinyObj(const fs::path& path) {
  tinyobj::attrib_t attrib;
  std::vector<tinyobj::shape_t> shapes;
  std::vector<tinyobj::material_t> materials;
  std::string warning, error;
  if (!tinyobj::LoadObj(&attrib, &shapes, &materials, &warning, &error, path.c_str(), nullptr, true))
    throw std::runtime_error("tinyobjloader: " + error);
  std::int64_t triangles = 0;
  for (const auto& shape : shapes) triangles += static_cast<std::int64_t>(shape.mesh.indices.size() / 3);
  return triangles;
}

// Two one-thread loads of the file at the same time, on two threads: what the
// machine gives two threads that share nothing but it (its caches, memory,
// clock and other work), and so the most that splitting one load could give.
void LoadTwiceAtOnce(const fs::path& path) {
  std::thread other([&] { LoadObjFile(path); });
  LoadObjFile(path);
  other.join();
}

template <class Load>
double Seconds(Load&& load) {
  const auto start = std::chrono::steady_clock::now();
  load();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

long PeakRssKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

long MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

int PeakRssMode(const char* path, bool tinyobj, int threads, bool programHeap) {
  if (programHeap) host::SetProgramHeapThresholds();
  std::size_t modelBytes = 0;
  const long faultsBefore = MinorFaults();
  const double seconds = Seconds([&] {
    if (tinyobj) {
      LoadWithTinyObj(path);
    } else {
      ObjLoadOptions options;
      options.Threads = threads;
      TMeshModel model = LoadObjFile(path, options);
      modelBytes = ModelBytes(model);
    }
  });
  std::printf("%ld %zu %.6f %ld\n", PeakRssKilobytes(), modelBytes, seconds, MinorFaults() - faultsBefore);
  return 0;
}

struct FreshProcessLoad {
  long PeakKilobytes;
  std::size_t ModelBytes;
  double Seconds;  // the load alone, in a process whose memory is all fresh
  long Faults;     // minor page faults during the load
};

// Runs this program in --peak-rss mode.
FreshProcessLoad LoadInFreshProcess(const fs::path& path, bool tinyobj, int threads = 1, bool programHeap = false) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  std::string self = fs::read_symlink("/proc/self/exe").string(), mode = "--peak-rss", file = path.string(),
              tiny = "--tinyobj", threadsFlag = "--threads", threadCount = std::to_string(threads),
              heap = "--program-heap";
  std::vector<char*> argv = {self.data(), mode.data(), file.data()};
  if (tinyobj) argv.push_back(tiny.data());
  if (threads != 1) argv.insert(argv.end(), {threadsFlag.data(), threadCount.data()});
  if (programHeap) argv.push_back(heap.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  if (posix_spawn(&child, self.c_str(), &actions, nullptr, argv.data(), environ) != 0)
    throw std::runtime_error("cannot start " + self);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[1]);
  std::string output;
  char chunk[256];
  for (ssize_t n; (n = read(pipeEnds[0], chunk, sizeof chunk)) > 0;) output.append(chunk, static_cast<std::size_t>(n));
  close(pipeEnds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  FreshProcessLoad load{};
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      std::sscanf(output.c_str(), "%ld %zu %lf %ld", &load.PeakKilobytes, &load.ModelBytes, &load.Seconds,
                  &load.Faults) != 4)
    throw std::runtime_error("the measuring process failed");
  return load;
}

// The system's load averages, to print beside figures that other work on
// the machine moves (the 2-thread speed-up above all).
std::string LoadAverages() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return in ? one + " " + five + " " + fifteen : "unknown";
}

void WarmPageCache(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> block(1 << 20);
  while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
  }
}

// From what size two threads pay: grids loaded on 1 and 2 threads
// alternately, in this process, about N x 2 MiB of file each
// (ObjLoadOptions::BytesPerThread set to 1, so that every size is split).
// Prints the table; true when nothing failed.
bool CompareOnGrids(const fs::path& dir, int repeat) {
  std::printf("\ngrids, 1 and 2 threads alternately: best ms and 2 / 1, best and median\n");
  std::printf("%-10s %9s %9s %9s %9s\n", "size", "1 best", "2 best", "best", "median");
  for (std::size_t kib = 128; kib <= 32768; kib *= 2) {
    const fs::path path = EnsureGrid(dir, kib << 10);
    WarmPageCache(path);
    ObjLoadOptions one, two;
    two.Threads = 2;
    two.BytesPerThread = 1;
    const int times = std::max(5, static_cast<int>(repeat * 2048 / kib));
    std::vector<double> seconds[2];
    for (int i = 0; i < times; ++i) {
      seconds[0].push_back(Seconds([&] { LoadObjFile(path, one); }));
      seconds[1].push_back(Seconds([&] { LoadObjFile(path, two); }));
    }
    for (auto& list : seconds) std::sort(list.begin(), list.end());
    std::printf("%7zu KiB %9.2f %9.2f %8.2fx %8.2fx\n", kib, seconds[0][0] * 1e3, seconds[1][0] * 1e3,
                seconds[1][0] / seconds[0][0], seconds[1][times / 2] / seconds[0][times / 2]);
  }
  std::printf("load average %s\n", LoadAverages().c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path dir = fs::temp_directory_path() / "glpanel-obj-bench-2";
  int repeat = 5;
  bool gridsOnly = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--peak-rss" && i + 1 < argc) {
      bool tinyobj = false, programHeap = false;
      int threads = 1;
      for (int k = i + 2; k < argc; ++k) {
        if (std::strcmp(argv[k], "--tinyobj") == 0) tinyobj = true;
        else if (std::strcmp(argv[k], "--program-heap") == 0) programHeap = true;
        else if (std::strcmp(argv[k], "--threads") == 0 && k + 1 < argc) threads = std::max(1, std::atoi(argv[++k]));
      }
      return PeakRssMode(argv[i + 1], tinyobj, threads, programHeap);
    }
    if (arg == "--dir" && i + 1 < argc) dir = argv[++i];
    else if (arg == "--repeat" && i + 1 < argc) repeat = std::max(1, std::atoi(argv[++i]));
    else if (arg == "--grids") gridsOnly = true;
    else {
      std::fprintf(stderr,
                   "usage: %s [--dir DIR] [--repeat N] [--grids] | --peak-rss FILE [--tinyobj | --threads N] [--program-heap]\n",
                   argv[0]);
      return 2;
    }
  }
  fs::create_directories(dir);
  if (gridsOnly) return CompareOnGrids(dir, repeat) ? 0 : 1;

  // Memory first, while this process is small: a child starts out with its parent's peak.
  bool allMet = true;
  std::printf("a process that only loads the file: peak RSS (MiB; limit 1.25 x model + 16) and load time (ms)\n");
  std::printf("%-14s %8s %8s %8s %8s %10s %10s\n", "file", "model", "limit", "ours", "tiny", "ours ms", "tiny ms");
  for (const BenchFile& file : BenchFiles()) {
    const fs::path path = EnsureFile(dir, file);
    WarmPageCache(path);
    const FreshProcessLoad ours = LoadInFreshProcess(path, false), tiny = LoadInFreshProcess(path, true);
    const double model = static_cast<double>(ours.ModelBytes) / (1 << 20);
    const double limit = 1.25 * model + 16, peak = ours.PeakKilobytes / 1024.0;
    allMet = allMet && peak <= limit;
    std::printf("%-14s %8.1f %8.1f %8.1f %8.1f %10.1f %10.1f\n", file.Name, model, limit, peak,
                tiny.PeakKilobytes / 1024.0, ours.Seconds * 1e3, tiny.Seconds * 1e3);
  }
  std::printf("\nload average %s\n", LoadAverages().c_str());
  std::printf("%-58s %8s %10s %10s %10s %7s %7s %10s %9s\n", "file", "MB", "triangles", "ours MB/s", "tiny MB/s",
              "ratio", "target", "2 thr MB/s", "speed-up");
  for (const BenchFile& file : BenchFiles()) {
    const fs::path path = EnsureFile(dir, file);
    const double megabytes = static_cast<double>(fs::file_size(path)) / 1e6;
    WarmPageCache(path);
    const int times = megabytes < 5 ? repeat * 20 : repeat;
    std::int64_t ours = 0, theirs = 0, twoThreads = 0;
    double oursSeconds = 1e30, tinySeconds = 1e30, twoThreadSeconds = 1e30, pairSeconds = 1e30;
    ObjLoadOptions onTwoThreads;
    onTwoThreads.Threads = 2;
    for (int i = 0; i < times; ++i) {  // alternately, so that all see the same disturbances
      oursSeconds = std::min(oursSeconds, Seconds([&] { ours = LoadObjFile(path).TriangleCount(); }));
      tinySeconds = std::min(tinySeconds, Seconds([&] { theirs = LoadWithTinyObj(path); }));
      twoThreadSeconds =
          std::min(twoThreadSeconds, Seconds([&] { twoThreads = LoadObjFile(path, onTwoThreads).TriangleCount(); }));
      if (file.TwoThreadTarget > 0) pairSeconds = std::min(pairSeconds, Seconds([&] { LoadTwiceAtOnce(path); }));
    }
    if (ours != theirs || ours != twoThreads) {
      std::fprintf(stderr, "%s: %lld triangles, tinyobjloader %lld\n", file.Name, static_cast<long long>(ours),
                   static_cast<long long>(theirs));
      return 1;
    }
    const double ratio = tinySeconds / oursSeconds, speedUp = oursSeconds / twoThreadSeconds;
    allMet = allMet && ratio >= file.TargetRatio && speedUp >= file.TwoThreadTarget;
    std::printf("%-58s %8.1f %10lld %10.0f %10.0f %6.1fx %6.1fx %10.0f %6.2fx%s", file.Description, megabytes,
                static_cast<long long>(ours), megabytes / oursSeconds, megabytes / tinySeconds, ratio,
                file.TargetRatio, megabytes / twoThreadSeconds, speedUp,
                file.TwoThreadTarget > 0 ? (speedUp >= file.TwoThreadTarget ? " (>= 1.7)" : " (< 1.7!)") : "");
    if (file.TwoThreadTarget > 0) std::printf("  ceiling %.2fx", 2 * oursSeconds / pairSeconds);
    std::printf("\n");
  }

  std::printf("load average %s\n", LoadAverages().c_str());

  // Fresh processes, whose model memory is all fresh, as a program's first
  // load is: one thread and two alternately, N rounds each, on both heaps.
  std::printf("\nfresh processes, 1 and 2 threads alternately, %d each: best and median ms, median page faults\n",
              repeat);
  std::printf("%-14s %-8s %9s %9s %9s %9s %9s %9s %8s\n", "file", "heap", "1 best", "1 median", "1 faults", "2 best",
              "2 median", "2 faults", "2 / 1");
  for (const BenchFile& file : BenchFiles()) {
    if (file.TwoThreadTarget == 0) continue;
    const fs::path path = EnsureFile(dir, file);
    WarmPageCache(path);
    for (const bool programHeap : {false, true}) {
      std::vector<double> seconds[2];
      std::vector<long> faults[2];
      for (int round = 0; round < repeat; ++round) {
        for (int t = 0; t < 2; ++t) {
          const FreshProcessLoad load = LoadInFreshProcess(path, false, t + 1, programHeap);
          seconds[t].push_back(load.Seconds);
          faults[t].push_back(load.Faults);
        }
      }
      for (int t = 0; t < 2; ++t) {
        std::sort(seconds[t].begin(), seconds[t].end());
        std::sort(faults[t].begin(), faults[t].end());
      }
      const auto median = [](const auto& sorted) { return sorted[sorted.size() / 2]; };
      const double ratio = seconds[1][0] / seconds[0][0];
      allMet = allMet && ratio <= 1.0;
      std::printf("%-14s %-8s %9.1f %9.1f %9ld %9.1f %9.1f %9ld %7.2fx%s\n", file.Name,
                  programHeap ? "program" : "default", seconds[0][0] * 1e3, median(seconds[0]) * 1e3,
                  median(faults[0]), seconds[1][0] * 1e3, median(seconds[1]) * 1e3, median(faults[1]), ratio,
                  ratio <= 1.0 ? "" : " (slower!)");
    }
  }
  std::printf("load average %s\n", LoadAverages().c_str());

  CompareOnGrids(dir, repeat);
  std::printf("load average %s\n\n%s\n", LoadAverages().c_str(), allMet ? "all targets met" : "SOME TARGETS MISSED");
  return allMet ? 0 : 1;
}
