// Runs the agreement cases and compares each case's log with a recorded one.
//
//   agreement [--expect FILE] [--log FILE] [--case TEXT]
//
// --log writes what this run logged: "== case name" and the case's lines,
// for every case run. --expect reads such a file (user_sequences.log holds
// the real USER's) and compares case by case, line by line: a case must
// agree unless the table marks it as a known difference, and a marked case
// must differ (its mark is then out of date). Built for Windows, the real
// USER must agree on every case, marked or not. --case runs only the cases
// whose names contain TEXT. Exits with 1 when any comparison fails.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "agreement.h"
#include "message_log.h"

namespace {

using Log = std::vector<std::string>;

std::map<std::string, Log> ReadLogs(const std::string& path, bool* ok) {
  std::map<std::string, Log> logs;
  std::ifstream in(path, std::ios::binary);
  *ok = in.good();
  Log* current = nullptr;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("== ", 0) == 0)
      current = &logs[line.substr(3)];
    else if (current)
      current->push_back(line);
  }
  return logs;
}

// The two logs as one list: "  " lines both have, "- " only the recorded
// one (USER), "+ " only this run's.
void PrintDifference(const Log& recorded, const Log& got) {
  const std::size_t n = recorded.size(), m = got.size();
  std::vector<std::vector<int>> common(n + 1, std::vector<int>(m + 1, 0));
  for (std::size_t i = n; i-- > 0;)
    for (std::size_t j = m; j-- > 0;)
      common[i][j] = recorded[i] == got[j] ? common[i + 1][j + 1] + 1
                                           : std::max(common[i + 1][j], common[i][j + 1]);
  std::size_t i = 0, j = 0;
  while (i < n || j < m) {
    if (i < n && j < m && recorded[i] == got[j]) {
      std::printf("      %s\n", recorded[i++].c_str());
      ++j;
    } else if (j < m && (i == n || common[i][j + 1] >= common[i + 1][j])) {
      std::printf("    + %s\n", got[j++].c_str());
    } else {
      std::printf("    - %s\n", recorded[i++].c_str());
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string expectPath, logPath, only;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--expect" || arg == "--log" || arg == "--case") && i + 1 < argc) {
      (arg == "--expect" ? expectPath : arg == "--log" ? logPath : only) = argv[++i];
    } else {
      std::fprintf(stderr, "usage: agreement [--expect FILE] [--log FILE] [--case TEXT]\n");
      return 2;
    }
  }
  std::string error;
  if (!agreement::StartDriver(&error)) {
    std::fprintf(stderr, "agreement: %s\n", error.c_str());
    return 1;
  }
  bool readable = true;
  const std::map<std::string, Log> expected =
      expectPath.empty() ? std::map<std::string, Log>() : ReadLogs(expectPath, &readable);
  if (!readable) {
    std::fprintf(stderr, "agreement: cannot read %s\n", expectPath.c_str());
    return 1;
  }
#ifdef _WIN32
  const bool marksApply = false;  // the marks are the project's core's differences
#else
  const bool marksApply = true;
#endif

  std::string written;
  int run = 0, agree = 0, differ = 0, skipped = 0, failures = 0;
  for (const agreement::Case& c : agreement::Cases()) {
    if (!only.empty() && std::string(c.name).find(only) == std::string::npos) continue;
    if (c.input && !agreement::DriverTakesInput()) {
      ++skipped;
      continue;
    }
    agreement::PrepareCase(c.input);
    c.run();
    const Log got = agreement::Lines();
    ++run;
    written += std::string("== ") + c.name + "\n";
    for (const std::string& line : got) written += line + "\n";
    if (expectPath.empty()) continue;

    const auto recorded = expected.find(c.name);
    if (recorded == expected.end()) {
      std::printf("FAIL  %s: no recorded sequence\n", c.name);
      ++failures;
      continue;
    }
    const bool same = recorded->second == got;
    const bool marked = marksApply && (!c.markedOn || std::string(c.markedOn) == agreement::DriverName());
    const char* mark = marked ? c.knownDifference : nullptr;
    same ? ++agree : ++differ;
    if (same && !mark) {
      std::printf("agree %s\n", c.name);
    } else if (!same && mark) {
      std::printf("known %s (%s)\n", c.name, mark);
    } else if (same) {
      std::printf("FAIL  %s: agrees now, but is marked \"%s\": remove the mark\n", c.name, mark);
      ++failures;
    } else {
      std::printf("FAIL  %s: differs (- recorded, + %s)\n", c.name, agreement::DriverName());
      PrintDifference(recorded->second, got);
      ++failures;
    }
  }
  agreement::PrepareCase(false);

  if (!logPath.empty()) {
    std::ofstream out(logPath, std::ios::binary);
    out << written;
    if (!out.flush()) {
      std::fprintf(stderr, "agreement: cannot write %s\n", logPath.c_str());
      return 1;
    }
  }
  std::printf("%s: %d cases run, %d agree, %d differ, %d skipped (no injected input)\n", agreement::DriverName(),
              run, agree, differ, skipped);
  std::fflush(stdout);
  return failures ? 1 : 0;
}
