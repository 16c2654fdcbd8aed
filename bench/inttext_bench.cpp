// The integer reader against the standard library's readers on the same bytes, on mixes of
// texts as users type them (settings values, ports, counts, addresses, pasted identifiers),
// and the no-copy trim against a hand-written trim, with a count of heap allocations per call.
//
// Mixes (each 1000 texts, drawn with a fixed seed):
//  - Decimal: 1 to 10 digits, no sign, "-" or "+"; ten-digit ones may be out of range;
//  - HexDollar / Hex0x: "$" or "0x" and 1 to 8 hex digits of either case, every digit equally
//    likely in the last place (so "0x" texts end in b or d as often as users' texts do);
//  - Invalid20: the decimal mix with a fifth of its texts replaced by typing mistakes and
//    words (a letter among the digits, a fraction, a thousands comma, a unit, a word, a sign
//    alone, nothing);
//  - Long: 20 to 100 digits (pasted identifiers, card and account numbers), one in eight a
//    small value padded with zeros;
//  - the cleaned forms, which the reader takes as they are cleaned (blanks, control characters
//    and quotes dropped wherever they stand, one trailing point or comma dropped): the decimal
//    mix with blanks, tabs or a line end before it (LeadingBlanks) or after it
//    (TrailingBlanks), grouped by thousands with blanks (Grouped), in double or single quotes
//    (Quoted), with a point or a comma after it (TrailingMark), and all of these drawn at
//    random (Cleaned).
// The baselines read the same texts: std::from_chars into a 32-bit unsigned value with the sign
// taken by hand (the fastest plain reader on 32-bit targets, where a 64-bit value costs pairs
// of instructions), the whole text read; or past the "$" / "0x" prefix in radix 16; for the
// cleaned forms, the blanks and quotes removed by hand into a buffer first; strtoll / strtoul
// for comparison.
#include <charconv>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/benchsupport.h"
#include "text/inttext.h"
#include "text/strings.h"

using namespace winutil;

