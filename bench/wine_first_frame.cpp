// The first frame of the Windows build's program under Wine against this
// build's, on one Xvfb of the benchmark's own: whole processes from start to
// exit with --frames 1. Wine's own share is measured on its own: an empty
// Windows program started the same way.
//
//   GLPANEL_WINDOWS_BIN=build-win64/bin wine_first_frame_bench [RUNS]   (default 15)
//
// The Wine prefix is made once (in a temporary folder, thrown away at the
// end), and its wineserver is kept running throughout, as it is for a user
// who starts one Windows program after another.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "xvfb_server.h"

namespace fs = std::filesystem;

namespace {

double RunOnce(const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  const int status = std::system((command + " >/dev/null 2>&1").c_str());
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
  return elapsed.count();
}

double Measure(const char* label, const std::string& command, int runs) {
  RunOnce(command);  // warm the file cache
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) times.push_back(RunOnce(command));
  std::sort(times.begin(), times.end());
  const double median = times[times.size() / 2];
  std::printf("%-34s median %7.1f ms   min %7.1f ms   max %7.1f ms   (%d runs)\n", label, 1000 * median,
              1000 * times.front(), 1000 * times.back(), runs);
  return median;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  const char* bin = std::getenv("GLPANEL_WINDOWS_BIN");
  if (!bin) {
    std::fprintf(stderr, "GLPANEL_WINDOWS_BIN names no Windows build\n");
    return 1;
  }
  glpanel::test::XvfbServer xvfb;
  if (!xvfb.running()) {
    std::fprintf(stderr, "Xvfb: %s\n", xvfb.error().c_str());
    return 1;
  }
  setenv("DISPLAY", xvfb.display().c_str(), 1);
  std::string folder = (fs::temp_directory_path() / "glpanel-wine-bench.XXXXXX").string();
  if (!mkdtemp(folder.data())) return 1;
  setenv("WINEPREFIX", folder.c_str(), 1);
  setenv("WINEARCH", "win64", 1);
  setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
  setenv("WINEDEBUG", "-all", 1);
  const auto bootStart = std::chrono::steady_clock::now();
  RunOnce("wineboot -i");
  const std::chrono::duration<double> boot = std::chrono::steady_clock::now() - bootStart;
  std::printf("%-34s %7.1f ms (once per prefix)\n", "making the Wine prefix", 1000 * boot.count());
  // No window manager on the Xvfb: Wine keeps its windows to itself rather
  // than wait for one (up to two seconds) whenever it hides a window.
  RunOnce("wine reg add 'HKCU\\Software\\Wine\\X11 Driver' /v Managed /d N /f");
  std::system("wineserver -p");  // stays up until killed

  const std::string windows = std::string(bin);
  const double onLinux = Measure("Linux build, X11 + GLX", std::string("'") + GLPANEL_DEMO + "' --frames 1", runs);
  const double empty = Measure("Wine: empty program", "wine '" + windows + "/empty-program.exe'", runs);
  const double wine = Measure("Wine: glpanel-demo.exe", "wine '" + windows + "/glpanel-demo.exe' --frames 1", runs);
  std::printf("%-34s %7.1f ms\n", "Wine, less its own start-up", 1000 * (wine - empty));
  std::printf("%-34s %7.2f x\n", "Wine over Linux, whole process", wine / onLinux);

  std::system("wineserver -k");
  std::system("wineserver -w");
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return 0;
}
