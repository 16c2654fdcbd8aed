#include "text/floattext.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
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

// The exponent form from the bits of the 80-bit value: its 18 significant digits are the
// value times 10^(17 - k) rounded to an integer, k its decimal exponent. The power of ten is
// the product of two entries of the tables below, good to 2^-125 of its value, so the scaled
// value's fraction is known to far better than the rounding needs; only when the fraction lies
// too near a half for that to decide (a tie of the exact value among them) is the text left to
// the C library, which works on the exact value.
struct Pow10Entry {
  uint64_t hi, lo;
  int exp;
};

// 10^(64 a) for a = -78..78: the 128-bit mantissa (rounded down, top bit set) and the
// power of two it is scaled by, 10^(64 a) ~ (hi * 2^64 + lo) * 2^exp.
constexpr int kPow10BigMin = -78;
constexpr Pow10Entry kPow10Big[] = {
    {0xF4B6ACD4DF2955B1ULL, 0xF27331DA557787ECULL, -16711},
    {0xB9E5428330737362ULL, 0xBDDB2DFDE3F8A6E3ULL, -16498},
    {0x8D36F6971766349CULL, 0xAC63454249B771C8ULL, -16285},
    {0xD68BD3C92066A797ULL, 0x326CB526B3747638ULL, -16073},
    {0xA2FAA242A3BD093CULL, 0xC62364C260A887E2ULL, -15860},
    {0xF79CD0BC0A9865E1ULL, 0xA6246CC005E1B086ULL, -15648},
    {0xBC1905F3E898CCA2ULL, 0x41A8BCD577F7A7D8ULL, -15435},
    {0x8EE3393B07698E29ULL, 0x62648D93CDF05BA2ULL, -15222},
    {0xD9167AB0C1965798ULL, 0xA8EDFFDCCFE4DB4BULL, -15010},
    {0xA4E8E60BEEC08B8FULL, 0xD49596808F0F2914ULL, -14797},
    {0xFA8BBF517F29408AULL, 0x31C0368CCB2C5757ULL, -14585},
    {0xBE53771CC8F1B8BBULL, 0x6C682809BA47FF0EULL, -14372},
    {0x90948EA6C52E5802ULL, 0xD6960685C12CD7C1ULL, -14159},
    {0xDBA8D6D20F6B5894ULL, 0xF0FC278B7F968212ULL, -13947},
    {0xA6DD04C8D2CE9FDEULL, 0x2DE38123A1C3CFFCULL, -13734},
    {0xFD83933EDA772C0BULL, 0x5052E9289F0F2333ULL, -13522},
    {0xC094AA3EDDB202E4ULL, 0x1A096FC7358788C3ULL, -13309},
    {0x924B063D1CEB45B3ULL, 0x1436A2DAD831490DULL, -13096},
    {0xDE42FF8D37CAD87FULL, 0x1463EF488D5226CBULL, -12884},
    {0xA8D7103B2A9FDDBFULL, 0x2409AC6534C33030ULL, -12671},
    {0x804233BF4B0B191CULL, 0x752CD52FAFAF4AF1ULL, -12458},
    {0xC2DCB3D89FB0F90EULL, 0x75AF8412A0D013FCULL, -12246},
    {0x9406AF8F83FD6265ULL, 0x4B4DE34E0EBC3E06ULL, -12033},
    {0xE0E50C894CC21DFDULL, 0x81884DD8CB5EB34AULL, -11821},
    {0xAAD71A5AAB16DC6CULL, 0x5086FDECF2F641C6ULL, -11608},
    {0x81C72BAE7E65DAD8ULL, 0x5E580222F2F811AEULL, -11395},
    {0xC52BA8A6AEB15D92ULL, 0x9E98CB984F0D3050ULL, -11183},
    {0x95C79A5EA669FE86ULL, 0x3615915D6DF7666FULL, -10970},
    {0xE38F15B51B8440F7ULL, 0x31EA85E808DEBA7FULL, -10758},
    {0xACDD3555869159D1ULL, 0xEC41C1793D69D0D1ULL, -10545},
    {0x8350BF3C91575A87ULL, 0xE79E236BF8BF47A8ULL, -10332},
    {0xC7819DA48DDE4790ULL, 0x4E6570CD8536B61FULL, -10120},
    {0x978DD69AF60DC360ULL, 0xE1E20CFD1289138CULL, -9907},
    {0xE641334805F3E36FULL, 0xDB67CF7BBBAC365AULL, -9695},
    {0xAEE973911228ABCAULL, 0xE3187C34500D9AB3ULL, -9482},
    {0x84DEFC62F01C45B0ULL, 0x67AC7C1D9CCD8266ULL, -9269},
    {0xC9DEA80D6283A34CULL, 0x474B3CB1FE1D6A7FULL, -9057},
    {0x995974653B7E0231ULL, 0x212DA7006DC4E43BULL, -8844},
    {0xE8FB7DC2DEC0A404ULL, 0x598EEC7D41754C09ULL, -8632},
    {0xB0FBE7AA6CE75997ULL, 0xF73CBDE9FEBC8FCEULL, -8419},
    {0x8671F14568278BEAULL, 0x138204EA625927F7ULL, -8206},
    {0xCC42DD5CB5091819ULL, 0x1D8106CCF8EE85B4ULL, -7994},
    {0x9B2A840F28A1638FULL, 0xE393A9C032FB0C34ULL, -7781},
    {0xEBBE0DF0C8201AC5ULL, 0x131565BE33DDA91AULL, -7569},
    {0xB314A47728F9CD6CULL, 0x9063016130392DF7ULL, -7356},
    {0x8809AC32A8A8A8EDULL, 0xBAE63E54A2044DDDULL, -7143},
    {0xCEAE534F34362DE4ULL, 0x492512D4F2EAD2CBULL, -6931},
    {0x9D01161BED052BB7ULL, 0x699B5F371124CF4FULL, -6718},
    {0xEE88FCE8152A48DFULL, 0xBFE3C33C58668242ULL, -6506},
    {0xB533BD05F6E01FEDULL, 0x11800AF4BC788512ULL, -6293},
    {0x89A63BA4C497B50EULL, 0x6C83AD1260FF20F4ULL, -6080},
    {0xD1211FE37AC6A148ULL, 0x0FC4EAFEDD191926ULL, -5868},
    {0x9EDD3B40CBF457E6ULL, 0x52FFA3F3ADCDF125ULL, -5655},
    {0xF15C640B2DE17B85ULL, 0x75D9B3727E6E5A47ULL, -5443},
    {0xB759449F52A711B2ULL, 0x68E1EB75340122D4ULL, -5230},
    {0x8B47AE41B64BDA30ULL, 0x1754B16BEBA6AAD6ULL, -5017},
    {0xD39B595AD755EA09ULL, 0x7B5B520AA67D2087ULL, -4805},
    {0xA0BF0465B455E921ULL, 0x6E1F7F1642EBAAC8ULL, -4592},
    {0xF4385D0975EDBABEULL, 0x1F4BF6653CD3B977ULL, -4380},
    {0xB9854EC6332E5955ULL, 0xA7890845B98CDE15ULL, -4167},
    {0x8CEE12DBE4A0D94DULL, 0x1668CD8FAD294D80ULL, -3954},
    {0xD61D163A16A90D2FULL, 0xFF2F89082E46B1AEULL, -3742},
    {0xA2A682A5DA57C0BDULL, 0x87A601586BD3F698ULL, -3529},
    {0xF71D01E03613F568ULL, 0x52E84DE3B97F1642ULL, -3317},
    {0xBBB7EF38BB827F2DULL, 0x6D4AA5B50BB5DC0DULL, -3104},
    {0x8E997872A9B05AC7ULL, 0xE31578D4E269D267ULL, -2891},
    {0xD8A66D4A505DE96BULL, 0x5AE1B25946117390ULL, -2679},
    {0xA493C75052EB8374ULL, 0xD521D9ABBFEB2FEDULL, -2466},
    {0xFA0A6CDB8871347CULL, 0xD04EE5EFC60D3E49ULL, -2254},
    {0xBDF139F0EE5092C6ULL, 0x8904F03C4C1D014AULL, -2041},
    {0x9049EE32DB23D21CULL, 0x7132D332E3F204D4ULL, -1828},
    {0xDB377599B6074244ULL, 0x84C663CEE6B86E7CULL, -1616},
    {0xA686E3E8B11B0857ULL, 0x88DB9FFFD5E6810EULL, -1403},
    {0xFD00B897478238D0ULL, 0x8920B098955522B4ULL, -1191},
    {0xC0314325637A1939ULL, 0xFA911155FEFB5308ULL, -978},
    {0x91FF83775423CC06ULL, 0x7B6306A34627DDCFULL, -765},
    {0xDDD0467C64BCE4A0ULL, 0xAC7CB3F6D05DDBDEULL, -553},
    {0xA87FEA27A539E9A5ULL, 0x3F2398D747B36224ULL, -340},
    {0x8000000000000000ULL, 0x0000000000000000ULL, -127},
    {0xC2781F49FFCFA6D5ULL, 0x3CBF6B71C76B25FBULL, 85},
    {0x93BA47C980E98CDFULL, 0xC66F336C36B10137ULL, 298},
    {0xE070F78D3927556AULL, 0x85BBE253F47B1417ULL, 510},
    {0xAA7EEBFB9DF9DE8DULL, 0xDDBB901B98FEEAB7ULL, 723},
    {0x81842F29F2CCE375ULL, 0xE6A1158300D46640ULL, 936},
    {0xC4C5E310AEF8AA17ULL, 0x1027FFF56784F444ULL, 1148},
    {0x957A4AE1EBF7F3D3ULL, 0xA7EA9C8838CE9437ULL, 1361},
    {0xE319A0AEA60E91C6ULL, 0xCC655C54BC5058F8ULL, 1573},
    {0xAC83FB896B6795FCULL, 0xC6EBCEFF061B64C5ULL, 1786},
    {0x830CF791E54A9D1CULL, 0x96E4AC8AE2F0A61DULL, 1999},
    {0xC71AA36A1F8F01CBULL, 0x9DAD43F230E1226EULL, 2211},
    {0x973F9CA8CD00A68CULL, 0x6C8D3FCA02CA6DE6ULL, 2424},
    {0xE5CA5A0B8D737F0EULL, 0x23114665ACC60D3BULL, 2636},
    {0xAE8F2B2CE3D5DBE9ULL, 0x870A8D87239D8F35ULL, 2849},
    {0x849A672A0D2ECFD1ULL, 0xC832A5685E79350CULL, 3062},
    {0xC976758681750C17ULL, 0x650D3D28F18B50CEULL, 3274},
    {0x990A4D36997A9834ULL, 0x1EAC5B7D1142D87CULL, 3487},
    {0xE8833C181C3BBFE0ULL, 0xDC18D6CE622438A3ULL, 3699},
    {0xB0A08D798ABCE436ULL, 0x026B8897E82CDE8DULL, 3912},
    {0x862C8C0EEB856ECBULL, 0x085BCCD5C05EE9F9ULL, 4125},
    {0xCBD96ED6466CF081ULL, 0xBEB7FBDC1CBE8B37ULL, 4337},
    {0x9ADA6CD496EF0E05ULL, 0x2F1A208FDEDFF747ULL, 4550},
    {0xEB445F92A877BB09ULL, 0xBC921B2C3EB25C7BULL, 4762},
    {0xB2B8353B3993A7E4ULL, 0x4257AC3B4C1D7794ULL, 4975},
    {0x87C37487CCF4B0BFULL, 0x532430E7002ACA8EULL, 5188},
    {0xCE43A50AE4F7FB8EULL, 0x7877892520EE1715ULL, 5400},
    {0x9CB00BFD6F025339ULL, 0x2E61AA868501E740ULL, 5613},
    {0xEE0DDD84924AB88CULL, 0x2D4070F33B21AB7BULL, 5825},
    {0xB4D63576CAA95365ULL, 0xF33CE3D6F17B62D1ULL, 6038},
    {0x895F2F074B86004CULL, 0xBC3BC2377649DEEFULL, 6251},
    {0xD0B52E179D84F732ULL, 0xFC8EA8820C829FE6ULL, 6463},
    {0x9E8B3B5DC53D5DE4ULL, 0xA74D28CE329ACE52ULL, 6676},
    {0xF0DFCF43277D1129ULL, 0x6E2CB3E7E6C76433ULL, 6888},
    {0xB6FAA16AC604D6F6ULL, 0x180F7FCDF9F88B9DULL, 7101},
    {0x8AFFCA2BD1F88549ULL, 0x1E34291B1EF566C7ULL, 7314},
    {0xD32E203241F4806FULL, 0x3F50C802040F4CCCULL, 7526},
    {0xA06C0BD4CE9DB63FULL, 0xD51AF6A3244A6983ULL, 7739},
    {0xF3BA4E7089C084E0ULL, 0x17F49ABD213C38B8ULL, 7951},
    {0xB9258C901050BC53ULL, 0x0C1BEB6383DD861CULL, 8164},
    {0x8CA554C020A1F0A6ULL, 0x5DFED09922680A06ULL, 8377},
    {0xD5AE91D3FF7A6F8EULL, 0x1E914685A756A7D6ULL, 8589},
    {0xA2528E74EAF101FCULL, 0xF09E780BCC8238D9ULL, 8802},
    {0xF69D74FC97AEE56AULL, 0x5E0A5C3957F5DBB8ULL, 9014},
    {0xBB570A9A9BD977CCULL, 0x4C808753BB22FEF8ULL, 9227},
    {0x8E4FDDBBD3E242B6ULL, 0xD1445B3F1CC9A09CULL, 9440},
    {0xD83699BA2AE37E0CULL, 0xB1A05A0D64A2E6E8ULL, 9652},
    {0xA43ED4844001A59EULL, 0xBA5DA243711D4F39ULL, 9865},
    {0xF9895D25D88B5A8AULL, 0xFDD08C4DA13655ECULL, 10077},
    {0xBD8F2F7A1BA47D6DULL, 0x566765461BD2F61BULL, 10290},
    {0x8FFF7443EC2F51EDULL, 0x36FF0AD5E3A835B0ULL, 10503},
    {0xDAC64EE70F466AE5ULL, 0x032727C1CCEF13BAULL, 10715},
    {0xA630EF7D5699FE45ULL, 0x50E3660235410F98ULL, 10928},
    {0xFC7E217A6ACE9F0FULL, 0x7119AA2C0C5EE694ULL, 11140},
    {0xBFCE0F5AB8A6761DULL, 0xDA1276A2F5DEBC0BULL, 11353},
    {0x91B427AB57BCE6ADULL, 0xF739F1CA6F8AE61EULL, 11566},
    {0xDD5DC8A2BF27F3F7ULL, 0x95AA118EC1D08317ULL, 11778},
    {0xA828F10FB963C71CULL, 0xE012EB55F30D3C0AULL, 11991},
    {0xFF7BDCD8F586AED0ULL, 0xBB2215057A199356ULL, 12203},
    {0xC213BEA5C91F03D8ULL, 0x421DDC40535F78B3ULL, 12416},
    {0x936E07737DC64F6DULL, 0x8C474BB609F40287ULL, 12629},
    {0xDFFD1E7BE8191190ULL, 0xAFB619B59AB7CAB9ULL, 12841},
    {0xAA26EB2095A94E81ULL, 0xE0280DBEA779D3B9ULL, 13054},
    {0x81415538CE493BD5ULL, 0xF22E502FCDD4BCA2ULL, 13267},
    {0xC46052028A20979AULL, 0xC94C153F804A4A92ULL, 13479},
    {0x952D234CCB7E5F2AULL, 0x92506FD4D86244D3ULL, 13692},
    {0xE2A46848A8D6F78BULL, 0x88111764983EDBA9ULL, 13904},
    {0xAC2AEFCB5DFE300AULL, 0x0AEBC0915F75C1F2ULL, 14117},
    {0x82C952E37BE11CB4ULL, 0x6E6C12AA02B9A1ECULL, 14330},
    {0xC6B3DE56DB4AEF75ULL, 0xC11B18BD25918C30ULL, 14542},
    {0x96F18B1742AAD751ULL, 0x888C9AB2FC5B3437ULL, 14755},
    {0xE553BE2769F4765EULL, 0xD15E6695E9FB0B3EULL, 14967},
    {0xAE3511626ED559F0ULL, 0x7EF5F8C1B3A0771CULL, 15180},
    {0x8455F5578672AD69ULL, 0x796ECF6ADFC25225ULL, 15393},
    {0xC90E78C7FCBEE713ULL, 0xF3BE171A27BF81DAULL, 15605},
    {0x98BB4EE309F04D45ULL, 0x5A050B215EEBC516ULL, 15818},
    {0xE80B387FB9146D6CULL, 0xA6A99EE15AFEDE53ULL, 16030},
    {0xB045626FB50A35E7ULL, 0x58F8FDE02C03A6C6ULL, 16243},
    {0x85E74AAA26674A71ULL, 0x215ABDF4A82D15A6ULL, 16456},
};
// 10^r for r = 0..63, the same way.
constexpr Pow10Entry kPow10Small[] = {
    {0x8000000000000000ULL, 0x0000000000000000ULL, -127},
    {0xA000000000000000ULL, 0x0000000000000000ULL, -124},
    {0xC800000000000000ULL, 0x0000000000000000ULL, -121},
    {0xFA00000000000000ULL, 0x0000000000000000ULL, -118},
    {0x9C40000000000000ULL, 0x0000000000000000ULL, -114},
    {0xC350000000000000ULL, 0x0000000000000000ULL, -111},
    {0xF424000000000000ULL, 0x0000000000000000ULL, -108},
    {0x9896800000000000ULL, 0x0000000000000000ULL, -104},
    {0xBEBC200000000000ULL, 0x0000000000000000ULL, -101},
    {0xEE6B280000000000ULL, 0x0000000000000000ULL, -98},
    {0x9502F90000000000ULL, 0x0000000000000000ULL, -94},
    {0xBA43B74000000000ULL, 0x0000000000000000ULL, -91},
    {0xE8D4A51000000000ULL, 0x0000000000000000ULL, -88},
    {0x9184E72A00000000ULL, 0x0000000000000000ULL, -84},
    {0xB5E620F480000000ULL, 0x0000000000000000ULL, -81},
    {0xE35FA931A0000000ULL, 0x0000000000000000ULL, -78},
    {0x8E1BC9BF04000000ULL, 0x0000000000000000ULL, -74},
    {0xB1A2BC2EC5000000ULL, 0x0000000000000000ULL, -71},
    {0xDE0B6B3A76400000ULL, 0x0000000000000000ULL, -68},
    {0x8AC7230489E80000ULL, 0x0000000000000000ULL, -64},
    {0xAD78EBC5AC620000ULL, 0x0000000000000000ULL, -61},
    {0xD8D726B7177A8000ULL, 0x0000000000000000ULL, -58},
    {0x878678326EAC9000ULL, 0x0000000000000000ULL, -54},
    {0xA968163F0A57B400ULL, 0x0000000000000000ULL, -51},
    {0xD3C21BCECCEDA100ULL, 0x0000000000000000ULL, -48},
    {0x84595161401484A0ULL, 0x0000000000000000ULL, -44},
    {0xA56FA5B99019A5C8ULL, 0x0000000000000000ULL, -41},
    {0xCECB8F27F4200F3AULL, 0x0000000000000000ULL, -38},
    {0x813F3978F8940984ULL, 0x4000000000000000ULL, -34},
    {0xA18F07D736B90BE5ULL, 0x5000000000000000ULL, -31},
    {0xC9F2C9CD04674EDEULL, 0xA400000000000000ULL, -28},
    {0xFC6F7C4045812296ULL, 0x4D00000000000000ULL, -25},
    {0x9DC5ADA82B70B59DULL, 0xF020000000000000ULL, -21},
    {0xC5371912364CE305ULL, 0x6C28000000000000ULL, -18},
    {0xF684DF56C3E01BC6ULL, 0xC732000000000000ULL, -15},
    {0x9A130B963A6C115CULL, 0x3C7F400000000000ULL, -11},
    {0xC097CE7BC90715B3ULL, 0x4B9F100000000000ULL, -8},
    {0xF0BDC21ABB48DB20ULL, 0x1E86D40000000000ULL, -5},
    {0x96769950B50D88F4ULL, 0x1314448000000000ULL, -1},
    {0xBC143FA4E250EB31ULL, 0x17D955A000000000ULL, 2},
    {0xEB194F8E1AE525FDULL, 0x5DCFAB0800000000ULL, 5},
    {0x92EFD1B8D0CF37BEULL, 0x5AA1CAE500000000ULL, 9},
    {0xB7ABC627050305ADULL, 0xF14A3D9E40000000ULL, 12},
    {0xE596B7B0C643C719ULL, 0x6D9CCD05D0000000ULL, 15},
    {0x8F7E32CE7BEA5C6FULL, 0xE4820023A2000000ULL, 19},
    {0xB35DBF821AE4F38BULL, 0xDDA2802C8A800000ULL, 22},
    {0xE0352F62A19E306EULL, 0xD50B2037AD200000ULL, 25},
    {0x8C213D9DA502DE45ULL, 0x4526F422CC340000ULL, 29},
    {0xAF298D050E4395D6ULL, 0x9670B12B7F410000ULL, 32},
    {0xDAF3F04651D47B4CULL, 0x3C0CDD765F114000ULL, 35},
    {0x88D8762BF324CD0FULL, 0xA5880A69FB6AC800ULL, 39},
    {0xAB0E93B6EFEE0053ULL, 0x8EEA0D047A457A00ULL, 42},
    {0xD5D238A4ABE98068ULL, 0x72A4904598D6D880ULL, 45},
    {0x85A36366EB71F041ULL, 0x47A6DA2B7F864750ULL, 49},
    {0xA70C3C40A64E6C51ULL, 0x999090B65F67D924ULL, 52},
    {0xD0CF4B50CFE20765ULL, 0xFFF4B4E3F741CF6DULL, 55},
    {0x82818F1281ED449FULL, 0xBFF8F10E7A8921A4ULL, 59},
    {0xA321F2D7226895C7ULL, 0xAFF72D52192B6A0DULL, 62},
    {0xCBEA6F8CEB02BB39ULL, 0x9BF4F8A69F764490ULL, 65},
    {0xFEE50B7025C36A08ULL, 0x02F236D04753D5B4ULL, 68},
    {0x9F4F2726179A2245ULL, 0x01D762422C946590ULL, 72},
    {0xC722F0EF9D80AAD6ULL, 0x424D3AD2B7B97EF5ULL, 75},
    {0xF8EBAD2B84E0D58BULL, 0xD2E0898765A7DEB2ULL, 78},
    {0x9B934C3B330C8577ULL, 0x63CC55F49F88EB2FULL, 82},
};

