// glpanel-demo: the program's command line around its entry point.
//
//   glpanel-demo [--frames N] [--output FILE.png] [MODEL.obj]
//
// With a display it opens the main window. --output renders without one (the
// headless driver) and writes the main form's client area as a PNG after the
// first presented frame, or the Nth with --frames N (see output_file.h for
// what each kind of path gets; never the model itself). MODEL.obj replaces the
// built-in mesh.
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "message_text.h"
#include "program_heap.h"
#include "ObjLoader.h"
#include "Program.h"
#include "output_file.h"
#include "host_startup.h"

namespace {

constexpr const char* kProgram = "glpanel-demo";
constexpr const char* kUsage = "usage: glpanel-demo [--frames N] [--output FILE.png] [MODEL.obj]";

struct CommandLine {
  int frames = 0;
  std::string output;
  std::string model;
  bool help = false;
  bool version = false;
};

// Parses the arguments; returns a one-line complaint on the first bad one.
std::optional<std::string> Parse(const std::vector<std::string>& args, CommandLine* line) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&](const std::string& option) -> std::optional<std::string> {
      if (arg.size() > option.size() && arg.compare(0, option.size() + 1, option + "=") == 0)
        return arg.substr(option.size() + 1);
      if (arg == option && i + 1 < args.size()) return args[++i];
      return std::nullopt;
    };
    if (arg == "--help" || arg == "-h") {
      line->help = true;
    } else if (arg == "--version") {
      line->version = true;
    } else if (arg == "--frames" || arg.rfind("--frames=", 0) == 0) {
      const auto text = value("--frames");
      if (!text) return "--frames needs a number";
      int n = 0;
      const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), n);
      if (error != std::errc() || end != text->data() + text->size() || n < 1)
        return "--frames needs a whole number of at least 1, not '" + *text + "'";
      line->frames = n;
    } else if (arg == "--output" || arg.rfind("--output=", 0) == 0) {
      const auto text = value("--output");
      if (!text || text->empty()) return "--output needs a file name";
      line->output = *text;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return "unknown option '" + arg + "'";
    } else if (!line->model.empty()) {
      return "only one model file can be shown";
    } else {
      line->model = arg;
    }
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  host::SetProgramHeapThresholds();  // first: see program_heap.h
  CommandLine line;
  if (const auto complaint = Parse(std::vector<std::string>(argv + 1, argv + argc), &line)) {
    PrintMessageLine(kProgram, *complaint + "; " + kUsage);
    return 2;
  }
  if (line.help) {
    std::printf(
        "%s\n\n"
        "Shows a red triangle mesh in an OpenGL panel: the built-in torus knot, or the\n"
        "Wavefront OBJ model named.\n\n"
        "  --frames N         close the window after N presented frames\n"
        "  --output FILE.png  render without a display and write the window as a PNG\n"
        "                     (after the first frame, or the Nth with --frames)\n"
        "  --help, --version\n",
        kUsage);
    return 0;
  }
  if (line.version) {
    std::printf("glpanel-demo %s\n", GLPANEL_VERSION);
    return 0;
  }

  // The output never overwrites the model, under any of its names.
  if (!line.model.empty() && !line.output.empty() && output_file::SameFile(line.model, line.output)) {
    PrintMessageLine(kProgram, "the output " + line.output + " is the model file " + line.model +
                                   "; not overwriting it");
    return 1;
  }

  // The driver starts while the model is read; a bad model is still
  // reported before any window opens.
  const bool headless = !line.output.empty();
  host::DriverStart driverStart(headless ? host::DriverStart::Headless : host::DriverStart::Display);
  TMeshModel model;
  if (!line.model.empty()) {
    try {
      // Files of 64 MiB and more load on two threads: on a machine whose
      // cores are busy with other work, two threads only pay from about
      // that size (docs/PERFORMANCE.md); below it they may wait for each other.
      ObjLoadOptions loading;
      loading.Threads = 2;
      loading.BytesPerThread = std::size_t{32} << 20;
      model = LoadObjFile(line.model, loading);
    } catch (const MeshLoadError& error) {
      PrintMessageLine(kProgram, error.what());
      return 1;
    }
  } else {
    model = BuiltinMesh();
  }

  std::string error;
  if (!driverStart.Finish(&error)) {
    if (headless)
      PrintMessageLine(kProgram, "cannot render without a display: " + error);
    else
      PrintMessageLine(kProgram, "no display reachable (" + error + "); to render without one, use --output FILE.png");
    return 2;
  }

  TProgramOptions options;
  options.model = &model;
  options.frames = line.frames;
  std::string outputError;
  if (headless) {
    if (options.frames == 0) options.frames = 1;
    options.lastFrameShown = [&](HWND form) {
      if (!host::SaveClientAreaPng(form, line.output, &outputError) && outputError.empty())
        outputError = "could not write " + line.output;
    };
    options.lastFrameNeverShown = [&] { outputError = "no frame was drawn; " + line.output + " not written"; };
  }
  const int result = RunProgram(options);
  if (!outputError.empty()) {
    PrintMessageLine(kProgram, outputError);
    return 1;
  }
  return result;
}
