// Time to the first frame: the X11 driver's pixel-format table, and
// glpanel-demo as a whole process against the same scene on raw Xlib + GLX,
// all on one Xvfb the benchmark starts itself and Mesa's llvmpipe.
//
//   first_frame_bench [RUNS]     (default 15)
//
// 1. The pixel-format table: RUNS driver sessions in this process, each
//    reporting how long its table took to build, without the GL library's
//    start-up on the connection (Mesa's, paid by any GLX program). For comparison, the
//    same sessions time reading every attribute of every configuration one
//    by one, as the table used to be built. Target: median <= 1 ms.
// 2. The first frame with a display: RUNS pairs of fresh processes from
//    spawn to exit, raw_glx_frame MODEL and glpanel-demo --frames 1 MODEL
//    (a 968-triangle grid), alternating which goes first. Target: the
//    median of the pairs' ratios (program / raw) <= 1.00.
// 3. Headless: RUNS pairs of glpanel-demo --output FILE MODEL and
//    glpanel-demo --frames 1 MODEL on the same Xvfb. Target: the median of
//    the pairs' ratios (--output / --frames 1) <= 0.85.
//
// Exits non-zero when a target is missed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform_driver.h"
#include "process_runs.h"
#include "winapi.h"
#include "x11_driver.h"
#include "xvfb_server.h"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

LRESULT PlainWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProc(hwnd, message, wParam, lParam);
}

// One driver session: opens the driver (which builds its table), makes a
// window and asks about pixel formats; returns how long the table took to
// build (without the GL library's start-up), or a negative time on failure.
double FirstFormatQuery(int* formats) {
  std::string error;
  std::unique_ptr<platform::Driver> driver = platform::x11::Open(&error);
  if (!driver) {
    std::fprintf(stderr, "X11: %s\n", error.c_str());
    return -1;
  }
  platform::InstallDriver(std::move(driver));
  WNDCLASS windowClass{};
  windowClass.style = CS_OWNDC;
  windowClass.lpfnWndProc = PlainWindowProc;
  windowClass.lpszClassName = "FormatTable";
  RegisterClass(&windowClass);
  HWND hwnd = CreateWindowEx(0, "FormatTable", "Formats", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                             nullptr, nullptr, nullptr, nullptr);
  HDC dc = GetDC(hwnd);
  *formats = DescribePixelFormat(dc, 1, 0, nullptr);
  platform::StopDriver();
  return *formats > 0 ? platform::x11::LastFormatTableSeconds() : -1;
}

// The table's old cost: every attribute of every window configuration read
// with one call each, and each configuration's visual looked up.
double EveryAttributeOneByOne() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return -1;
  int listed = 0;  // the GL library's own start-up on the connection is not counted
  if (GLXFBConfig* list = glXGetFBConfigs(display, DefaultScreen(display), &listed)) XFree(list);
  const int wanted[] = {GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT,
                        GLX_X_RENDERABLE,  True,           GLX_LEVEL,       0,
                        None};
  const int names[] = {GLX_SAMPLE_BUFFERS, GLX_SAMPLES,         GLX_CONFIG_CAVEAT,   GLX_DOUBLEBUFFER,
                       GLX_STEREO,         GLX_RED_SIZE,        GLX_GREEN_SIZE,      GLX_BLUE_SIZE,
                       GLX_ALPHA_SIZE,     GLX_ACCUM_RED_SIZE,  GLX_ACCUM_GREEN_SIZE, GLX_ACCUM_BLUE_SIZE,
                       GLX_ACCUM_ALPHA_SIZE, GLX_DEPTH_SIZE,    GLX_STENCIL_SIZE,    GLX_AUX_BUFFERS};
  const auto start = Clock::now();
  int count = 0;
  GLXFBConfig* configs = glXChooseFBConfig(display, DefaultScreen(display), wanted, &count);
  long sum = 0;
  for (int i = 0; i < count; ++i) {
    for (int name : names) {
      int value = 0;
      glXGetFBConfigAttrib(display, configs[i], name, &value);
      sum += value;
    }
    if (XVisualInfo* visual = glXGetVisualFromFBConfig(display, configs[i])) XFree(visual);
  }
  const double seconds = SecondsSince(start);
  if (configs) XFree(configs);
  XCloseDisplay(display);
  return sum >= 0 ? seconds : -1;
}

