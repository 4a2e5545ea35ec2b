// The options every program built on the panel takes, so that each has the
// headless mode without writing it again:
//
//   PROGRAM [--frames N] [--output FILE.png] [--help]
//
// --frames N closes the main form after N presented frames; --output
// FILE.png renders without a display (the headless driver) and writes the
// main form's client area as a PNG after the first frame, or the Nth with
// --frames N. host::RunMainForm(name, argc, argv) (run_main_form.h) takes
// them; a program with options of its own adds these to its parser instead.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace host {

struct ProgramOptions {
  int frames = 0;          // 0: until the form is closed (1 with --output)
  std::string output;      // empty: on the display
  std::vector<std::string> arguments;  // what is not an option, in order
  bool Headless() const { return !output.empty(); }
};

// An option of the program's own, besides --frames and --output.
struct ProgramOption {
  std::string name;       // "--samples"
  std::string valueName;  // "N" in the usage line; empty: a flag, without a value
  std::string help;       // for --help
  // Called each time the option is given, in the order of the command line,
  // with its value ("" for a flag, and for a value left out); returns the
  // complaint for a bad value, empty for a good one.
  std::function<std::string(const std::string& value)> take;
};

// What a program says about itself in --help and in the usage line.
struct ProgramDescription {
  const char* name;                // "hello"
  const char* summary = nullptr;   // one paragraph for --help
  const char* arguments = nullptr; // "[MODEL.obj]": the program takes these (none when null)
  int maxArguments = 0;            // how many it takes at most (-1: any number)
  const char* tooManyArguments = nullptr;  // the complaint when there are more
  const char* version = nullptr;   // "hello 1.0" for --version (no --version when null)
  std::vector<ProgramOption> options = {};  // the program's own, in the usage line's order
};

// Parses argv. Returns -1 to go on with *options filled; otherwise the
// status to exit with: 0 after --help (or --version) printed on stdout, 2 after
// a bad option printed one line and the usage on stderr.
int ParseProgramOptions(int argc, const char* const* argv, const ProgramDescription& program,
                        ProgramOptions* options);

// A mistake found after parsing (options that do not go together): prints
// it as ParseProgramOptions prints its own, and returns 2.
int ProgramOptionsMistake(const ProgramDescription& program, const std::string& complaint);

// The line for a missing display: "no display reachable (REASON); to render
// without one, use --output FILE.png", or, headless, "cannot render without
// a display: REASON".
std::string DriverStartFailure(const ProgramOptions& options, const std::string& reason);

}  // namespace host
