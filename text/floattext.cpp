#include "text/floattext.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

namespace winutil {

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

// The fixed form as the C library's "%.0Lf" and "%.*Lf" write it (the exact binary value
// rounded to nearest, ties to even), computed from the bits of the 80-bit value: x = m / 2^s
// with the 64-bit mantissa m, so x * 10^d rounded is (m * 10^d) / 2^s rounded, a 128-bit
// product and a shift. Covers every finite value below 2^64 in magnitude; others go through
// the C library.
struct Product128 {
  uint64_t hi, lo;
};

Product128 Multiply64(uint64_t a, uint64_t b) {
#ifdef __SIZEOF_INT128__
  const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
  return {static_cast<uint64_t>(p >> 64), static_cast<uint64_t>(p)};
#else
  const uint64_t a0 = static_cast<uint32_t>(a), a1 = a >> 32, b0 = static_cast<uint32_t>(b), b1 = b >> 32;
  const uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  const uint64_t mid = (p00 >> 32) + static_cast<uint32_t>(p01) + static_cast<uint32_t>(p10);
  return {p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32), (mid << 32) | static_cast<uint32_t>(p00)};
#endif
}

// p / 2^s rounded to nearest, ties to even; p < 2^111, and the result fits 64 bits.
uint64_t ShiftRounded(Product128 p, int s) {
  if (s == 0) return p.lo;
  if (s >= 112) return 0;  // below a half
  uint64_t q, rhi, rlo, halfHi, halfLo;
  if (s < 64) {
    q = (p.lo >> s) | (s ? p.hi << (64 - s) : 0);
    rhi = 0;
    rlo = p.lo & ((uint64_t{1} << s) - 1);
    halfHi = 0;
    halfLo = uint64_t{1} << (s - 1);
  } else if (s == 64) {
    q = p.hi;
    rhi = 0;
    rlo = p.lo;
    halfHi = 0;
    halfLo = uint64_t{1} << 63;
  } else {
    q = p.hi >> (s - 64);
    rhi = p.hi & ((uint64_t{1} << (s - 64)) - 1);
    rlo = p.lo;
    halfHi = uint64_t{1} << (s - 65);
    halfLo = 0;
  }
  const bool above = rhi > halfHi || (rhi == halfHi && rlo > halfLo);
  const bool half = rhi == halfHi && rlo == halfLo;
  return q + ((above || (half && (q & 1))) ? 1 : 0);
}

constexpr uint64_t kPow10[15] = {1,           10,           100,           1000,           10000,
                                 100000,      1000000,      10000000,      100000000,      1000000000,
                                 10000000000, 100000000000, 1000000000000, 10000000000000, 100000000000000};

// Decimal digits of v written backwards from end; returns the start. 32-bit steps where the
// value allows (64-bit division is a library call on i686).
char* DecimalDigits(uint64_t v, char* end) {
  char* p = end;
  while (v > 0xFFFFFFFFu) {
    uint32_t low = static_cast<uint32_t>(v % 100000000u);
    v /= 100000000u;
    for (int i = 0; i < 8; ++i) {
      *--p = static_cast<char>('0' + low % 10);
      low /= 10;
    }
  }
  uint32_t w = static_cast<uint32_t>(v);
  do {
    *--p = static_cast<char>('0' + w % 10);
    w /= 10;
  } while (w);
  return p;
}

// The fixed text into buf (room for 40 characters); its length, or 0 when x is outside the
// range covered here.
size_t FixedFromBits(long double x, char* buf) {
  if constexpr (std::numeric_limits<long double>::digits != 64) {
    return 0;
  } else {
    unsigned char bytes[sizeof(long double)];
    std::memcpy(bytes, &x, sizeof bytes);
    uint64_t m;
    std::memcpy(&m, bytes, 8);
    const unsigned top = bytes[8] | (unsigned{bytes[9]} << 8);
    const bool negative = top & 0x8000;
    const int e = static_cast<int>(top & 0x7FFF);
    if (e == 0x7FFF) return 0;                              // infinities and NaNs
    if (e != 0 && !(m >> 63)) return 0;                     // unnormal encodings
    const int s = 16383 + 63 - (e == 0 ? 1 : e);           // x = m / 2^s
    if (s < 0) return 0;                                    // 2^64 and beyond
    // Digits of the integer part once rounded; fourteen significant digits from there.
    int n = 0;
    for (uint64_t whole = ShiftRounded({0, m}, s); whole; whole /= 10) ++n;
    const int decimals = n < 14 ? 14 - n : 0;
    const uint64_t q = decimals ? ShiftRounded(Multiply64(m, kPow10[decimals]), s) : ShiftRounded({0, m}, s);
    char digits[24];
    char* const dend = digits + sizeof digits;
    const char* d = DecimalDigits(q, dend);
    const int count = static_cast<int>(dend - d);
    char* out = buf;
    if (negative) *out++ = '-';
    if (decimals == 0) {
      std::memcpy(out, d, static_cast<size_t>(count));
      return static_cast<size_t>(out + count - buf);
    }
    // The fraction is the last `decimals` digits of q, with zeros in front when q is shorter;
    // it loses its trailing zeros, and the point goes with them when nothing is left.
    const char* fraction = d;
    int fractionLength = count, leadingZeros = decimals - count;
    if (count > decimals) {
      std::memcpy(out, d, static_cast<size_t>(count - decimals));
      out += count - decimals;
      fraction = d + (count - decimals);
      fractionLength = decimals;
      leadingZeros = 0;
    } else {
      *out++ = '0';
    }
    while (fractionLength > 0 && fraction[fractionLength - 1] == '0') --fractionLength;
    if (fractionLength == 0) return static_cast<size_t>(out - buf);
    *out++ = '.';
    std::memset(out, '0', static_cast<size_t>(leadingZeros));
    out += leadingZeros;
    std::memcpy(out, fraction, static_cast<size_t>(fractionLength));
    return static_cast<size_t>(out + fractionLength - buf);
  }
}

std::string FixedAtFullPrecision(long double x) {
  char buf[48];
  if (const size_t n = FixedFromBits(x, buf)) return std::string(buf, n);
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
  // 1 + 17 digits: what the 64-bit mantissa carries; the exponent widened to four digits in
  // place, so that the text is made once.
  char buf[64];
#ifdef __MINGW32__
  int n = __mingw_snprintf(buf, sizeof buf - 4, "%.17LE", x);
#else
  int n = std::snprintf(buf, sizeof buf - 4, "%.17LE", x);
#endif
  if (n < 0 || n >= static_cast<int>(sizeof buf) - 4) return std::string();
  for (int i = 0; i < n; ++i)
    if (buf[i] == ',') buf[i] = '.';
  const char* e = static_cast<const char*>(std::memchr(buf, 'E', static_cast<size_t>(n)));
  if (!e || e + 2 > buf + n) return std::string(buf, static_cast<size_t>(n));
  const int at = static_cast<int>(e - buf) + 2, digits = n - at;
  if (digits < 4) {
    std::memmove(buf + at + (4 - digits), buf + at, static_cast<size_t>(digits));
    std::memset(buf + at, '0', static_cast<size_t>(4 - digits));
    n = at + 4;
  }
  return std::string(buf, static_cast<size_t>(n));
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

}  // namespace winutil
