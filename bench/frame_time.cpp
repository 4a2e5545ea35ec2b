// Frame time and peak memory of glpanel-demo against the same scene on raw
// Xlib + GLX (raw_glx_frame), at 968, 100,352 and 999,698 triangles, on one
// Xvfb the benchmark starts itself and Mesa's llvmpipe.
//
//   frame_time_bench [ROUNDS]     (default 5)
//
// A frame's time is measured from outside, on whole processes: each round
// runs each program once with 1 frame and once with K frames (interleaved,
// the order alternating between rounds), and (T(K) - T(1)) / (K - 1) is that
// round's frame time, from the first frame's end to the last one's: drawing,
// presenting and whatever the program does between frames. The figures are
// the medians over the rounds; the ratio is the median of the rounds' own
// ratios (program / raw in the same round, which ran back to back under the
// same load on the machine); peak memory is the median of the K-frame runs'
// ru_maxrss (one run's peak varies by a few MiB with how llvmpipe's threads
// happen to interleave).
//
// raw_glx_frame runs with glibc's heap settings as they are by default; the
// program sets its own at start-up (app/main.cpp). A third line, for
// finding what is left between the two, runs raw_glx_frame with the
// program's settings (through GLIBC_TUNABLES, so its code is unchanged).
//
// Targets: the program's frame time <= 0.2 x raw's at 100 k triangles and
// <= 1.0 x raw's at 1 k and 1 M; its peak memory <= 1.05 x raw's at every
// size. Exits non-zero when one is missed.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "program_heap.h"
#include "process_runs.h"
#include "xvfb_server.h"

namespace {

struct Size {
  const char* name;
  int side;    // of the grid
  int frames;  // K
  double frameTarget;
};

struct Measured {
  std::vector<double> frameSeconds;
  std::vector<double> peakKiB;  // of the K-frame runs
};

// The program's heap settings (program_heap.h) for another program's environment.
std::string ProgramHeapTunables() {
  return "GLIBC_TUNABLES=glibc.malloc.mmap_threshold=" + std::to_string(host::kProgramMmapThreshold) +
         ":glibc.malloc.trim_threshold=" + std::to_string(host::kProgramTrimThreshold);
}

bool Round(const std::vector<std::string>& command, int frames, Measured* measured) {
  std::vector<std::string> one = command, many = command;
  one.push_back("1");
  many.push_back(std::to_string(frames));
  const bench::ProcessRun a = bench::RunProcess(many);
  const bench::ProcessRun b = bench::RunProcess(one);
  if (a.exitCode != 0 || b.exitCode != 0) {
    std::fprintf(stderr, "%s exited with %d\n", command[0].c_str(), a.exitCode ? a.exitCode : b.exitCode);
    return false;
  }
  measured->frameSeconds.push_back((a.seconds - b.seconds) / (frames - 1));
  measured->peakKiB.push_back(static_cast<double>(a.peakKiB));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "glpanel-frame-bench";

  glpanel::test::XvfbServer xvfb;
  if (!xvfb.running()) {
    std::fprintf(stderr, "Xvfb: %s\n", xvfb.error().c_str());
    return 1;
  }
  setenv("DISPLAY", xvfb.display().c_str(), 1);

  const Size sizes[] = {{"1 k", 23, 101, 1.0}, {"100 k", 225, 11, 0.2}, {"1 M", 708, 5, 1.0}};
  bool allMet = true;
  std::printf("%-7s %10s %12s %12s %7s %10s %10s %7s %12s\n", "mesh", "triangles", "program ms",
              "raw ms", "ratio", "prog MiB", "raw MiB", "memory", "raw* ms");
  for (const Size& size : sizes) {
    const std::string model = bench::GridModel(dir, size.side).string();
    const std::vector<std::string> demo = {GLPANEL_DEMO, model, "--frames"};
    const std::vector<std::string> raw = {RAW_GLX_FRAME, model};
    const std::vector<std::string> rawWithProgramHeap = {"/usr/bin/env", ProgramHeapTunables(), RAW_GLX_FRAME, model};
    Measured ours, theirs, theirsTuned;
    Round(demo, 2, &ours);  // warm the file cache and Mesa's shader cache
    ours = {};
    for (int round = 0; round < rounds; ++round) {
      const bool oursFirst = round % 2 == 0;
      if (oursFirst && !Round(demo, size.frames, &ours)) return 1;
      if (!Round(raw, size.frames, &theirs)) return 1;
      if (!oursFirst && !Round(demo, size.frames, &ours)) return 1;
      if (!Round(rawWithProgramHeap, size.frames, &theirsTuned)) return 1;
    }
    const double program = bench::Median(ours.frameSeconds), floor = bench::Median(theirs.frameSeconds);
    const double oursPeak = bench::Median(ours.peakKiB), theirsPeak = bench::Median(theirs.peakKiB);
    std::vector<double> roundRatios;
    for (std::size_t i = 0; i < ours.frameSeconds.size(); ++i)
      roundRatios.push_back(ours.frameSeconds[i] / theirs.frameSeconds[i]);
    const double ratio = bench::Median(roundRatios), memory = oursPeak / theirsPeak;
    const bool met = ratio <= size.frameTarget && memory <= 1.05;
    allMet = allMet && met;
    const int triangles = 2 * (size.side - 1) * (size.side - 1);
    std::printf("%-7s %10d %12.2f %12.2f %6.3f%s %10.1f %10.1f %6.3f%s %12.2f\n", size.name, triangles,
                1e3 * program, 1e3 * floor, ratio, ratio <= size.frameTarget ? " " : "!", oursPeak / 1024.0,
                theirsPeak / 1024.0, memory, memory <= 1.05 ? " " : "!",
                1e3 * bench::Median(theirsTuned.frameSeconds));
  }
  std::printf("\nratio targets: <= 1.0 at 1 k and 1 M, <= 0.2 at 100 k; memory <= 1.05 x raw's; "
              "raw*: raw_glx_frame with the program's heap settings\n%s\n",
              allMet ? "all targets met" : "SOME TARGETS MISSED (marked !)");
  return allMet ? 0 : 1;
}
