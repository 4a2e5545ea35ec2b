// The options every program takes (host/startup/program_options.h), parsed
// as a program's command line: what goes on, what stops with 0 or 2, and
// the one line a mistake gets.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "program_options.h"

namespace {

using ::testing::HasSubstr;

// What one run of the parser gave: its status is -1 when the program should go on, 0 after help or
// version, and 2 after a mistake.
struct Parsed {
  int status;
  host::ProgramOptions options;
  std::string out, err;
};

// Takes args by value because the program's name goes in front, as argv[0] does in a real command
// line.
Parsed Parse(std::vector<std::string> args, const host::ProgramDescription& program) {
  args.insert(args.begin(), program.name);
  // These pointers lead into the strings of args, so args must be complete before the loop and
  // unchanged until the parser returns; a later insertion could move the strings and leave the
  // pointers dangling.
  std::vector<const char*> argv;
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  Parsed parsed{};
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // GoogleTest allows one capture of each stream at a time, so both are ended right after this
  // call and the next Parse can start its own.
  parsed.status = host::ParseProgramOptions(static_cast<int>(argv.size()), argv.data(), program, &parsed.options);
  parsed.out = ::testing::internal::GetCapturedStdout();
  parsed.err = ::testing::internal::GetCapturedStderr();
  return parsed;
}

// A program with everything set: at most one argument, its own words for a second one, and a
// version. The tests that need a program without these describe one by its name alone.
host::ProgramDescription Demo() {
  host::ProgramDescription program{"demo"};
  program.arguments = "[MODEL.obj]";
  program.maxArguments = 1;
  program.tooManyArguments = "only one model file can be shown";
  program.version = "demo 1.2.3";
  return program;
}

TEST(ProgramOptions, GoodCommandLinesGoOn) {
  struct Case {
    std::vector<std::string> args;
    // 0 stands for no --frames at all. It cannot be mistaken for a request, since the parser
    // refuses "--frames 0".
    int frames;
    std::string output;
    std::vector<std::string> arguments;
  } cases[] = {
      {{}, 0, "", {}},
      {{"--frames", "3"}, 3, "", {}},
      {{"--frames=7", "--output=a b.png"}, 7, "a b.png", {}},
      {{"--output", "-"}, 0, "-", {}},  // standard output is a path like any other
      {{"model.obj", "--output", "out.png"}, 0, "out.png", {"model.obj"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Parsed parsed = Parse(c.args, Demo());
    EXPECT_EQ(parsed.status, -1) << parsed.err;
    EXPECT_EQ(parsed.options.frames, c.frames);
    EXPECT_EQ(parsed.options.output, c.output);
    // Only an output path makes a run headless: "--frames 3" alone stays on the display, while "-"
    // counts as a path.
    EXPECT_EQ(parsed.options.Headless(), !c.output.empty());
    EXPECT_EQ(parsed.options.arguments, c.arguments);
    EXPECT_EQ(parsed.err, "");
  }
}

TEST(ProgramOptions, MistakesGetOneLineWithTheUsageAndStatus2) {
  struct Case {
    std::vector<std::string> args;
    // Looked for anywhere in the message. The first row spells out the whole line with the usage;
    // the others check just the complaint.
    std::string says;
  } cases[] = {
      {{"--bogus"}, "demo: unknown option '--bogus'; usage: demo [--frames N] [--output FILE.png] [MODEL.obj]"},
      {{"--frames", "zero"}, "--frames needs a whole number of at least 1, not 'zero'"},
      {{"--frames", "0"}, "--frames needs a whole number of at least 1, not '0'"},
      {{"--frames", "2x"}, "--frames needs a whole number of at least 1, not '2x'"},
      {{"--frames"}, "--frames needs a number"},
      {{"--output"}, "--output needs a file name"},
      {{"--output="}, "--output needs a file name"},
      {{"a.obj", "b.obj"}, "only one model file can be shown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Parsed parsed = Parse(c.args, Demo());
    EXPECT_EQ(parsed.status, 2);
    EXPECT_THAT(parsed.err, HasSubstr(c.says));
    // Exactly one newline means that the complaint and the usage share a line and that the line is
    // ended.
    EXPECT_EQ(std::count(parsed.err.begin(), parsed.err.end(), '\n'), 1) << parsed.err;
    EXPECT_EQ(parsed.out, "");
  }
  // A program that takes no arguments says so for the first one.
  const Parsed plain = Parse({"stray"}, host::ProgramDescription{"hello"});
  EXPECT_EQ(plain.status, 2);
  // With no description of arguments, the usage stops after the parser's own options.
  EXPECT_THAT(plain.err, HasSubstr("hello: unexpected argument 'stray'; usage: hello [--frames N] [--output FILE.png]"));
}

TEST(ProgramOptions, HelpAndVersionPrintOnStdoutAndStop) {
  const Parsed help = Parse({"--help"}, Demo());
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, HasSubstr("usage: demo [--frames N] [--output FILE.png] [MODEL.obj]"));
  EXPECT_THAT(help.out, HasSubstr("--output"));
  EXPECT_THAT(help.out, HasSubstr("--frames"));
  EXPECT_EQ(help.err, "");
  const Parsed version = Parse({"--version"}, Demo());
  EXPECT_EQ(version.status, 0);
  // Compared whole, so nothing but the version text and its newline may reach standard output.
  EXPECT_EQ(version.out, "demo 1.2.3\n");
  // Without a version, --version is an option like any unknown one.
  EXPECT_EQ(Parse({"--version"}, host::ProgramDescription{"hello"}).status, 2);
}

// A program's own options reach it in the order of the command line, each
// time they are given, and their complaints are said like the parser's own.
TEST(ProgramOptions, OwnOptionsArriveInTheOrderGiven) {
  // Both handlers below write here by reference. A handler returns an empty string to accept its
  // value, or the complaint to print.
  std::vector<std::string> taken;
  host::ProgramDescription program{"viewer"};
  program.options = {
      {"--step", "N", "a step", [&](const std::string& value) -> std::string {
         if (value.empty() || value == "bad") return "--step needs N";
         taken.push_back("step " + value);
         return {};
       }},
      {"--spin", "", "a flag", [&](const std::string&) -> std::string {
         taken.push_back("spin");
         return {};
       }},
  };
  const Parsed parsed = Parse({"--step", "1", "--spin", "--frames", "2", "--step=2", "--spin", "--step", "3"}, program);
  EXPECT_EQ(parsed.status, -1) << parsed.err;
  EXPECT_EQ(parsed.options.frames, 2);
  // --frames is missing from the list because the parser keeps it for itself, and "--step=2"
  // arrives just as "--step 2" would.
  EXPECT_EQ(taken, (std::vector<std::string>{"step 1", "spin", "step 2", "spin", "step 3"}));
  EXPECT_THAT(parsed.err, "");

  for (const auto& args : {std::vector<std::string>{"--step", "bad"}, std::vector<std::string>{"--step"}}) {
    const Parsed bad = Parse(args, program);
    EXPECT_EQ(bad.status, 2);
    // A program's own options follow the parser's in the usage. --step shows its N, while --spin,
    // whose value name is empty, stands bare.
    EXPECT_THAT(bad.err, HasSubstr("viewer: --step needs N; usage: viewer [--frames N] [--output FILE.png] [--step N] [--spin]"));
  }
  // For a mistake the program finds itself, such as options that are fine one by one but clash; it
  // gives the same status as the parser's own.
  EXPECT_EQ(host::ProgramOptionsMistake(program, "these do not go together"), 2);
}

TEST(ProgramOptions, AMissingDisplaySaysHowToRenderWithoutOne) {
  host::ProgramOptions onDisplay;
  // The options choose the wording: without an output path the advice is to use --output, which
  // would be no help to a run that already has one.
  EXPECT_EQ(host::DriverStartFailure(onDisplay, "DISPLAY is not set"),
            "no display reachable (DISPLAY is not set); to render without one, use --output FILE.png");
  host::ProgramOptions headless;
  headless.output = "out.png";
  EXPECT_EQ(host::DriverStartFailure(headless, "no EGL device"), "cannot render without a display: no EGL device");
}

}  // namespace
