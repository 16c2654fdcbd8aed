#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/common/testseed.h"
#include "text/floattext.h"

using namespace winutil;
using winutil::test::TestSeed;

namespace {

struct FloatCase {
  long double value;
  const char* text;
};

TEST(FloatToText, FixedAndExponentForms) {
  const FloatCase cases[] = {
      {0.0L, "0"},
      {-0.0L, "0"},
      {123.456L, "123.456"},
      {0.001234L, "0.001234"},
      {2.5e14L, "250000000000000"},
      {1.0L, "1"},
      {-7.25L, "-7.25"},
      {100.0L, "100"},                     // an integer keeps its zeros
      {1.0L / 3.0L, "0.33333333333333"},   // integer part rounds to 0: 14 decimals
      {2.0L / 3.0L, "0.6666666666667"},    // integer part rounds to 1: 13 decimals
      {-2.0L / 3.0L, "-0.6666666666667"},
      {1e-5L, "0.00001"},                  // the lower bound takes the fixed form
      {-1e-5L, "-0.00001"},
      {999999999999999.0L, "999999999999999"},
      {1e15L, "1.00000000000000000E+0015"},  // the upper bound takes the exponent form
      {-1e15L, "-1.00000000000000000E+0015"},
      {1e-6L, "1.00000000000000000E-0006"},
      {12345678.9L, "12345678.9"},
      {0.5L, "0.5"},
  };
  for (const auto& c : cases) EXPECT_EQ(FloatToText(c.value), c.text) << static_cast<double>(c.value);
}

// NaN is neither below nor above zero, so FloatToText gives "0" for it, while FloatToTextSci
// writes "NAN".
TEST(FloatToText, UnorderedReadsAsZero) {
  EXPECT_EQ(FloatToText(std::numeric_limits<long double>::quiet_NaN()), "0");
  EXPECT_EQ(FloatToText(std::numeric_limits<long double>::infinity()), "INF");
  EXPECT_EQ(FloatToText(-std::numeric_limits<long double>::infinity()), "-INF");
}

TEST(FloatToTextFixed, LargeValuesHaveNoDecimals) {
  // Eighteen integer digits use up the precision, so no decimals follow. At the small end 14
  // decimals remain: 6e-15 rounds up to one unit of the last place, 1e-20 rounds to nothing.
  EXPECT_EQ(FloatToTextFixed(123456789012345678.0L), "123456789012345678");
  EXPECT_EQ(FloatToTextFixed(1e-20L), "0");
  EXPECT_EQ(FloatToTextFixed(0.000000000000006L), "0.00000000000001");
}

TEST(FloatToTextSci, EighteenDigitsAndFourDigitExponent) {
  const FloatCase cases[] = {
      {12345.6789012345678L, "1.23456789012345678E+0004"},
      {-1.5L, "-1.50000000000000000E+0000"},
      {0.0L, "0.00000000000000000E+0000"},
      {1e-300L, "1.00000000000000000E-0300"},
      {1.5e4000L, "1.50000000000000000E+4000"},
      {std::numeric_limits<long double>::quiet_NaN(), "NAN"},
  };
  for (const auto& c : cases) EXPECT_EQ(FloatToTextSci(c.value), c.text);
  EXPECT_EQ(FloatToDefaultSci(2.5L), "2.50000000000000000E+0000");
}

// The exponent form against the C library's "%.17LE" of the same value (its exponent widened
// to four digits), which works on the exact value: random 80-bit patterns over the whole
// exponent range with denormals among them, values at and beside the powers of ten, and
// values whose eighteenth digit is followed by an exact half (ties).
TEST(FloatToTextSci, MatchesTheCLibrary) {
  const auto reference = [](long double x) {
    char buf[64];
#ifdef __MINGW32__
    int n = __mingw_snprintf(buf, sizeof buf, "%.17LE", x);
#else
    int n = std::snprintf(buf, sizeof buf, "%.17LE", x);
#endif
    std::string t(buf, static_cast<size_t>(n));
    const size_t e = t.find('E');
    while (t.size() - e - 2 < 4) t.insert(e + 2, "0");
    return t;
  };
  const auto extended = [](bool negative, unsigned exponent, uint64_t mantissa) {
    unsigned char bytes[sizeof(long double)] = {};
    std::memcpy(bytes, &mantissa, 8);
    const unsigned top = (negative ? 0x8000u : 0u) | exponent;
    bytes[8] = static_cast<unsigned char>(top);
    bytes[9] = static_cast<unsigned char>(top >> 8);
    long double x;
    std::memcpy(&x, bytes, sizeof x);
    return x;
  };
  std::vector<long double> values;
  const TestSeed seed(20261225);
  std::mt19937_64 rng(seed.value());
  for (int i = 0; i < 100000; ++i) {
    const unsigned exponent = static_cast<unsigned>(rng() % 0x7FFF);
    uint64_t m = rng() >> (i % 5 == 0 ? rng() % 64 : 0);
    // The integer bit follows the exponent: set, a normal value; clear with exponent 0, a
    // denormal (set there, a pseudo-denormal, which C runtimes read differently).
    if (exponent != 0)
      m |= uint64_t{1} << 63;
    else
      m &= ~(uint64_t{1} << 63);
    if (m == 0) m = 1;
    values.push_back(extended(rng() & 1, exponent, m));
  }
  for (int k = -4950; k <= 4932; k += 7) {
    const long double p = std::pow(10.0L, static_cast<long double>(k));
    for (const long double x : {p, std::nextafter(p, 0.0L), std::nextafter(p, HUGE_VALL)}) values.push_back(x);
  }
  for (uint64_t d = 100000000000000000ull; d < 100000000000000000ull + 200; ++d) {
    values.push_back(static_cast<long double>(d * 10 + 5));  // 19 digits: a tie at the eighteenth
    values.push_back(static_cast<long double>(d) * 10.0L + 5.0L + 0.5L);
    values.push_back(static_cast<long double>(d * 10 + 5) * 1024.0L);
  }
  values.push_back(extended(false, 0, 1));      // the smallest denormal
  values.push_back(extended(true, 0x7FFE, ~uint64_t{0}));  // the largest finite magnitude
  for (const long double x : values) ASSERT_EQ(FloatToTextSci(x), reference(x)) << static_cast<double>(x);
}

// A unit is a ten-thousandth: 125000 is 12.5000, and the trailing zeros go. The int64_t minimum is
// in the table because its magnitude does not fit int64_t, so a plain negation would overflow.
TEST(CurrencyToText, FourDecimalsAtMost) {
  const struct {
    CurrencyUnits units;
    const char* text;
  } cases[] = {
      {125000, "12.5"},
      {30000, "3"},
      {-5000, "-0.5"},
      {12345678, "1234.5678"},
      {1, "0.0001"},
      {-1, "-0.0001"},
      {-10000, "-1"},
      {5000, "0.5"},
      {101000, "10.1"},
      {0, "0"},
      {std::numeric_limits<int64_t>::max(), "922337203685477.5807"},
      {std::numeric_limits<int64_t>::min(), "-922337203685477.5808"},
  };
  for (const auto& c : cases) EXPECT_EQ(CurrencyToText(c.units), c.text) << c.units;
  EXPECT_EQ(CurrencyToDefaultSci(125000), "1.25000000000000000E+0001");
}

// Results outside int32_t stop at its limits, as 1e12 does, and NaN gives 0.
TEST(RoundHalfAway, HalvesGoAwayFromZero) {
  const struct {
    long double value;
    int32_t rounded;
  } cases[] = {
      {0.49999L, 0}, {0.5L, 1}, {-1.5L, -2}, {2.5L, 3}, {-2.5L, -3}, {-0.49999L, 0},
      {1.4999999L, 1}, {-7.0L, -7}, {2147483646.5L, 2147483647}, {-2147483647.5L, -2147483647 - 1},
      {1e12L, 2147483647}, {-1e12L, -2147483647 - 1},
      {std::numeric_limits<long double>::quiet_NaN(), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(RoundHalfAway(c.value), c.rounded) << static_cast<double>(c.value);
}

// A process whose C locale writes "," as decimal point still gets ".".
TEST(FloatToText, PointWhateverTheCLocale) {
  // Copied into a string because a later setlocale may overwrite the buffer this pointer refers
  // to.
  const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
  const char* comma = nullptr;
  for (const char* name : {"ru_RU.UTF-8", "ru_RU.utf8", "Russian_Russia.1251", "Russian"}) {
    if (std::setlocale(LC_NUMERIC, name) && *std::localeconv()->decimal_point == ',') {
      comma = name;
      break;
    }
  }
  // The loop may have switched to a locale without a decimal comma, so the old one is put back
  // before skipping too.
  if (!comma) {
    std::setlocale(LC_NUMERIC, saved.c_str());
    GTEST_SKIP() << "no C locale with a decimal comma";
  }
  // All three texts are made under the comma locale and compared only after the process-wide
  // setting is back.
  const std::string fixed = FloatToText(-7.25L), sci = FloatToText(1e20L), cur = CurrencyToText(125000);
  std::setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_EQ(fixed, "-7.25") << comma;
  EXPECT_EQ(sci, "1.00000000000000000E+0020") << comma;
  EXPECT_EQ(cur, "12.5") << comma;
}

#if defined(__i386__) || defined(__x86_64__)
// The caller runs at single precision (24-bit mantissa), as some hosts set the x87 unit.
class ReducedPrecision : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = ReadFpuControlWord();
    // A zero precision field means a 24-bit mantissa on the x87.
    reduced_ = static_cast<uint16_t>(saved_ & ~kFpuPrecisionMask);
    WriteFpuControlWord(reduced_);
  }
  // Runs after a failed test body too, so the reduced precision does not reach later tests.
  void TearDown() override { WriteFpuControlWord(saved_); }
  uint16_t saved_ = 0;
  uint16_t reduced_ = 0;
};

TEST_F(ReducedPrecision, SameTextAndCallerSettingKept) {
  // Values chosen so that 24-bit arithmetic inside would change the result.
  EXPECT_EQ(RoundHalfAway(16777216.25L), 16777216);
  EXPECT_EQ(ReadFpuControlWord(), reduced_);
  EXPECT_EQ(CurrencyToText(12345678), "1234.5678");
  // 987654321012345 needs 50 bits; a 24-bit step would lose its low digits.
  EXPECT_EQ(CurrencyToText(987654321012345), "98765432101.2345");
  EXPECT_EQ(ReadFpuControlWord(), reduced_);
  EXPECT_EQ(FloatToText(16777217.125L), "16777217.125");
  EXPECT_EQ(FloatToTextSci(12345.6789012345678L), "1.23456789012345678E+0004");
  EXPECT_EQ(CurrencyToDefaultSci(12345678), "1.23456780000000000E+0003");
  EXPECT_EQ(ReadFpuControlWord(), reduced_);
}

TEST_F(ReducedPrecision, GuardRestoresOnException) {
  try {
    FullPrecisionGuard guard;
    EXPECT_EQ(ReadFpuControlWord() & kFpuPrecisionMask, kFpuPrecision64);
    // Unwinding destroys the guard before the handler is entered, so the check below sees what its
    // destructor left.
    throw std::runtime_error("leaving");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(ReadFpuControlWord(), reduced_);
}
#endif

}  // namespace
