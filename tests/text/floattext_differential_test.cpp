// The float texts against the way they were first made: the C library's long-double printf,
// called once to count the integer digits and once more for the text. The texts must stay byte
// for byte as they were, so the faster code is compared with that on a million generated
// values per run: random bit patterns over the fixed range and past both its ends, decimal
// fractions, exact halves at the rounding digit, powers of ten and their neighbours. The values
// come from the tests' fixed seeds, or from PK_TEST_SEED (tests/common/testseed.h).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "tests/common/testseed.h"
#include "text/floattext.h"

using namespace winutil;
using winutil::test::TestSeed;

namespace {

int FormatInto(char* buf, size_t size, const char* fmt, va_list ap) {
#ifdef __MINGW32__
  return __mingw_vsnprintf(buf, size, fmt, ap);
#else
  return vsnprintf(buf, size, fmt, ap);
#endif
}

std::string Printf(const char* fmt, ...) {
  char small[200];
  va_list ap;
  va_start(ap, fmt);
  int n = FormatInto(small, sizeof small, fmt, ap);
  va_end(ap);
  std::string s;
  if (n >= 0 && static_cast<size_t>(n) < sizeof small) {
    s.assign(small, static_cast<size_t>(n));
  } else if (n > 0) {
    s.resize(static_cast<size_t>(n) + 1);
    va_start(ap, fmt);
    FormatInto(s.data(), s.size(), fmt, ap);
    va_end(ap);
    s.resize(static_cast<size_t>(n));
  }
  for (char& c : s)
    if (c == ',') c = '.';
  return s;
}

std::string ReferenceFixed(long double x) {
  const std::string whole = Printf("%30.0Lf", std::fabs(x));
  int n = 0;
  size_t i = whole.find_first_not_of(' ');
  if (i != std::string::npos) {
    while (i < whole.size() && whole[i] == '0') ++i;
    for (; i < whole.size(); ++i)
      if (whole[i] >= '0' && whole[i] <= '9') ++n;
  }
  std::string s = Printf("%55.*Lf", n < 14 ? 14 - n : 0, x);
  s.erase(0, s.find_first_not_of(' '));
  if (s.find('.') != std::string::npos) {
    const size_t end = s.find_last_not_of("0 ");
    s.resize(end == std::string::npos ? 0 : end + 1);
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  return s;
}

std::string ReferenceSci(long double x) {
  if (std::isnan(x)) return "NAN";
  if (std::isinf(x)) return x < 0 ? "-INF" : "INF";
  const std::string s = Printf("%.17LE", x);
  const size_t e = s.find('E');
  if (e == std::string::npos || e + 2 > s.size()) return s;
  std::string digits = s.substr(e + 2);
  if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
  return s.substr(0, e + 2) + digits;
}

std::string ReferenceFloatToText(long double x) {
  if (!(x < 0) && !(x > 0)) return "0";
  if ((x >= 1e-5L && x < 1e15L) || (x > -1e15L && x <= -1e-5L)) return ReferenceFixed(x);
  return ReferenceSci(x);
}

// An 80-bit value from its parts: the 64-bit mantissa, the biased exponent and the sign.
long double FromBits(uint64_t mantissa, int exponent, bool negative) {
  long double x = 0;
  unsigned char bytes[sizeof(long double)] = {};
  std::memcpy(bytes, &mantissa, 8);
  const unsigned top = static_cast<unsigned>(exponent) | (negative ? 0x8000u : 0u);
  bytes[8] = static_cast<unsigned char>(top);
  bytes[9] = static_cast<unsigned char>(top >> 8);
  std::memcpy(&x, bytes, sizeof bytes);
  return x;
}

long double Generated(std::mt19937_64& rng) {
  const uint64_t r = rng();
  const bool negative = r & 1;
  long double x;
  switch ((r >> 1) % 6) {
    case 0:  // any bits, over the fixed range and a little past both ends
    case 1:
      x = FromBits(rng() | (uint64_t{1} << 63), 16383 - 20 + static_cast<int>((r >> 8) % 74), negative);
      break;
    case 2: {  // a decimal fraction: k / 10^j
      const long double k = static_cast<long double>(rng() % 100000000000000000ull >> ((r >> 8) % 56));
      x = k / std::pow(10.0L, static_cast<long double>((r >> 16) % 20));
      break;
    }
    case 3: {  // an exact binary fraction, often a half at the rounding digit: k / 2^j
      const long double k = static_cast<long double>(rng() >> (8 + (r >> 8) % 56));
      x = std::ldexp(k, -static_cast<int>((r >> 16) % 64));
      break;
    }
    case 4: {  // powers of ten, their halves and their neighbours
      const long double p = std::pow(10.0L, static_cast<long double>(static_cast<int>((r >> 8) % 24) - 6));
      const int step = static_cast<int>((r >> 16) % 7) - 3;
      x = (r >> 24) & 1 ? p - 0.5L : p;
      for (int i = 0; i < std::abs(step); ++i) x = std::nextafter(x, step < 0 ? 0.0L : 1e30L);
      break;
    }
    default:  // a double, as most values arrive
      x = static_cast<long double>(std::ldexp(static_cast<double>(rng() >> 11), static_cast<int>((r >> 8) % 120) - 90));
      break;
  }
  return negative ? -x : x;
}

TEST(FloatTextDifferential, SameTextsAsThePrintfForm) {
  const TestSeed seed(20240611);
  std::mt19937_64 rng(seed.value());
  int failures = 0;
  for (int i = 0; i < 1000000 && failures < 10; ++i) {
    const long double x = Generated(rng);
    const std::string got = FloatToText(x), want = ReferenceFloatToText(x);
    if (got != want) {
      ++failures;
      ADD_FAILURE() << Printf("%.21Lg", x) << ": " << got << " instead of " << want;
    }
  }
}

TEST(FloatTextDifferential, FixedAndExponentFormsOverTheWholeRange) {
  const TestSeed seed(977);
  std::mt19937_64 rng(seed.value());
  int failures = 0;
  for (int i = 0; i < 200000 && failures < 10; ++i) {
    const uint64_t r = rng();
    // Exponents from the denormals to past 2^64, and a few anywhere (infinities and NaNs too).
    const int exponent = r % 128 ? static_cast<int>(16383 - 80 + (r >> 8) % 160) : static_cast<int>((r >> 8) % 0x8000);
    // The integer bit is clear in a sixteenth (unnormals), and always with exponent 0: set
    // there it makes a pseudo-denormal, which no arithmetic produces and which C runtimes read
    // differently (the processor counts the bit, glibc's printf drops it).
    const bool integerBit = exponent != 0 && r % 16 != 0;
    const uint64_t fraction = rng() & ~(uint64_t{1} << 63);
    const long double x = FromBits(fraction | (integerBit ? uint64_t{1} << 63 : 0), exponent, (r >> 40) & 1);
    for (const auto& [got, want] : {std::pair{FloatToTextFixed(x), ReferenceFixed(x)},
                                    std::pair{FloatToTextSci(x), ReferenceSci(x)}}) {
      if (got != want) {
        ++failures;
        ADD_FAILURE() << Printf("%.21Lg", x) << ": " << got << " instead of " << want;
      }
    }
  }
  // A pseudo-denormal reads as the processor reads it: the value it has in arithmetic.
  volatile long double one = 1;
  for (const uint64_t mantissa : {0x8000000000000000ull, 0xBF00000000001234ull, 0xFFFFFFFFFFFFFFFFull}) {
    const long double x = FromBits(mantissa, 0, mantissa & 1);
    EXPECT_EQ(FloatToTextSci(x), FloatToTextSci(x * one)) << std::hex << mantissa;
  }
  for (const long double x : {0.0L, -0.0L, 1e-30L, -1e-30L, 18446744073709551615.0L, 18446744073709551616.0L, 0.5L,
                              1.5L, 2.5L, -0.5L, 999999999999999.5L, 99999999999999.5L})
    EXPECT_EQ(FloatToTextFixed(x), ReferenceFixed(x)) << Printf("%.21Lg", x);
}

}  // namespace