struct Wide128 {
  uint64_t hi, lo;
};

// The upper 128 bits of a 256-bit product of two 128-bit values whose top bits are set, shifted
// so that the top bit is set again; shift tells by how much the product was shifted right.
Wide128 MultiplyHigh128(Wide128 a, Wide128 b, int& shift) {
  const Product128 ll = Multiply64(a.lo, b.lo), lh = Multiply64(a.lo, b.hi), hl = Multiply64(a.hi, b.lo),
                   hh = Multiply64(a.hi, b.hi);
  // Bits 64..127 of the product, with the carries into bits 128 and up.
  uint64_t mid = ll.hi, carry = 0;
  mid += lh.lo;
  carry += mid < lh.lo;
  mid += hl.lo;
  carry += mid < hl.lo;
  uint64_t w2 = hh.lo, w3 = hh.hi;
  w2 += lh.hi;
  w3 += w2 < lh.hi;
  w2 += hl.hi;
  w3 += w2 < hl.hi;
  w2 += carry;
  w3 += w2 < carry;
  if (w3 >> 63) {
    shift = 128;
    return {w3, w2};
  }
  shift = 127;
  return {(w3 << 1) | (w2 >> 63), (w2 << 1) | (mid >> 63)};
}

// 10^j as a 128-bit mantissa with its top bit set and a power of two.
Wide128 Pow10(int j, int& exp) {
  const int a = (j >= 0 ? j : j - 63) / 64;  // rounded down
  const int r = j - 64 * a;
  const Pow10Entry& big = kPow10Big[a - kPow10BigMin];
  const Pow10Entry& small = kPow10Small[r];
  int shift = 0;
  const Wide128 p = MultiplyHigh128({big.hi, big.lo}, {small.hi, small.lo}, shift);
  exp = big.exp + small.exp + shift;
  return p;
}

