/*
 * Turns a command line into ProgramOptions: CLI11 splits it, and the code here words most of the
 * complaints. ParseProgramOptions parses, has CheckValues judge --frames and --output, then hands
 * the program's own options to their take callbacks and sorts the leftovers into unknown options
 * and arguments. A mistake at any of these steps goes through ProgramOptionsMistake, which adds
 * the line from Usage and gives status 2; *options may be partly filled by then.
 */
#include "program_options.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <cstdio>

#include "message_text.h"

namespace host {

namespace {

// With an own option --samples taking N and the arguments "[MODEL.obj]", this gives "usage: hello
// [--frames N] [--output FILE.png] [--samples N] [MODEL.obj]".
std::string Usage(const ProgramDescription& program) {
  std::string usage = std::string("usage: ") + program.name + " [--frames N] [--output FILE.png]";
  for (const ProgramOption& option : program.options)
    usage += " [" + option.name + (option.valueName.empty() ? "" : " " + option.valueName) + "]";
  if (program.arguments) usage += std::string(" ") + program.arguments;
  return usage;
}

// The options' own checks, in the words the programs have always used.
std::string CheckValues(const std::string& frames, bool framesGiven, const std::string& output, bool outputGiven,
                        ProgramOptions* options) {
  if (framesGiven) {
    int n = 0;
    // from_chars stops at the first character that does not belong to the number, so the end is
    // compared too: "10x" yields 10 but is refused, as are "" and a number too big for int.
    const auto [end, error] = std::from_chars(frames.data(), frames.data() + frames.size(), n);
    if (error != std::errc() || end != frames.data() + frames.size() || n < 1)
      return "--frames needs a whole number of at least 1, not '" + frames + "'";
    options->frames = n;
  }
  if (outputGiven) {
    // An empty output means the display, so an empty name let through would quietly turn headless
    // mode off.
    if (output.empty()) return "--output needs a file name";
    options->output = output;
  }
  return {};
}

}  // namespace

int ParseProgramOptions(int argc, const char* const* argv, const ProgramDescription& program,
                        ProgramOptions* options) {
  CLI::App app("", program.name);
  app.set_help_flag("-h,--help", "print this help and exit");
  app.allow_extras();  // said below in the programs' own words
  if (program.version) app.set_version_flag("--version", program.version, "print the version and exit");
  // Kept as text, so that a bad number reaches CheckValues instead of failing in CLI11's own
  // conversion.
  std::string frames, output;
  CLI::Option* framesOption =
      app.add_option("--frames", frames, "close the window after N presented frames")->type_name("N");
  CLI::Option* outputOption =
      app.add_option("--output", output,
                     "render without a display and write the window as a PNG (after the first frame, or the Nth "
                     "with --frames)")
          ->type_name("FILE.png");
  std::vector<std::pair<CLI::Option*, const ProgramOption*>> own;
  for (const ProgramOption& option : program.options) {
    CLI::Option* added = option.valueName.empty()
                             ? app.add_flag(option.name, option.help)
                             : app.add_option(option.name, option.help)->type_name(option.valueName);
    // Each time it is given counts: a flag, or a value for each time.
    added->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    own.emplace_back(added, &option);
  }
  auto fail = [&](const std::string& complaint) { return ProgramOptionsMistake(program, complaint); };
  try {
    // Requests for help and version arrive as exceptions too. Like ArgumentMismatch they derive
    // from ParseError, so the handler for that type has to come last.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    // The usage line and the summary in the programs' own words, then the options.
    const std::string help = app.help();
    const std::size_t options = help.find("Options:");
    std::printf("%s\n\n", Usage(program).c_str());
    if (program.summary) std::printf("%s\n\n", program.summary);
    std::printf("%s", help.substr(options == std::string::npos ? 0 : options).c_str());
    return 0;
  } catch (const CLI::CallForVersion&) {
    std::printf("%s\n", program.version);
    return 0;
  } catch (const CLI::ArgumentMismatch& error) {  // an option at the end without its value
    const std::string what = error.what();
    for (const auto& [added, option] : own)
      if (what.rfind(option->name + ":", 0) == 0) {
        // Given an empty value, the option can word the complaint itself; a general one stands in
        // when it accepts that value.
        const std::string complaint = option->take("");
        return fail(complaint.empty() ? option->name + " needs a value" : complaint);
      }
    return fail(what.find("--frames") != std::string::npos ? "--frames needs a number" : "--output needs a file name");
  } catch (const CLI::ParseError& error) {
    return fail(error.what());
  }
  if (const std::string complaint =
          CheckValues(frames, framesOption->count() > 0, output, outputOption->count() > 0, options);
      !complaint.empty())
    return fail(complaint);
  // The program's own options, in the order given: each value for the time it was given.
  std::vector<std::size_t> taken(own.size(), 0);
  // parse_order lists an option once for each time it was given, while results() holds all its
  // values together, so taken[i] counts which comes next. For "--samples 4 --samples 8" the first
  // visit takes values[0], "4", and the second values[1], "8". --frames and --output match nothing
  // in own and are passed over.
  for (const CLI::Option* given : app.parse_order()) {
    for (std::size_t i = 0; i < own.size(); ++i) {
      if (own[i].first != given) continue;
      const CLI::results_t& values = given->results();
      const std::string value = own[i].second->valueName.empty() || taken[i] >= values.size() ? "" : values[taken[i]];
      ++taken[i];
      if (const std::string complaint = own[i].second->take(value); !complaint.empty()) return fail(complaint);
    }
  }
  for (const std::string& rest : app.remaining()) {
    // A lone "-" is kept as an argument.
    if (rest.size() > 1 && rest[0] == '-') return fail("unknown option '" + rest + "'");
    options->arguments.push_back(rest);
  }
  if (program.maxArguments >= 0 && options->arguments.size() > static_cast<std::size_t>(program.maxArguments))
    return fail(program.maxArguments == 0 ? "unexpected argument '" + options->arguments[0] + "'"
                                          : program.tooManyArguments ? program.tooManyArguments
                                                                     : "too many arguments");
  return -1;
}

int ProgramOptionsMistake(const ProgramDescription& program, const std::string& complaint) {
  PrintMessageLine(program.name, complaint + "; " + Usage(program));
  return 2;
}

std::string DriverStartFailure(const ProgramOptions& options, const std::string& reason) {
  if (options.Headless()) return "cannot render without a display: " + reason;
  return "no display reachable (" + reason + "); to render without one, use --output FILE.png";
}

}  // namespace host
