// What every bench program shares: Google Benchmark natively, its stand-in (benchlite.h) in the
// win32 build, and a count of heap allocations (benchsupport.cpp replaces operator new).
//
// Pairs: scripts/bench.sh reports each benchmark `BM_<Case>` against every benchmark named
// `BM_<Case>_Baseline` or `BM_<Case>_Baseline_<What>` of the same program, as the ratio of
// their times in the same run. Arguments follow the name as usual (`BM_<Case>/5/12`); a
// baseline without arguments is the baseline of every argument set of its case. A baseline
// whose label reads "goal <ratio>" (SetGoal) states the highest ratio the case may reach, and
// "allocs <n>" after it the most heap allocations per call the case may make. A benchmark's own
// label names the input mix it runs on ("mix <what>", SetMix), which the table shows, and may
// carry a time limit ("limit <n> <unit>"); the parts of a label are separated by "; ". A goal
// labelled "every run" holds for the ratio of the slowest run, not for the median of the runs.
#pragma once
#ifdef _WIN32
#include "bench/benchlite.h"
#else
#include <benchmark/benchmark.h>
#endif

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Heap allocations made so far in the program.
long AllocationCount();

// The label that bench.sh reads as the pair's goal; maxAllocs >= 0 also limits the heap
// allocations per call of the case, and everyRun asks the goal of every run's ratio.
inline void SetGoal(benchmark::State& state, double maxRatio, double maxAllocs = -1, bool everyRun = false) {
  char label[64];
  int n = std::snprintf(label, sizeof label, "goal %.2f", maxRatio);
  if (maxAllocs >= 0) n += std::snprintf(label + n, sizeof label - static_cast<size_t>(n), "; allocs %g", maxAllocs);
  if (everyRun) std::snprintf(label + n, sizeof label - static_cast<size_t>(n), "; every run");
  state.SetLabel(label);
}

// The label naming the input mix of a benchmark, with an optional time limit ("30 us").
inline void SetMix(benchmark::State& state, const std::string& mix, const char* limit = nullptr) {
  state.SetLabel(limit ? "limit " + std::string(limit) + "; mix " + mix : "mix " + mix);
}

// The inputs' generator: the same sequence in every run and both builds (std's distributions
// differ between libraries, so the few draws needed are made here).
class BenchRandom {
 public:
  explicit BenchRandom(uint64_t seed) : state_(seed * 2862933555777941757ull + 3037000493ull) {}
  uint64_t Next() {  // splitmix64
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // 0 .. n - 1.
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>((Next() >> 32) * n >> 32); }
  // lo .. hi, both included.
  int Between(int lo, int hi) { return lo + static_cast<int>(Below(static_cast<uint32_t>(hi - lo + 1))); }
  // Uniform in [0, 1).
  double Unit() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }

 private:
  uint64_t state_;
};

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

// RunOver with the answers summed instead of kept one by one: the sum of an iteration is kept,
// so no answer is left out, and neither side of a pair gets the store of each answer that
// RunOver makes.
template <class In, class F>
void RunSummed(benchmark::State& state, const std::vector<In>& inputs, F f) {
  for (auto _ : state) {
    uint32_t sum = 0;
    for (const auto& in : inputs) sum += static_cast<uint32_t>(f(in));
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(inputs.size()));
  constexpr int kRounds = 100;
  const long before = AllocationCount();
  uint32_t sum = 0;
  for (int i = 0; i < kRounds; ++i)
    for (const auto& in : inputs) sum += static_cast<uint32_t>(f(in));
  benchmark::DoNotOptimize(sum);
  state.counters["allocs/call"] =
      benchmark::Counter(static_cast<double>(AllocationCount() - before) / (double(kRounds) * double(inputs.size())));
}