// The eighteen digits and the decimal exponent of m * 2^q (m with its top bit set), or false
// when the rounding cannot be decided here.
bool SciDigits(uint64_t m, int q, uint64_t& digits, int& k) {
  constexpr uint64_t kLow = 100000000000000000ull, kHigh = 1000000000000000000ull;
  // floor((q + 63) * log10(2)), or one less: x lies in [2^(q+63), 2^(q+64)).
  k = static_cast<int>((static_cast<int64_t>(q + 63) * 1292913986) >> 32);
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int j = 17 - k;
    if (j < 64 * kPow10BigMin || j >= 64 * (kPow10BigMin + static_cast<int>(std::size(kPow10Big)))) return false;
    int pexp = 0;
    const Wide128 p = Pow10(j, pexp);
    // R = m * p, 192 bits: r2 r1 r0; the scaled value is R * 2^(q + pexp).
    const Product128 lo = Multiply64(m, p.lo), hi = Multiply64(m, p.hi);
    const uint64_t r1 = lo.hi + hi.lo;
    const uint64_t r2 = hi.hi + (r1 < lo.hi);
    const uint64_t r0 = lo.lo;
    // The integer part and 64 bits of fraction: R shifted right by t - 64, t = -(q + pexp).
    const int u = -(q + pexp) - 64;
    if (u <= 0 || u >= 128) return false;
    uint64_t whole, fraction;
    if (u < 64) {
      whole = (r2 << (64 - u)) | (r1 >> u);
      fraction = (r1 << (64 - u)) | (r0 >> u);
      if (r2 >> u) {  // beyond 64 bits: far above the digits' range
        ++k;
        continue;
      }
    } else if (u == 64) {
      whole = r2;
      fraction = r1;
    } else {
      whole = r2 >> (u - 64);
      fraction = (r2 << (128 - u)) | (r1 >> (u - 64));
    }
    if (whole >= kHigh) {
      ++k;
      continue;
    }
    if (whole < kLow) {
      --k;
      continue;
    }
    // The computed value is below the exact one by less than 2^-60 of a unit: a fraction near a
    // half is left to the exact conversion, one near a whole unit rounds the same either way.
    constexpr uint64_t kHalf = uint64_t{1} << 63, kMargin = uint64_t{1} << 20;
    if (fraction > kHalf - kMargin && fraction < kHalf + kMargin) return false;
    digits = whole + (fraction > kHalf);
    if (digits == kHigh) {
      digits = kLow;
      ++k;
    }
    return true;
  }
  return false;
}