namespace {

constexpr int kTexts = 1000;
const char kHexChars[] = "0123456789abcdefABCDEF";

std::string Digits(BenchRandom& r, int n, bool leadingNonZero) {
  std::string s;
  for (int i = 0; i < n; ++i)
    s += static_cast<char>('0' + (i == 0 && leadingNonZero && n > 1 ? r.Between(1, 9) : r.Between(0, 9)));
  return s;
}

std::string DecimalText(BenchRandom& r) {
  const uint32_t sign = r.Below(10);
  return (sign < 5 ? "" : sign < 9 ? "-" : "+") + Digits(r, r.Between(1, 10), true);
}

std::string HexDigits(BenchRandom& r) {
  std::string s;
  const int n = r.Between(1, 8);
  // Upper or lower case per text, as one writes them; the last digit any of the 22.
  const bool upper = r.Below(2);
  for (int i = 0; i + 1 < n; ++i) {
    const char c = kHexChars[r.Below(16)];
    s += upper && c >= 'a' ? static_cast<char>(c - 32) : c;
  }
  s += kHexChars[r.Below(22)];
  return s;
}

std::string InvalidText(BenchRandom& r) {
  static const char* kWords[] = {"auto", "none", "default", "n/a", "off", "max", "unlimited", "?"};
  const std::string d = Digits(r, r.Between(2, 7), true);
  switch (r.Below(8)) {
    case 0: {  // a letter among the digits, as O for 0 or l for 1
      std::string s = d;
      s[r.Below(static_cast<uint32_t>(s.size()))] = "OolIiSs"[r.Below(7)];
      return s;
    }
    case 1: return d + "." + Digits(r, r.Between(1, 3), false);
    case 2: return d.substr(0, 1) + "," + Digits(r, 3, false);
    case 3: return d + (r.Below(2) ? "px" : "ms");
    case 4: return kWords[r.Below(8)];
    case 5: return "-";
    case 6: return "";
    default: return "--" + d;
  }
}

// A decimal text in one of the cleaned forms: 0 blanks before, 1 blanks after, 2 grouped by
// thousands, 3 quoted, 4 a trailing point or comma.
std::string CleanedText(BenchRandom& r, uint32_t form) {
  static const char* kBlanks[] = {" ", "  ", "\t", "   ", " \t"};
  static const char* kAfter[] = {" ", "  ", "\t", "\r\n", " \r\n"};
  switch (form) {
    case 0: return kBlanks[r.Below(5)] + DecimalText(r);
    case 1: return DecimalText(r) + kAfter[r.Below(5)];
    case 2: {
      const uint32_t sign = r.Below(10);
      std::string s = sign < 8 ? "" : "-";
      const std::string d = Digits(r, r.Between(4, 10), true);
      for (size_t i = 0; i < d.size(); ++i) {
        if (i > 0 && (d.size() - i) % 3 == 0) s += ' ';
        s += d[i];
      }
      return s;
    }
    case 3: {
      const char* q = r.Below(2) ? "\"" : "'";
      return q + DecimalText(r) + q;
    }
    default: return DecimalText(r) + (r.Below(2) ? "." : ",");
  }
}

std::vector<std::string> Mix(int kind) {
  BenchRandom r(100 + static_cast<uint64_t>(kind));
  std::vector<std::string> texts;
  for (int i = 0; i < kTexts; ++i) {
    switch (kind) {
      case 0: texts.push_back(DecimalText(r)); break;
      case 1: texts.push_back("$" + HexDigits(r)); break;
      case 2: texts.push_back((r.Below(4) ? "0x" : "0X") + HexDigits(r)); break;
      case 3: texts.push_back(r.Below(5) == 0 ? InvalidText(r) : DecimalText(r)); break;
      case 5: case 6: case 7: case 8: case 9: texts.push_back(CleanedText(r, static_cast<uint32_t>(kind - 5))); break;
      case 10: texts.push_back(CleanedText(r, r.Below(5))); break;
      default: {
        const int n = r.Between(20, 100);
        if (r.Below(8) == 0) {
          const std::string v = Digits(r, r.Between(1, 9), true);
          texts.push_back(std::string(static_cast<size_t>(n) - v.size(), '0') + v);
        } else {
          texts.push_back(Digits(r, n, true));
        }
      }
    }
  }
  return texts;
}

const std::vector<std::string> kDecimal = Mix(0), kHexDollar = Mix(1), kHex0x = Mix(2), kInvalid = Mix(3),
                               kLong = Mix(4), kLeadingBlanks = Mix(5), kTrailingBlanks = Mix(6), kGrouped = Mix(7),
                               kQuoted = Mix(8), kTrailingMark = Mix(9), kCleaned = Mix(10);

int32_t ReadInt(const std::string& s) {
  int32_t v;
  return TryTextToInt(s, v) ? v : -1;
}

// The sign by hand and the magnitude into 32 bits unsigned, so that the unsigned texts above
// 2147483647 read too, as TryTextToInt reads them; a text is read only when all of it is.
int32_t FromCharsDecimalIn(const char* p, const char* end) {
  const bool neg = p != end && *p == '-';
  p += neg || (p != end && *p == '+');
  uint32_t v = 0;
  const std::from_chars_result r = std::from_chars(p, end, v);
  if (r.ec != std::errc() || r.ptr != end || (neg && v > 2147483648u)) return -1;
  return static_cast<int32_t>(neg ? 0u - v : v);
}

int32_t FromCharsDecimal(const std::string& s) { return FromCharsDecimalIn(s.data(), s.data() + s.size()); }

// The blanks, control characters and quotes removed by hand, and a trailing point or comma.
int32_t CleanedFromChars(const std::string& s) {
  char kept[64];
  size_t n = 0;
  for (const char c : s) {
    if (static_cast<unsigned char>(c) <= ' ' || c == '"' || c == '\'') continue;
    if (n == sizeof kept) return -1;
    kept[n++] = c;
  }
  if (n > 0 && (kept[n - 1] == '.' || kept[n - 1] == ',')) --n;
  return FromCharsDecimalIn(kept, kept + n);
}

template <size_t Prefix>
int32_t FromCharsHex(const std::string& s) {
  uint32_t v = 0;
  return std::from_chars(s.data() + Prefix, s.data() + s.size(), v, 16).ec == std::errc() ? static_cast<int32_t>(v)
                                                                                            : -1;
}

int32_t StrtolDecimal(const std::string& s) { return static_cast<int32_t>(std::strtoll(s.c_str(), nullptr, 10)); }
int32_t StrtolHex0x(const std::string& s) { return static_cast<int32_t>(std::strtoul(s.c_str(), nullptr, 16)); }
int32_t StrtolHexDollar(const std::string& s) { return static_cast<int32_t>(std::strtoul(s.c_str() + 1, nullptr, 16)); }

// The reader and its floor for the cleaned forms do the same job: they agree on every text of
// the mix (the reader takes more notations than the plain floors: "1l" is 1, "0x1B" no number).
void BM_TryTextToInt(benchmark::State& state, const std::vector<std::string>* texts, const char* mix,
                     int32_t (*floor)(const std::string&)) {
  for (const std::string& text : *texts) {
    if (floor == CleanedFromChars && ReadInt(text) != floor(text)) {
      state.SkipWithError(("the reader and its floor differ on \"" + text + "\"").c_str());
      return;
    }
  }
  SetMix(state, mix);
  RunOver(state, *texts, ReadInt);
}
template <class F>
void BM_Baseline(benchmark::State& state, const std::vector<std::string>* texts, double goal, F f) {
  if (goal > 0) SetGoal(state, goal, 0);
  RunOver(state, *texts, f);
}

void Register() {
  struct Case {
    const char* name;
    const std::vector<std::string>* texts;
    const char* mix;
    double goal;
    int32_t (*fromChars)(const std::string&);
    int32_t (*strtol)(const std::string&);
    const char* floorName = "FromChars";
  };
  const Case cases[] = {
      {"Decimal", &kDecimal, "1-10 digits, signed or not", 1.2, FromCharsDecimal, StrtolDecimal},
      {"HexDollar", &kHexDollar, "$ and 1-8 hex digits, any last digit", 1.2, FromCharsHex<1>, StrtolHexDollar},
      {"Hex0x", &kHex0x, "0x and 1-8 hex digits, any last digit (b/d endings)", 1.2, FromCharsHex<2>, StrtolHex0x},
      {"Invalid20", &kInvalid, "decimal, 20 % typing mistakes and words", 2.0, FromCharsDecimal, nullptr},
      {"Long", &kLong, "20-100 digits, 1 in 8 zero-padded", 2.0, FromCharsDecimal, nullptr},
      {"LeadingBlanks", &kLeadingBlanks, "the decimal mix after 1-3 blanks or tabs", 1.5, CleanedFromChars, nullptr, "CleanedFromChars"},
      {"TrailingBlanks", &kTrailingBlanks, "the decimal mix before 1-3 blanks, tabs or a line end", 1.5,
       CleanedFromChars, nullptr, "CleanedFromChars"},
      {"Grouped", &kGrouped, "4-10 digits grouped by thousands with blanks, 1 in 5 negative", 1.5, CleanedFromChars,
       nullptr, "CleanedFromChars"},
      {"Quoted", &kQuoted, "the decimal mix in double or single quotes", 1.5, CleanedFromChars, nullptr, "CleanedFromChars"},
      {"TrailingMark", &kTrailingMark, "the decimal mix and a point or a comma", 1.5, CleanedFromChars, nullptr, "CleanedFromChars"},
      {"Cleaned", &kCleaned, "the five cleaned forms above drawn at random", 1.5, CleanedFromChars, nullptr, "CleanedFromChars"},
  };
  for (const Case& c : cases) {
    const std::string name = std::string("BM_TryTextToInt_") + c.name;
    benchmark::RegisterBenchmark(name.c_str(), BM_TryTextToInt, c.texts, c.mix, c.fromChars);
    benchmark::RegisterBenchmark((name + "_Baseline_" + c.floorName).c_str(), BM_Baseline<decltype(c.fromChars)>, c.texts,
                                 c.goal, c.fromChars);
    if (c.strtol)
      benchmark::RegisterBenchmark((name + "_Baseline_Strtol").c_str(), BM_Baseline<decltype(c.strtol)>, c.texts, 0.0,
                                   c.strtol);
  }
}
[[maybe_unused]] const bool kRegistered = (Register(), true);

// Paths as they are pasted into a setting: blanks, tabs and line ends around some of them.
std::vector<std::string> Untrimmed() {
  static const char* kPaths[] = {"C:\\Program Files\\VELDO Tools\\Plugins\\VELDOMirandel.dll",
                                 "D:\\Data\\Reports 2024\\march.csv", "\\\\server\\share\\setup.exe", "C:\\Temp",
                                 "%APPDATA%\\VELDO\\settings.ini"};
  static const char* kAround[] = {"", " ", "  ", "\t", "\r\n", " \t "};
  BenchRandom r(7);
  std::vector<std::string> texts;
  for (int i = 0; i < 200; ++i)
    texts.push_back(std::string(kAround[r.Below(6)]) + kPaths[r.Below(5)] + kAround[r.Below(6)]);
  return texts;
}
const std::vector<std::string> kUntrimmed = Untrimmed();

// Blanks are the characters up to the space, as the library trims them.
std::string_view TrimByHand(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

void BM_TrimBlanks(benchmark::State& state) {
  SetMix(state, "paths with blanks, tabs, line ends around");
  RunOver(state, kUntrimmed, [](const std::string& s) { return TrimBlanks(s).size(); });
}
void BM_TrimBlanks_Baseline_ByHand(benchmark::State& state) {
  RunOver(state, kUntrimmed, [](const std::string& s) { return TrimByHand(s).size(); });
}
}  // namespace

BENCHMARK(BM_TrimBlanks);
BENCHMARK(BM_TrimBlanks_Baseline_ByHand);
BENCHMARK_MAIN();
