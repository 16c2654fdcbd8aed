// The integer reader against the standard library's readers on the same texts (settings values,
// ports, counts, addresses), and the no-copy trim against a plain string copy, with a count of
// heap allocations per call.
#include <charconv>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/benchsupport.h"
#include "text/inttext.h"
#include "text/strings.h"

using namespace winutil;

namespace {
const std::vector<std::string> kDecimal = {"0",         "7",          "42",       "-19",     "12345",
                                           "-987654",   "2147483647", "100000",   "-2147483648",
                                           "31337",     "65535",      "4000000000"};
// The same hexadecimal values three ways: the reader's "$" and "0x" forms (strtol reads the
// "0x" one) and bare digits for std::from_chars.
const std::vector<std::string> kHexDollar = {"$0", "$7F", "$FFFF", "$1F3A", "$DEADBEEF", "$7FFFFFFF", "$ABC", "$10"};
const std::vector<std::string> kHex0x = {"0x0", "0x7F", "0xFFFF", "0x1F3A", "0xDEADBEEF", "0x7FFFFFFF", "0xABC", "0x10"};
const std::vector<std::string> kHexBare = {"0", "7F", "FFFF", "1F3A", "DEADBEEF", "7FFFFFFF", "ABC", "10"};

int32_t ReadInt(const std::string& s) {
  int32_t v;
  return TryTextToInt(s, v) ? v : -1;
}

void BM_DecimalTryTextToInt(benchmark::State& state) { RunOver(state, kDecimal, ReadInt); }
void BM_DecimalTryTextToInt_Baseline_FromChars(benchmark::State& state) {
  SetGoal(state, 1.2);
  // 64-bit so that the unsigned texts above 2147483647 read too, as TryTextToInt reads them.
  RunOver(state, kDecimal, [](const std::string& s) {
    int64_t v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return static_cast<int32_t>(v);
  });
}
void BM_DecimalTryTextToInt_Baseline_Strtol(benchmark::State& state) {
  SetGoal(state, 1.0);
  RunOver(state, kDecimal, [](const std::string& s) { return static_cast<int32_t>(std::strtoll(s.c_str(), nullptr, 10)); });
}

int32_t FromCharsHex(const std::string& s) {
  uint32_t v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v, 16);
  return static_cast<int32_t>(v);
}
int32_t StrtolHex(const std::string& s) { return static_cast<int32_t>(std::strtoul(s.c_str(), nullptr, 16)); }

void BM_HexDollarTryTextToInt(benchmark::State& state) { RunOver(state, kHexDollar, ReadInt); }
void BM_HexDollarTryTextToInt_Baseline_FromChars(benchmark::State& state) {
  SetGoal(state, 1.5);
  RunOver(state, kHexBare, FromCharsHex);
}
void BM_HexDollarTryTextToInt_Baseline_Strtol(benchmark::State& state) {
  SetGoal(state, 1.0);
  RunOver(state, kHex0x, StrtolHex);
}

void BM_Hex0xTryTextToInt(benchmark::State& state) { RunOver(state, kHex0x, ReadInt); }
void BM_Hex0xTryTextToInt_Baseline_FromChars(benchmark::State& state) {
  SetGoal(state, 1.5);
  RunOver(state, kHexBare, FromCharsHex);
}
void BM_Hex0xTryTextToInt_Baseline_Strtol(benchmark::State& state) {
  SetGoal(state, 1.0);
  RunOver(state, kHex0x, StrtolHex);
}

const std::vector<std::string> kUntrimmed = {"C:\\Program Files\\VELDO Tools\\Plugins\\VELDOMirandel.dll"};

void BM_TrimBlanks(benchmark::State& state) {
  RunOver(state, kUntrimmed, [](const std::string& s) { return TrimBlanks(s).size(); });
}
void BM_TrimBlanks_Baseline_StringCopy(benchmark::State& state) {
  RunOver(state, kUntrimmed, [](const std::string& s) { return std::string(s).size(); });
}
}  // namespace

BENCHMARK(BM_DecimalTryTextToInt);
BENCHMARK(BM_DecimalTryTextToInt_Baseline_FromChars);
BENCHMARK(BM_DecimalTryTextToInt_Baseline_Strtol);
BENCHMARK(BM_HexDollarTryTextToInt);
BENCHMARK(BM_HexDollarTryTextToInt_Baseline_FromChars);
BENCHMARK(BM_HexDollarTryTextToInt_Baseline_Strtol);
BENCHMARK(BM_Hex0xTryTextToInt);
BENCHMARK(BM_Hex0xTryTextToInt_Baseline_FromChars);
BENCHMARK(BM_Hex0xTryTextToInt_Baseline_Strtol);
BENCHMARK(BM_TrimBlanks);
BENCHMARK(BM_TrimBlanks_Baseline_StringCopy);
BENCHMARK_MAIN();
