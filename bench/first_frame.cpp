// Whole-process time to the first frame, and peak memory, of glpanel-demo:
// headless with --output, and with a display (an Xvfb of its own) with
// --frames 1. Each run is a fresh process from spawn to exit, so the figure
// holds start-up, loading the form, making the GL context, the first frame
// (and for --output the PNG) and the orderly shutdown.
//
//   first_frame_bench [RUNS]     (default 15)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "xvfb_server.h"

extern char** environ;

namespace {

struct Sample {
  double seconds;
  long peakKiB;
  int exitCode;
};

Sample RunOnce(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {GLPANEL_DEMO};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  if (posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), environ) != 0) return {0, 0, -1};
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  return {elapsed.count(), usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

void Measure(const char* label, const std::vector<std::string>& args, int runs) {
  RunOnce(args);  // warm the file cache
  std::vector<double> times;
  long peak = 0;
  for (int i = 0; i < runs; ++i) {
    const Sample s = RunOnce(args);
    if (s.exitCode != 0) {
      std::fprintf(stderr, "%s: run %d exited with %d\n", label, i, s.exitCode);
      std::exit(1);
    }
    times.push_back(s.seconds);
    peak = std::max(peak, s.peakKiB);
  }
  std::sort(times.begin(), times.end());
  std::printf("%-28s median %7.1f ms   min %7.1f ms   max %7.1f ms   peak RSS %6.1f MiB   (%d runs)\n", label,
              1000 * times[times.size() / 2], 1000 * times.front(), 1000 * times.back(), peak / 1024.0, runs);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  const std::string png = "/tmp/first-frame-bench-" + std::to_string(getpid()) + ".png";
  Measure("--output (headless)", {"--output", png}, runs);
  std::remove(png.c_str());

  glpanel::test::XvfbServer xvfb;
  if (!xvfb.running()) {
    std::fprintf(stderr, "Xvfb: %s\n", xvfb.error().c_str());
    return 1;
  }
  setenv("DISPLAY", xvfb.display().c_str(), 1);
  Measure("--frames 1 (X11 on Xvfb)", {"--frames", "1"}, runs);
  return 0;
}