bool MeasureTable(int runs) {
  std::vector<double> table, oneByOne;
  int formats = 0;
  for (int i = 0; i < runs; ++i) {
    const double seconds = FirstFormatQuery(&formats);
    const double old = EveryAttributeOneByOne();
    if (seconds < 0 || old < 0) return false;
    table.push_back(seconds);
    oneByOne.push_back(old);
  }
  const double median = bench::Median(table);
  std::printf("pixel-format table (%d formats): median %.3f ms, min %.3f, max %.3f   "
              "[reading every attribute one by one: median %.3f ms]   target <= 1 ms: %s\n",
              formats, 1e3 * median, 1e3 * *std::min_element(table.begin(), table.end()),
              1e3 * *std::max_element(table.begin(), table.end()), 1e3 * bench::Median(oneByOne),
              median <= 1e-3 ? "met" : "MISSED");
  return median <= 1e-3;
}

struct PairResult {
  std::vector<double> first, second;
  long firstPeakKiB = 0, secondPeakKiB = 0;
};

// Runs two commands alternately, `runs` times each, after one warm-up run each.
bool RunPairs(const std::vector<std::string>& a, const std::vector<std::string>& b, int runs,
              PairResult* result) {
  bench::RunProcess(a);
  bench::RunProcess(b);
  for (int i = 0; i < runs; ++i) {
    for (int which : i % 2 ? std::vector<int>{1, 0} : std::vector<int>{0, 1}) {
      const bench::ProcessRun run = bench::RunProcess(which == 0 ? a : b);
      if (run.exitCode != 0) {
        std::fprintf(stderr, "%s exited with %d\n", (which == 0 ? a : b)[0].c_str(), run.exitCode);
        return false;
      }
      (which == 0 ? result->first : result->second).push_back(run.seconds);
      long& peak = which == 0 ? result->firstPeakKiB : result->secondPeakKiB;
      peak = std::max(peak, run.peakKiB);
    }
  }
  return true;
}

bool ComparePair(const char* label, const char* firstName, const char* secondName,
                 const std::vector<std::string>& a, const std::vector<std::string>& b, int runs,
                 double targetRatio) {
  PairResult result;
  if (!RunPairs(a, b, runs, &result)) return false;
  const double first = bench::Median(result.first), second = bench::Median(result.second);
  // Each pair ran back to back, so its ratio sees the same load on the machine.
  std::vector<double> differences, ratios;
  for (std::size_t i = 0; i < result.first.size(); ++i) {
    differences.push_back(result.first[i] - result.second[i]);
    ratios.push_back(result.first[i] / result.second[i]);
  }
  const double ratio = bench::Median(ratios);
  std::printf("%s (%d pairs)\n  %-34s median %7.1f ms   peak RSS %6.1f MiB\n"
              "  %-34s median %7.1f ms   peak RSS %6.1f MiB\n"
              "  median of the paired ratios %.3f (median paired difference %+.1f ms)   target <= %.2f: %s\n",
              label, runs, firstName, 1e3 * first, result.firstPeakKiB / 1024.0, secondName,
              1e3 * second, result.secondPeakKiB / 1024.0, ratio, 1e3 * bench::Median(differences),
              targetRatio, ratio <= targetRatio ? "met" : "MISSED");
  return ratio <= targetRatio;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "glpanel-frame-bench";
  const std::string model = bench::GridModel(dir, 23).string();  // 968 triangles
  const std::string png = (dir / ("first-frame-" + std::to_string(getpid()) + ".png")).string();

  glpanel::test::XvfbServer xvfb;
  if (!xvfb.running()) {
    std::fprintf(stderr, "Xvfb: %s\n", xvfb.error().c_str());
    return 1;
  }
  setenv("DISPLAY", xvfb.display().c_str(), 1);

  bool allMet = MeasureTable(runs);
  allMet = ComparePair("first frame with a display", "glpanel-demo --frames 1 MODEL",
                       "raw Xlib + GLX (raw_glx_frame MODEL)", {GLPANEL_DEMO, "--frames", "1", model},
                       {RAW_GLX_FRAME, model}, runs, 1.00) &&
           allMet;
  allMet = ComparePair("headless against the display", "glpanel-demo --output FILE MODEL",
                       "glpanel-demo --frames 1 MODEL", {GLPANEL_DEMO, "--output", png, model},
                       {GLPANEL_DEMO, "--frames", "1", model}, runs, 0.85) &&
           allMet;
  std::remove(png.c_str());
  std::printf("\n%s\n", allMet ? "all targets met" : "SOME TARGETS MISSED");
  return allMet ? 0 : 1;
}
