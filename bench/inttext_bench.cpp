// The integer reader against the standard library's readers on the same texts, and the
// no-copy trim against a plain string copy, with a count of heap allocations per iteration.
#include <benchmark/benchmark.h>

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "text/inttext.h"
#include "text/strings.h"

namespace {
std::atomic<long> g_allocations{0};
}  // namespace

[[gnu::noinline]] void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {
const std::vector<std::string> kDecimal = {"0",         "7",          "42",       "-19",     "12345",
                                           "-987654",   "2147483647", "100000",   "-2147483648",
                                           "31337",     "65535",      "4000000000"};
// The same hexadecimal values three ways: the reader's "$" form, strtol's "0x" form and bare
// digits for std::from_chars.
const std::vector<std::string> kHexDollar = {"$0", "$7F", "$FFFF", "$1F3A", "$DEADBEEF", "$7FFFFFFF", "$ABC", "$10"};
const std::vector<std::string> kHex0x = {"0x0", "0x7F", "0xFFFF", "0x1F3A", "0xDEADBEEF", "0x7FFFFFFF", "0xABC", "0x10"};
const std::vector<std::string> kHexBare = {"0", "7F", "FFFF", "1F3A", "DEADBEEF", "7FFFFFFF", "ABC", "10"};

template <class F>
void RunOver(benchmark::State& state, const std::vector<std::string>& inputs, F f) {
  for (auto _ : state) {
    for (const auto& s : inputs) benchmark::DoNotOptimize(f(s));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * inputs.size()));
  // Heap allocations per call, counted over untimed calls so that nothing of the benchmark
  // framework is counted with them.
  constexpr int kRounds = 1000;
  const long before = g_allocations.load();
  for (int i = 0; i < kRounds; ++i)
    for (const auto& s : inputs) benchmark::DoNotOptimize(f(s));
  state.counters["allocs/call"] = benchmark::Counter(static_cast<double>(g_allocations.load() - before) /
                                                     (static_cast<double>(kRounds) * static_cast<double>(inputs.size())));
}

void BM_Decimal_TryTextToInt(benchmark::State& state) {
  RunOver(state, kDecimal, [](const std::string& s) {
    int32_t v;
    return TryTextToInt(s, v) ? v : -1;
  });
}
void BM_Decimal_FromChars(benchmark::State& state) {
  // 64-bit so that the unsigned texts above 2147483647 read too, as TryTextToInt reads them.
  RunOver(state, kDecimal, [](const std::string& s) {
    int64_t v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return static_cast<int32_t>(v);
  });
}
void BM_Decimal_Strtol(benchmark::State& state) {
  RunOver(state, kDecimal, [](const std::string& s) { return static_cast<int32_t>(std::strtoll(s.c_str(), nullptr, 10)); });
}

void BM_Hex_TryTextToInt(benchmark::State& state) {
  RunOver(state, kHexDollar, [](const std::string& s) {
    int32_t v;
    return TryTextToInt(s, v) ? v : -1;
  });
}
void BM_Hex_FromChars(benchmark::State& state) {
  RunOver(state, kHexBare, [](const std::string& s) {
    uint32_t v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v, 16);
    return static_cast<int32_t>(v);
  });
}
void BM_Hex_Strtol(benchmark::State& state) {
  RunOver(state, kHex0x, [](const std::string& s) { return static_cast<int32_t>(std::strtoul(s.c_str(), nullptr, 16)); });
}

const std::vector<std::string> kUntrimmed = {"C:\\Program Files\\VELDO Tools\\Plugins\\VELDOMirandel.dll"};

void BM_Trim_TrimBlanks(benchmark::State& state) {
  RunOver(state, kUntrimmed, [](const std::string& s) { return TrimBlanks(s).size(); });
}
void BM_Trim_StringCopy(benchmark::State& state) {
  RunOver(state, kUntrimmed, [](const std::string& s) { return std::string(s).size(); });
}
}  // namespace

BENCHMARK(BM_Decimal_TryTextToInt);
BENCHMARK(BM_Decimal_FromChars);
BENCHMARK(BM_Decimal_Strtol);
BENCHMARK(BM_Hex_TryTextToInt);
BENCHMARK(BM_Hex_FromChars);
BENCHMARK(BM_Hex_Strtol);
BENCHMARK(BM_Trim_TrimBlanks);
BENCHMARK(BM_Trim_StringCopy);
BENCHMARK_MAIN();