// The exponent form written from the bits; empty when it is left to the C library.
std::string SciFromBits(long double x) {
  if constexpr (std::numeric_limits<long double>::digits != 64) {
    return std::string();
  } else {
    unsigned char bytes[sizeof(long double)];
    std::memcpy(bytes, &x, sizeof bytes);
    uint64_t m;
    std::memcpy(&m, bytes, 8);
    const unsigned top = bytes[8] | (unsigned{bytes[9]} << 8);
    const bool negative = top & 0x8000u;
    const int biased = static_cast<int>(top & 0x7FFFu);
    if (biased == 0x7FFF || m == 0) return std::string();
    if (biased != 0 && !(m >> 63)) return std::string();  // an unnormal: no value of the format
    int q = (biased == 0 ? 1 : biased) - 16383 - 63;
    while (!(m >> 63)) {  // a denormal: normalised here
      m <<= 1;
      --q;
    }
    uint64_t digits;
    int k;
    if (!SciDigits(m, q, digits, k)) return std::string();
    char buf[32];
    char* p = buf;
    if (negative) *p++ = '-';
    char d[20];
    char* const dEnd = d + sizeof d;
    char* const dStart = DecimalDigits(digits, dEnd);  // 18 digits
    *p++ = *dStart;
    *p++ = '.';
    std::memcpy(p, dStart + 1, 17);
    p += 17;
    *p++ = 'E';
    *p++ = k < 0 ? '-' : '+';
    const unsigned e = static_cast<unsigned>(k < 0 ? -k : k);
    *p++ = static_cast<char>('0' + e / 1000 % 10);
    *p++ = static_cast<char>('0' + e / 100 % 10);
    *p++ = static_cast<char>('0' + e / 10 % 10);
    *p++ = static_cast<char>('0' + e % 10);
    return std::string(buf, static_cast<size_t>(p - buf));
  }
}

std::string SciAtFullPrecision(long double x) {
  if (std::isnan(x)) return "NAN";
  if (std::isinf(x)) return x < 0 ? "-INF" : "INF";
  std::string fast = SciFromBits(x);
  if (!fast.empty()) return fast;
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
