// FloatToText against the C library's "%.14g" of the same values as doubles, with a count of
// heap allocations per call. The values are what a log or a setting shows: prices and amounts,
// measurements, ratios, counters, small and large magnitudes in the exponent form.
#include <cstdio>
#include <string>
#include <vector>

#include "bench/benchsupport.h"
#include "text/floattext.h"

using namespace winutil;

namespace {
const std::vector<long double> kValues = {
    1.0L,       0.5L,       19.99L,       1234.5L,       -42.125L,    3.14159265358979L, 0.1L,
    100.0L,     2.5e-3L,    65536.0L,     -0.75L,        1.0L / 3.0L, 299792458.0L,      86400.25L,
    12.345678L, 1.5e-7L,    6.02214076e23L, -9.81L,      1e15L,       0.000123L,         45000.5123L,
};

void BM_FloatToText(benchmark::State& state) {
  RunOver(state, kValues, [](long double x) { return FloatToText(x); });
}
void BM_FloatToText_Baseline_Snprintf14g(benchmark::State& state) {
  SetGoal(state, 1.5);
  RunOver(state, kValues, [](long double x) {
    char buf[32];
    const int n = std::snprintf(buf, sizeof buf, "%.14g", static_cast<double>(x));
    return std::string(buf, static_cast<size_t>(n));
  });
}
}  // namespace

BENCHMARK(BM_FloatToText);
BENCHMARK(BM_FloatToText_Baseline_Snprintf14g);
BENCHMARK_MAIN();
