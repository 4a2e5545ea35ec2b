// Frame time of glpanel-viewer (buffers and GLSL 330 core shaders in a 3.3
// core context, depth test, one directional light, a normal per triangle)
// against two peers drawing the same model, at 100,352 and 999,698 triangles,
// on one Xvfb the benchmark starts itself and Mesa's llvmpipe:
//
//   raw   raw_glx_shaded_frame: the same shaders and the same buffers (shared
//         vertices, each triangle's normal on its last vertex, an index
//         buffer) straight on Xlib + GLX, in a window of the viewer's client
//         size: what the panel and the viewer add;
//   demo  glpanel-demo: the unlit immediate-mode frame (glBegin/glVertex).
//
//   viewer_frame_bench [ROUNDS]     (default 5)
//
// Measured as frame_time_bench does, on whole processes: each round runs
// each program with 1 frame and with K frames, interleaved with the order
// turning each round, every run started 0.5 s after the previous one ended;
// (T(K) - T(1)) / (K - 1) is the round's frame time and the figure is the
// median over the rounds.
//
// Targets: the viewer's frame at most 1.05 x the raw program's and at most
// 0.80 x the demo's at 1 M triangles (at 100 k the figures are shown, the
// fixed costs of a frame weighing more there). Exits non-zero when missed.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "process_runs.h"
#include "xvfb_server.h"

namespace {

constexpr double kRawTarget = 1.05;
constexpr double kDemoTarget = 0.80;
constexpr std::chrono::milliseconds kPause(500);

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "glpanel-viewer-bench";
  glpanel::test::XvfbServer xvfb;
  if (!xvfb.running()) {
    std::fprintf(stderr, "Xvfb: %s\n", xvfb.error().c_str());
    return 1;
  }
  setenv("DISPLAY", xvfb.display().c_str(), 1);

  struct Size {
    const char* name;
    int side, frames;
    bool targeted;
  };
  const Size sizes[] = {{"100 k", 225, 21, false}, {"1 M", 708, 9, true}};
  bool met = true;
  std::printf("%-7s %10s %10s %10s %10s %9s %9s\n", "mesh", "triangles", "viewer ms", "raw ms", "demo ms",
              "v / raw", "v / demo");
  for (const Size& size : sizes) {
    const std::string model = bench::GridModel(dir, size.side).string();
    const std::vector<std::vector<std::string>> programs = {
        {GLPANEL_VIEWER, model}, {RAW_GLX_SHADED_FRAME, model}, {GLPANEL_DEMO, model}};
    std::vector<double> seconds[3];
    for (int i = 0; i < 3; ++i) {  // warm the file cache and Mesa's shader cache
      if (!bench::AddFrameSeconds(programs[i], 2, &seconds[i], kPause)) return 1;
      seconds[i].clear();
    }
    for (int round = 0; round < rounds; ++round)
      for (int k = 0; k < 3; ++k) {
        const int i = (round + k) % 3;
        if (!bench::AddFrameSeconds(programs[i], size.frames, &seconds[i], kPause)) return 1;
      }
    const double viewer = bench::Median(seconds[0]), raw = bench::Median(seconds[1]), demo = bench::Median(seconds[2]);
    const double toRaw = viewer / raw, toDemo = viewer / demo;
    const bool rawMet = toRaw <= kRawTarget, demoMet = toDemo <= kDemoTarget;
    if (size.targeted) met = met && rawMet && demoMet;
    std::printf("%-7s %10d %10.2f %10.2f %10.2f %8.3f%s %8.3f%s\n", size.name, 2 * (size.side - 1) * (size.side - 1),
                1e3 * viewer, 1e3 * raw, 1e3 * demo, toRaw, !size.targeted || rawMet ? " " : "!", toDemo,
                !size.targeted || demoMet ? " " : "!");
  }
  std::printf("\ntargets at 1 M: the viewer's frame <= %.2f x the raw program's, <= %.2f x the demo's\n%s\n",
              kRawTarget, kDemoTarget, met ? "targets met" : "TARGET MISSED (marked !)");
  return met ? 0 : 1;
}
