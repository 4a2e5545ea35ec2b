/*
 * Starts a program with posix_spawn, its output redirected to files, and polls for its end. Wait
 * stores the exit code once the child is reaped, and the destructor uses that to decide whether
 * there is still a process to kill. The output readers open their file anew on each call, so they
 * also work during the run.
 */
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

namespace glpanel::test {

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

ChildProcess::ChildProcess(std::string program, std::vector<std::string> args, std::vector<std::string> extraEnv,
                           bool keepStdout) {
  // The process id keeps apart test programs running at once, the counter the children of one
  // program.
  static std::atomic<int> counter = 0;
  const std::string base = (std::filesystem::temp_directory_path() / "glpanel-child-").string() +
                           std::to_string(::getpid()) + "-" + std::to_string(counter++);
  errPath_ = base + ".err";
  if (keepStdout) outPath_ = base + ".out";

  args.insert(args.begin(), std::move(program));
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  for (const auto& extra : extraEnv) {
    // The key keeps its '=', so "DISPLAY=:5" replaces DISPLAY but not a longer name that starts
    // the same. Each entry needs an '=': without one the key is empty and matches everything.
    const std::string key = extra.substr(0, extra.find('=') + 1);
    std::erase_if(env, [&](const std::string& e) { return e.rfind(key, 0) == 0; });
    env.push_back(extra);
  }
  // Pointers are taken only once env is complete, since adding to it could move the strings.
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, keepStdout ? outPath_.c_str() : "/dev/null",
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess() {
  // A stored exit code means the child was reaped, and its pid may since belong to another
  // process.
  if (pid_ > 0 && !exitCode_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  ::unlink(errPath_.c_str());
  if (!outPath_.empty()) ::unlink(outPath_.c_str());
}

std::optional<int> ChildProcess::Wait(std::chrono::seconds timeout) {
  if (pid_ <= 0) return std::nullopt;
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (!exitCode_ && std::chrono::steady_clock::now() < until) {
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child runs. A child ended by SIGKILL (9) gives
    // 137.
    if (::waitpid(pid_, &status, WNOHANG) == pid_)
      exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return exitCode_;
}

std::string ChildProcess::Stderr() const { return ReadFile(errPath_); }

std::string ChildProcess::Stdout() const { return outPath_.empty() ? std::string() : ReadFile(outPath_); }

}  // namespace glpanel::test
