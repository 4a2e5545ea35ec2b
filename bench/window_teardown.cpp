// Destroying a form with N live child windows, against making them: both
// must stay flat per window as N grows (making them is linear by
// construction, so it is the floor). The recording driver stands in for the
// window system, with its log off.
#include <benchmark/benchmark.h>

#include <vector>

#include "Controls.h"
#include "Forms.h"
#include "call_log.h"
#include "record_driver.h"

namespace {

vcl::TForm* FormWithLiveChildren(int count) {
  auto* form = new vcl::TForm(nullptr);
  for (int i = 0; i < count; ++i) {
    auto* child = new vcl::TWinControl(form);
    child->SetBounds(i % 500, 8, 10, 10);
    child->SetParent(form);
  }
  form->HandleNeeded();  // makes the children's windows too
  return form;
}

void BM_MakeLiveWindows(benchmark::State& state) {
  platform::record::Install();
  platform::Log().enable(false);
  for (auto _ : state) {
    vcl::TForm* form = FormWithLiveChildren(static_cast<int>(state.range(0)));
    state.PauseTiming();
    delete form;
    state.ResumeTiming();
  }
  state.SetComplexityN(state.range(0));
  state.counters["per_window"] = benchmark::Counter(
      static_cast<double>(state.range(0)),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_DestroyLiveWindows(benchmark::State& state) {
  platform::record::Install();
  platform::Log().enable(false);
  for (auto _ : state) {
    state.PauseTiming();
    vcl::TForm* form = FormWithLiveChildren(static_cast<int>(state.range(0)));
    state.ResumeTiming();
    delete form;
  }
  state.SetComplexityN(state.range(0));
  state.counters["per_window"] = benchmark::Counter(
      static_cast<double>(state.range(0)),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_MakeLiveWindows)->RangeMultiplier(4)->Range(1 << 10, 1 << 14)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_DestroyLiveWindows)->RangeMultiplier(4)->Range(1 << 10, 1 << 14)->Unit(benchmark::kMillisecond)->Complexity();
