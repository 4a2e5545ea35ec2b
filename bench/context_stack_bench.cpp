// What a MakeCurrent(true)/MakeCurrent(false) pair costs the panel itself,
// with the recording driver standing in for the window system and its log off.
#include <benchmark/benchmark.h>

#include "Classes.h"
#include "GLPanel.h"
#include "call_log.h"
#include "record_driver.h"

namespace {

void BM_MakeCurrentPair(benchmark::State& state) {
  platform::record::Install();
  platform::Log().enable(false);
  {
    vcl::TComponent owner(nullptr);
    auto* panel = new TGLPanel(&owner);
    for (auto _ : state) {
      panel->MakeCurrent(true);
      panel->MakeCurrent(false);
    }
  }
  platform::StopDriver();
}
BENCHMARK(BM_MakeCurrentPair);

}  // namespace
