// Frame time of a model of 100,352 groups of one triangle each against the
// same 100,352 triangles in one group, in glpanel-demo and glpanel-viewer,
// on one Xvfb the benchmark starts itself and Mesa's llvmpipe. Drawing
// issues one glBegin/glEnd pair per group of the model, which costs as much
// as hundreds of triangles; the loader gathers the file's small groups so
// that the groups of the file do not decide the frame's cost.
//
//   group_frame_bench [ROUNDS]     (default 5)
//
// Measured as frame_time_bench does, on whole processes: each round runs
// each program with 1 frame and with K frames, interleaved with the order
// alternating, and (T(K) - T(1)) / (K - 1) is the round's frame time; the
// figure is the median over the rounds, the ratio the median of the rounds'
// own ratios (grouped / one group, run back to back).
//
// Target: the grouped model's frame at most 1.25 x the one group's in both
// programs. Exits non-zero when it is missed.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "process_runs.h"
#include "xvfb_server.h"

namespace {

constexpr double kTarget = 1.25;
constexpr int kSide = 225, kFrames = 31;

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

  const std::string oneGroup = bench::GridModel(dir, kSide).string();
  const std::string grouped = bench::GridModel(dir, kSide, true).string();
  const struct {
    const char* name;
    const char* path;
  } programs[] = {{"demo", GLPANEL_DEMO}, {"viewer", GLPANEL_VIEWER}};
  bool met = true;
  std::printf("%-8s %10s %10s %16s %14s %7s\n", "program", "triangles", "groups", "100,352 groups", "one group",
              "ratio");
  for (const auto& program : programs) {
    const std::vector<std::string> many = {program.path, grouped}, one = {program.path, oneGroup};
    std::vector<double> manyGroups, oneGroupTimes, ratios;
    bench::AddFrameSeconds(many, kFrames, &manyGroups);  // warm the file cache and Mesa's shader cache
    bench::AddFrameSeconds(one, kFrames, &oneGroupTimes);
    manyGroups.clear(), oneGroupTimes.clear();
    for (int round = 0; round < rounds; ++round) {
      const bool groupedFirst = round % 2 == 0;
      if (groupedFirst && !bench::AddFrameSeconds(many, kFrames, &manyGroups)) return 1;
      if (!bench::AddFrameSeconds(one, kFrames, &oneGroupTimes)) return 1;
      if (!groupedFirst && !bench::AddFrameSeconds(many, kFrames, &manyGroups)) return 1;
      ratios.push_back(manyGroups.back() / oneGroupTimes.back());
    }
    const double ratio = bench::Median(ratios);
    met = met && ratio <= kTarget;
    std::printf("%-8s %10d %10d %13.2f ms %11.2f ms %6.3f%s\n", program.name, 2 * (kSide - 1) * (kSide - 1),
                2 * (kSide - 1) * (kSide - 1), 1e3 * bench::Median(manyGroups), 1e3 * bench::Median(oneGroupTimes),
                ratio, ratio <= kTarget ? " " : "!");
  }
  std::printf("\ntarget: a model of one-triangle groups drawn in <= %.2f x the time of its triangles in one group\n%s\n",
              kTarget, met ? "target met" : "TARGET MISSED (marked !)");
  return met ? 0 : 1;
}
