// glpanel-demo: the program's command line around its entry point.
//
//   glpanel-demo [--frames N] [--output FILE.png] [MODEL.obj]
//
// With a display it opens the main window. --output renders without one (the
// headless driver) and writes the main form's client area as a PNG after the
// first presented frame, or the Nth with --frames N (see output_file.h for
// what each kind of path gets; never the model itself). MODEL.obj replaces the
// built-in mesh.
#include <cstdio>
#include <string>

#include "message_text.h"
#include "program_heap.h"
#include "program_options.h"
#include "ObjLoader.h"
#include "Program.h"
#include "output_file.h"
#include "host_startup.h"

namespace {

constexpr const char* kProgram = "glpanel-demo";

}  // namespace

int main(int argc, char** argv) {
  host::SetProgramHeapThresholds();  // first: see program_heap.h
  host::ProgramDescription description{kProgram};
  description.summary =
      "Shows a red triangle mesh in an OpenGL panel: the built-in torus knot, or the Wavefront OBJ model named.";
  description.arguments = "[MODEL.obj]";
  description.maxArguments = 1;
  description.tooManyArguments = "only one model file can be shown";
  description.version = "glpanel-demo " GLPANEL_VERSION;
  host::ProgramOptions line;
  if (const int status = host::ParseProgramOptions(argc, argv, description, &line); status >= 0) return status;
  const std::string model = line.arguments.empty() ? std::string() : line.arguments[0];

  // The output never overwrites the model, under any of its names.
  if (!model.empty() && !line.output.empty() && output_file::SameFile(model, line.output)) {
    PrintMessageLine(kProgram, "the output " + line.output + " is the model file " + model +
                                   "; not overwriting it");
    return 1;
  }

  // The driver starts while the model is read; a bad model is still
  // reported before any window opens.
  const bool headless = line.Headless();
  host::DriverStart driverStart(headless ? host::DriverStart::Headless : host::DriverStart::Display);
  TMeshModel mesh;
  if (!model.empty()) {
    try {
      // Files of 64 MiB and more load on two threads: on a machine whose
      // cores are busy with other work, two threads only pay from about
      // that size (docs/PERFORMANCE.md); below it they may wait for each other.
      ObjLoadOptions loading;
      loading.Threads = 2;
      loading.BytesPerThread = std::size_t{32} << 20;
      mesh = LoadObjFile(model, loading);
    } catch (const MeshLoadError& error) {
      PrintMessageLine(kProgram, error.what());
      return 1;
    }
  } else {
    mesh = BuiltinMesh();
  }

  std::string error;
  if (!driverStart.Finish(&error)) {
    PrintMessageLine(kProgram, host::DriverStartFailure(line, error));
    return 2;
  }

  TProgramOptions options;
  options.model = &mesh;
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
