// What the process-level benchmarks share: running a program as a fresh
// process and timing it from spawn to exit, medians, and the triangle-grid
// models they draw.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

struct ProcessRun {
  double seconds = 0;
  long peakKiB = 0;  // the process's peak resident memory
  int exitCode = -1;
};

// Runs argv[0] with the rest as its arguments, output to /dev/null.
inline ProcessRun RunProcess(const std::vector<std::string>& args) {
  std::vector<std::string> argv = args;
  std::vector<char*> cargv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return {};
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  return {elapsed.count(), usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// One round of a frame's time for a program that takes `--frames N`: a run
// of `frames` frames less a run of one, per extra frame, added to `seconds`.
// False, with a line on stderr, when either run fails. Each run waits
// `pauseBefore` first: Xvfb spends tens of milliseconds of CPU after each of
// its clients exits, which would otherwise fall on the next run.
inline bool AddFrameSeconds(const std::vector<std::string>& command, int frames, std::vector<double>* seconds,
                            std::chrono::milliseconds pauseBefore = std::chrono::milliseconds(0)) {
  auto with = [&](int n) {
    std::vector<std::string> args = command;
    args.insert(args.end(), {"--frames", std::to_string(n)});
    if (pauseBefore.count() > 0) usleep(static_cast<useconds_t>(1000 * pauseBefore.count()));
    return RunProcess(args);
  };
  const ProcessRun many = with(frames), one = with(1);
  if (many.exitCode != 0 || one.exitCode != 0) {
    std::fprintf(stderr, "%s exited with %d\n", command[0].c_str(), many.exitCode ? many.exitCode : one.exitCode);
    return false;
  }
  seconds->push_back((many.seconds - one.seconds) / (frames - 1));
  return true;
}

inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// A height field of side x side vertices, 2 (side - 1)^2 triangles, as
// "v x y z" and "f a b c" lines, with a "g" line before each "f" line when
// groupPerTriangle; written once under a temporary name and kept.
inline std::filesystem::path GridModel(const std::filesystem::path& dir, int side, bool groupPerTriangle = false) {
  const std::filesystem::path path =
      dir / ("grid-" + std::to_string(side) + (groupPerTriangle ? "-groups" : "") + ".obj");
  if (std::filesystem::exists(path)) return path;
  std::filesystem::create_directories(dir);
  const std::filesystem::path partial = path.string() + ".partial";
  std::FILE* out = std::fopen(partial.c_str(), "wb");
  if (!out) return {};
  for (int row = 0; row < side; ++row)
    for (int column = 0; column < side; ++column)
      std::fprintf(out, "v %.4f %.4f %.4f\n", 16.0 * column / side, 9.0 * row / side,
                   0.25 * ((row * 7 + column * 3) % 11));
  for (int row = 0; row + 1 < side; ++row) {
    for (int column = 0; column + 1 < side; ++column) {
      const long a = static_cast<long>(row) * side + column + 1, b = a + 1, c = a + side, d = c + 1;
      if (groupPerTriangle)
        std::fprintf(out, "g t%ld\nf %ld %ld %ld\ng u%ld\nf %ld %ld %ld\n", a, a, b, d, a, a, d, c);
      else
        std::fprintf(out, "f %ld %ld %ld\nf %ld %ld %ld\n", a, b, d, a, d, c);
    }
  }
  std::fclose(out);
  std::filesystem::rename(partial, path);
  return path;
}

}  // namespace bench
