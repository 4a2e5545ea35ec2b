// Loading a form of N sibling panels in design state, as `glpanel-formconv
// check` does, against only reading the same stream (a floor that is linear
// by construction). Per component, loading must stay flat as N grows.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "FormReader.h"
#include "FormStream.h"
#include "Forms.h"
#include "GLPanel.h"

namespace {

// Builds the form as text, then parses and rewrites it as binary, so both benchmarks time the same
// binary stream. Names carry the index and stay distinct, while Left wraps at 500: panel 501 gets
// Left = 1.
std::vector<std::uint8_t> SiblingsForm(int count) {
  std::string text = "object Form1: TForm\n";
  for (int i = 0; i < count; ++i)
    text += "  object GLPanel" + std::to_string(i) + ": TGLPanel\n    Left = " + std::to_string(i % 500) +
            "\n    Top = 8\n  end\n";
  text += "end\n";
  return vcl::WriteBinaryForm(vcl::ReadForm(std::vector<std::uint8_t>(text.begin(), text.end())));
}

// The benchmark library may call BM_Check several times per size; the static's initializer runs on
// the first call only, so registration happens once per process.
void RegisterOnce() {
  static const bool registered = [] {
    vcl::RegisterClass(vcl::TForm::StaticClassInfo());
    Register();
    return true;
  }();
  (void)registered;
}

void BM_ReadOnly(benchmark::State& state) {
  const std::vector<std::uint8_t> form = SiblingsForm(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(vcl::ReadForm(form));
  state.SetComplexityN(state.range(0));
  // Rate and invert together give seconds per component: 2000 components read in 4 ms show as 2
  // us.
  state.counters["per_component"] =
      benchmark::Counter(static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate |
                                                                  benchmark::Counter::kInvert);
}

void BM_Check(benchmark::State& state) {
  RegisterOnce();
  const std::vector<std::uint8_t> form = SiblingsForm(static_cast<int>(state.range(0)));
  // Reading is timed here too, so loading costs the difference from BM_ReadOnly. Destroying the
  // form is also inside the timed loop.
  for (auto _ : state) {
    auto root = std::make_unique<vcl::TForm>(nullptr);
    root->SetDesigning(true);
    vcl::LoadForm(*root, vcl::ReadForm(form));
    root.reset();
  }
  state.SetComplexityN(state.range(0));
  state.counters["per_component"] =
      benchmark::Counter(static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate |
                                                                  benchmark::Counter::kInvert);
}

// Sizes grow fourfold, so linear work takes about four times longer at each step.
BENCHMARK(BM_ReadOnly)->Arg(2000)->Arg(8000)->Arg(32000)->Arg(128000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_Check)->Arg(2000)->Arg(8000)->Arg(32000)->Arg(128000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
