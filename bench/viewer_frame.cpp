// Frame time of glpanel-viewer (depth test, one directional light, a face
// normal per triangle) against glpanel-demo's flat frame of the same model,
// at 100,352 and 999,698 triangles, on one Xvfb the benchmark starts itself
// and Mesa's llvmpipe: what the light costs, with the panel's share the same
// in both.
//
//   viewer_frame_bench [ROUNDS]     (default 5)
//
// Measured as frame_time_bench does, on whole processes: each round runs
// each program with 1 frame and with K frames, interleaved with the order
// alternating, and (T(K) - T(1)) / (K - 1) is the round's frame time; the
// figure is the median over the rounds. Both programs set the same heap
// settings at start-up (program_heap.h), so heap behaviour does not show up as
// the light's cost.
//
// Target: the viewer's frame at most 1.5 x the demo's at both sizes (the
// light is one dot product per face in Mesa's fixed-function path; a face
// normal adds 12 bytes a triangle). Exits non-zero when it is missed.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "process_runs.h"
#include "xvfb_server.h"

namespace {

constexpr double kTarget = 1.5;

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
  };
  const Size sizes[] = {{"100 k", 225, 11}, {"1 M", 708, 5}};
  bool met = true;
  std::printf("%-7s %10s %12s %12s %7s\n", "mesh", "triangles", "viewer ms", "demo ms", "ratio");
  for (const Size& size : sizes) {
    const std::string model = bench::GridModel(dir, size.side).string();
    const std::vector<std::string> viewer = {GLPANEL_VIEWER, model};
    const std::vector<std::string> demo = {GLPANEL_DEMO, model};
    std::vector<double> lit, flat;
    bench::AddFrameSeconds(viewer, 2, &lit);  // warm the file cache and Mesa's shader cache
    bench::AddFrameSeconds(demo, 2, &flat);
    lit.clear(), flat.clear();
    for (int round = 0; round < rounds; ++round) {
      const bool viewerFirst = round % 2 == 0;
      if (viewerFirst && !bench::AddFrameSeconds(viewer, size.frames, &lit)) return 1;
      if (!bench::AddFrameSeconds(demo, size.frames, &flat)) return 1;
      if (!viewerFirst && !bench::AddFrameSeconds(viewer, size.frames, &lit)) return 1;
    }
    const double a = bench::Median(lit), b = bench::Median(flat), ratio = a / b;
    met = met && ratio <= kTarget;
    std::printf("%-7s %10d %12.2f %12.2f %6.3f%s\n", size.name, 2 * (size.side - 1) * (size.side - 1), 1e3 * a,
                1e3 * b, ratio, ratio <= kTarget ? " " : "!");
  }
  std::printf("\ntarget: the viewer's frame <= %.1f x the demo's\n%s\n", kTarget,
              met ? "target met" : "TARGET MISSED (marked !)");
  return met ? 0 : 1;
}
