// What every bench program shares: Google Benchmark natively, its stand-in (benchlite.h) in the
// win32 build, and a count of heap allocations (benchsupport.cpp replaces operator new).
//
// Pairs: scripts/bench.sh reports each benchmark `BM_<Case>` against every benchmark named
// `BM_<Case>_Baseline` or `BM_<Case>_Baseline_<What>` of the same program, as the ratio of
// their times in the same run. Arguments follow the name as usual (`BM_<Case>/5/12`); a
// baseline without arguments is the baseline of every argument set of its case. A baseline
// whose label reads "goal <ratio>" (SetGoal) states the highest ratio the case may reach.
#pragma once
#ifdef _WIN32
#include "bench/benchlite.h"
#else
#include <benchmark/benchmark.h>
#endif

#include <cstdio>
#include <string>
#include <vector>

// Heap allocations made so far in the program.
long AllocationCount();

// The label that bench.sh reads as the pair's goal.
inline void SetGoal(benchmark::State& state, double maxRatio) {
  char label[32];
  std::snprintf(label, sizeof label, "goal %.2f", maxRatio);
  state.SetLabel(label);
}

// Times f over all inputs per iteration (items are calls: bench.sh reports the time per call), then counts the heap allocations of one call over
// untimed calls, so that nothing of the benchmark framework is counted with them.
template <class In, class F>
void RunOver(benchmark::State& state, const std::vector<In>& inputs, F f) {
  for (auto _ : state) {
    for (const auto& in : inputs) benchmark::DoNotOptimize(f(in));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(inputs.size()));
  constexpr int kRounds = 100;
  const long before = AllocationCount();
  for (int i = 0; i < kRounds; ++i)
    for (const auto& in : inputs) benchmark::DoNotOptimize(f(in));
  state.counters["allocs/call"] =
      benchmark::Counter(static_cast<double>(AllocationCount() - before) / (double(kRounds) * double(inputs.size())));
}
