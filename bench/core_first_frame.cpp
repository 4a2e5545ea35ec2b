// Time to the first frame of a panel asking for an OpenGL 3.3 core context
// against the same panel with the default context, as whole processes
// (bench/core_first_frame/: a form whose panel presents one clear and
// closes), on an Xvfb the benchmark starts itself. The two are run
// alternately, each process 0.5 s after the previous one ended (Xvfb spends
// CPU after each client exits); the figure is each one's median.
//
//   core_first_frame_bench [ROUNDS]     (default 15)
//
// Target: the core context's first frame at most 1.02 x the default's (the
// panel makes the core context through a hidden bootstrap window and the
// WGL extension functions). Exits non-zero when it is missed.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "process_runs.h"
#include "xvfb_server.h"

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  constexpr double kTarget = 1.02;
  glpanel::test::XvfbServer xvfb;
  if (!xvfb.running()) {
    std::fprintf(stderr, "Xvfb: %s\n", xvfb.error().c_str());
    return 1;
  }
  setenv("DISPLAY", xvfb.display().c_str(), 1);
  std::vector<double> plain, core;
  for (int round = -1; round < rounds; ++round) {  // round -1 warms the caches
    for (int k = 0; k < 2; ++k) {
      const bool asksCore = (round + k) % 2 == 0;
      usleep(500000);
      const bench::ProcessRun run =
          bench::RunProcess(asksCore ? std::vector<std::string>{CORE_FIRST_FRAME, "--core"}
                                     : std::vector<std::string>{CORE_FIRST_FRAME});
      if (run.exitCode != 0) {
        std::fprintf(stderr, "core_first_frame%s exited with %d\n", asksCore ? " --core" : "", run.exitCode);
        return 1;
      }
      if (round >= 0) (asksCore ? core : plain).push_back(run.seconds);
    }
  }
  const double a = bench::Median(core), b = bench::Median(plain), ratio = a / b;
  std::printf("first frame, median of %d: core 3.3 %.1f ms, default %.1f ms, ratio %.3f\n", rounds, 1e3 * a,
              1e3 * b, ratio);
  std::printf("target: <= %.2f x the default: %s\n", kTarget, ratio <= kTarget ? "met" : "MISSED");
  return ratio <= kTarget ? 0 : 1;
}
