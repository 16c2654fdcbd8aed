// The time-stamp counter's rate measured natively: cycles counted over an interval timed with
// the monotonic clock, reported as the counter "MHz". The library's GetCPUSpeed runs only in
// the win32 build; its figures for the same intervals come from cpuspeed_check.exe under Wine
// (tests/sysinfo/cpu/speedcheck), and the two are compared by hand.
#include <benchmark/benchmark.h>
#include <x86intrin.h>

#include <ctime>

namespace {
double NowSeconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

void BM_CounterRate(benchmark::State& state) {
  const double interval = double(state.range(0)) / 1000.0;
  double mhz = 0;
  for (auto _ : state) {
    const double start = NowSeconds();
    const unsigned long long t0 = __rdtsc();
    double now;
    do now = NowSeconds();
    while (now - start < interval);
    const unsigned long long t1 = __rdtsc();
    mhz = double(t1 - t0) / ((now - start) * 1e6);
    benchmark::DoNotOptimize(mhz);
  }
  state.counters["MHz"] = mhz;
}
}  // namespace

BENCHMARK(BM_CounterRate)->Arg(100)->Arg(250)->Arg(1000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
