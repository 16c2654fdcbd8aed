// FloatToText against the C library's "%.14g" of the same values, with a count of heap
// allocations per call, on mixes of 1000 values drawn with a fixed seed:
//  - LogUniform: doubles whose magnitude is log-uniform over 1e-300..1e300, either sign (most
//    take the exponent form);
//  - Fixed: doubles log-uniform over the fixed form's range 1e-5..1e15, either sign;
//  - RandomBits: random 64-bit patterns read as doubles, with NaNs, infinities, denormals and
//    zeros among them (2 % each);
//  - LongBeyondDouble: extended values beyond the double's range, 1e308..1e4932 and
//    1e-4950..1e-308, with random 64-bit mantissas; the baseline writes them as long doubles.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/benchsupport.h"
#include "text/floattext.h"

using namespace winutil;

namespace {

constexpr int kValues = 1000;

double Signed(BenchRandom& r, double x) { return r.Below(2) ? -x : x; }

double LogUniform(BenchRandom& r, double lo, double hi) {
  return std::pow(10.0, lo + (hi - lo) * r.Unit());
}

double FromBits(uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

long double ExtendedOf(bool negative, int exponent, uint64_t mantissa) {
  unsigned char bytes[sizeof(long double)] = {};
  std::memcpy(bytes, &mantissa, 8);
  const unsigned top = (negative ? 0x8000u : 0u) | static_cast<unsigned>(exponent);
  bytes[8] = static_cast<unsigned char>(top);
  bytes[9] = static_cast<unsigned char>(top >> 8);
  long double x;
  std::memcpy(&x, bytes, sizeof x);
  return x;
}

std::vector<long double> Mix(int kind) {
  BenchRandom r(200 + static_cast<uint64_t>(kind));
  std::vector<long double> values;
  for (int i = 0; i < kValues; ++i) {
    switch (kind) {
      case 0: values.push_back(Signed(r, LogUniform(r, -300, 300))); break;
      case 1: values.push_back(Signed(r, LogUniform(r, -5, 15))); break;
      case 2: {
        const uint64_t bits = r.Next();
        const uint64_t sign = bits & 0x8000000000000000ull, fraction = bits & 0x000FFFFFFFFFFFFFull;
        switch (r.Below(50)) {
          case 0: values.push_back(FromBits(sign | 0x7FF0000000000000ull | (fraction | 1))); break;  // NaN
          case 1: values.push_back(FromBits(sign | 0x7FF0000000000000ull)); break;                   // infinity
          case 2: values.push_back(FromBits(sign | (fraction | 1))); break;                           // denormal
          case 3: values.push_back(FromBits(sign)); break;                                            // zero
          default: values.push_back(FromBits(bits));
        }
        break;
      }
      default: {
        // Binary exponents beyond the double's: 2^1024..2^16383 and 2^-16445..2^-1075 (the
        // extended denormals included), so that the decimal exponent is uniform over each range.
        const bool big = r.Below(2);
        const int e = big ? r.Between(16383 + 1024, 32766) : r.Between(0, 16383 - 1075);
        uint64_t m = r.Next();
        if (e != 0) m |= 0x8000000000000000ull;  // a normal extended value has its integer bit
        values.push_back(ExtendedOf(r.Below(2), e, m));
      }
    }
  }
  return values;
}

const std::vector<long double> kLogUniform = Mix(0), kFixed = Mix(1), kRandomBits = Mix(2), kLongBeyond = Mix(3);

std::string Snprintf14g(long double x) {
  char buf[40];
  const int n = std::snprintf(buf, sizeof buf, "%.14g", static_cast<double>(x));
  return std::string(buf, static_cast<size_t>(n));
}
std::string Snprintf14Lg(long double x) {
  char buf[48];
#ifdef __MINGW32__
  const int n = __mingw_snprintf(buf, sizeof buf, "%.14Lg", x);
#else
  const int n = std::snprintf(buf, sizeof buf, "%.14Lg", x);
#endif
  return std::string(buf, static_cast<size_t>(n));
}

void BM_FloatToText(benchmark::State& state, const std::vector<long double>* values, const char* mix) {
  SetMix(state, mix);
  RunOver(state, *values, [](long double x) { return FloatToText(x); });
}
void BM_Baseline(benchmark::State& state, const std::vector<long double>* values, std::string (*f)(long double)) {
  SetGoal(state, 1.0, 1);
  RunOver(state, *values, f);
}

void Register() {
  struct Case {
    const char* name;
    const std::vector<long double>* values;
    const char* mix;
    bool extended;
  };
  const Case cases[] = {
      {"LogUniform", &kLogUniform, "doubles log-uniform 1e-300..1e300, either sign", false},
      {"Fixed", &kFixed, "doubles log-uniform 1e-5..1e15 (fixed form), either sign", false},
      {"RandomBits", &kRandomBits, "random double bit patterns, 2 % each NaN, inf, denormal, zero", false},
      {"LongBeyondDouble", &kLongBeyond, "long doubles 1e308..1e4932 and 1e-4950..1e-308", true},
  };
  for (const Case& c : cases) {
    const std::string name = std::string("BM_FloatToText_") + c.name;
    benchmark::RegisterBenchmark(name.c_str(), BM_FloatToText, c.values, c.mix);
    benchmark::RegisterBenchmark((name + (c.extended ? "_Baseline_Snprintf14Lg" : "_Baseline_Snprintf14g")).c_str(),
                                 BM_Baseline, c.values, c.extended ? Snprintf14Lg : Snprintf14g);
  }
}
[[maybe_unused]] const bool kRegistered = (Register(), true);
}  // namespace

BENCHMARK_MAIN();
