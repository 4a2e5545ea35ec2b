// A program a test starts and watches: its standard error (and, when asked,
// its standard output) goes to a file of its own, read back while it runs or
// after. A process still running when the object goes is killed; the files
// are removed.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace glpanel::test {

class ChildProcess {
 public:
  // Starts `program` with these arguments, in this process's environment
  // with each NAME=value of `extraEnv` replacing NAME. Standard output goes
  // to a file when `keepStdout`, else nowhere.
  ChildProcess(std::string program, std::vector<std::string> args, std::vector<std::string> extraEnv = {},
               bool keepStdout = false);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return pid_ > 0; }

  // The exit code (128 + the signal for a killed process), or nothing if it
  // still runs after the timeout (a guard against hangs, not a speed check).
  std::optional<int> Wait(std::chrono::seconds timeout = std::chrono::seconds(120));

  std::string Stderr() const;
  std::string Stdout() const;  // empty unless started with keepStdout

 private:
  pid_t pid_ = -1;
  std::string outPath_, errPath_;
  std::optional<int> exitCode_;
};

}  // namespace glpanel::test
