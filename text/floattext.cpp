#include "text/floattext.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <vector>

#if defined(__i386__) || defined(__x86_64__)
#define PK_HAVE_X87 1
#endif

uint16_t ReadFpuControlWord() {
#ifdef PK_HAVE_X87
  uint16_t cw;
  __asm__ __volatile__("fnstcw %0" : "=m"(cw));
  return cw;
#else
  return 0;
#endif
}

void WriteFpuControlWord(uint16_t cw) {
#ifdef PK_HAVE_X87
  __asm__ __volatile__("fldcw %0" : : "m"(cw));
#else
  (void)cw;
#endif
}

FullPrecisionGuard::FullPrecisionGuard() {
#ifdef PK_HAVE_X87
  saved_ = ReadFpuControlWord();
  if ((saved_ & kFpuPrecisionMask) != kFpuPrecision64) {
    WriteFpuControlWord(static_cast<uint16_t>(saved_ | kFpuPrecision64));
    changed_ = true;
  }
#endif
}

FullPrecisionGuard::~FullPrecisionGuard() {
  if (changed_) WriteFpuControlWord(saved_);
}

namespace {

// The C library writes the decimal point of the current C locale; these texts always use ".".
std::string PointAsDecimal(std::string s) {
  for (char& c : s)
    if (c == ',') c = '.';
  return s;
}

// printf of a long double. The mingw C runtime's own printf has no 80-bit long double, so the
// mingw implementation is called there by name.
std::string FormatLD(const char* fmt, ...) {
  char small[128];
  va_list ap;
  va_start(ap, fmt);
#ifdef __MINGW32__
  int n = __mingw_vsnprintf(small, sizeof small, fmt, ap);
#else
  int n = vsnprintf(small, sizeof small, fmt, ap);
#endif
  va_end(ap);
  if (n < 0) return std::string();
  if (static_cast<size_t>(n) < sizeof small) return PointAsDecimal(std::string(small, n));
  std::vector<char> big(static_cast<size_t>(n) + 1);
  va_start(ap, fmt);
#ifdef __MINGW32__
  __mingw_vsnprintf(big.data(), big.size(), fmt, ap);
#else
  vsnprintf(big.data(), big.size(), fmt, ap);
#endif
  va_end(ap);
  return PointAsDecimal(std::string(big.data(), n));
}

std::string DropLeadingBlanks(std::string s) {
  size_t i = s.find_first_not_of(' ');
  return i == std::string::npos ? std::string() : s.substr(i);
}

int32_t RoundHalfAwayAtFullPrecision(long double x) {
  if (std::isnan(x)) return 0;
  if (x >= 2147483647.0L) return std::numeric_limits<int32_t>::max();
  if (x <= -2147483648.0L) return std::numeric_limits<int32_t>::min();
  const long double t = std::trunc(x);
  const int32_t ti = static_cast<int32_t>(t);
  if (x >= 0) return x >= t + 0.5L && ti < std::numeric_limits<int32_t>::max() ? ti + 1 : ti;
  return x <= t - 0.5L && ti > std::numeric_limits<int32_t>::min() ? ti - 1 : ti;
}

std::string FixedAtFullPrecision(long double x) {
  // Digits of the integer part, leading zeros not counted: 0 when |x| rounds to 0.
  const std::string whole = FormatLD("%30.0Lf", std::fabs(x));
  int n = 0;
  size_t i = whole.find_first_not_of(' ');
  if (i != std::string::npos) {
    while (i < whole.size() && whole[i] == '0') ++i;
    for (; i < whole.size(); ++i)
      if (whole[i] >= '0' && whole[i] <= '9') ++n;
  }
  const int decimals = n < 14 ? 14 - n : 0;
  std::string s = DropLeadingBlanks(FormatLD("%55.*Lf", decimals, x));
  // Only a fraction loses its trailing zeros; an integer keeps them (100 stays 100).
  if (s.find('.') != std::string::npos) {
    size_t end = s.find_last_not_of("0 ");
    s.resize(end == std::string::npos ? 0 : end + 1);
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  return s;
}

std::string SciAtFullPrecision(long double x) {
  if (std::isnan(x)) return "NAN";
  if (std::isinf(x)) return x < 0 ? "-INF" : "INF";
  // 1 + 17 digits: what the 64-bit mantissa carries.
  const std::string s = FormatLD("%.17LE", x);
  const size_t e = s.find('E');
  if (e == std::string::npos || e + 2 > s.size()) return s;
  std::string digits = s.substr(e + 2);
  if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
  return s.substr(0, e + 2) + digits;
}

}  // namespace

int32_t RoundHalfAway(long double x) {
  FullPrecisionGuard guard;
  return RoundHalfAwayAtFullPrecision(x);
}

std::string FloatToText(long double x) {
  FullPrecisionGuard guard;
  // A NaN compares unordered and so falls through to "0", as zero does.
  if (!(x < 0) && !(x > 0)) return "0";
  if ((x >= 1e-5L && x < 1e15L) || (x > -1e15L && x <= -1e-5L)) return FixedAtFullPrecision(x);
  return SciAtFullPrecision(x);
}

std::string FloatToTextFixed(long double x) {
  FullPrecisionGuard guard;
  return FixedAtFullPrecision(x);
}

std::string FloatToTextSci(long double x) {
  FullPrecisionGuard guard;
  return SciAtFullPrecision(x);
}

std::string FloatToDefaultSci(long double x) {
  FullPrecisionGuard guard;
  return SciAtFullPrecision(x);
}

std::string CurrencyToDefaultSci(CurrencyUnits c) {
  FullPrecisionGuard guard;
  return SciAtFullPrecision(static_cast<long double>(c) / 10000.0L);
}

std::string CurrencyToText(CurrencyUnits c) {
  FullPrecisionGuard guard;
  const long double v = static_cast<long double>(c) / 10000.0L;
  // The integer part with its sign, as the fixed form writes it: -0 for -1 < v < 0.
  std::string whole = DropLeadingBlanks(FormatLD("%25.5Lf", v));
  const size_t point = whole.rfind('.');
  if (point != std::string::npos) whole.resize(point);
  int32_t f = RoundHalfAwayAtFullPrecision((v - std::trunc(v)) * 10000.0L);
  if (f < 0) f = -f;
  if (f >= 10000) f -= 10000;
  std::string digits = {static_cast<char>('0' + f / 1000), static_cast<char>('0' + f / 100 % 10),
                        static_cast<char>('0' + f / 10 % 10), static_cast<char>('0' + f % 10)};
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  return digits.empty() ? whole : whole + "." + digits;
}
