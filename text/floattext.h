/// \file
/// Floating-point and currency values as short, locale-independent text ("." as decimal point,
/// no thousands separator). The extended float is the x87 80-bit long double.
///
/// Every operation here runs at the full 64-bit mantissa: when the calling thread has lowered
/// the x87 precision (as some hosts do), it is raised for the duration of the call and the
/// caller's setting is put back on every way out.
#pragma once
#include "base/version.h"
#include <cstdint>
#include <string>

namespace winutil {

/// A currency value: a signed 64-bit count of 1/10000 units (the OLE Automation CURRENCY).
using CurrencyUnits = int64_t;

/// Raises the x87 precision control to 64 bits while it lives, when it was lower, and restores
/// the previous control word when it goes out of scope (exceptions included). Other control
/// bits (rounding, exception masks) are left as the caller set them.
class FullPrecisionGuard {
 public:
  /// Raises the precision to 64 bits when it is lower.
  FullPrecisionGuard();
  ~FullPrecisionGuard();
  FullPrecisionGuard(const FullPrecisionGuard&) = delete;
  FullPrecisionGuard& operator=(const FullPrecisionGuard&) = delete;

 private:
  uint16_t saved_ = 0;
  bool changed_ = false;
};

/// The calling thread's x87 control word (0 where there is no x87 unit).
uint16_t ReadFpuControlWord();
/// Loads the calling thread's x87 control word (nothing where there is no x87 unit).
void WriteFpuControlWord(uint16_t cw);
inline constexpr uint16_t kFpuPrecisionMask = 0x0300;  ///< Precision bits: 00 = 24, 10 = 53, 11 = 64 bits.
inline constexpr uint16_t kFpuPrecision64 = 0x0300;    ///< The precision bits of 64 bits.

/// Nearest integer, halves away from zero (2.5 gives 3, -2.5 gives -3). Meant for values whose
/// integer part fits 32 bits; larger magnitudes saturate, and a NaN gives 0.
int32_t RoundHalfAway(long double x);

/// "0", the fixed form for 1e-5 <= |x| < 1e15, otherwise the exponent form. NaN gives "0".
std::string FloatToText(long double x);
/// Fixed-point text with at most 14 significant digits, trailing fractional zeros removed.
std::string FloatToTextFixed(long double x);
/// Exponent form at the full extended precision: 18 significant digits and an exponent of at
/// least four digits, as 1.23456789012345678E+0004. Infinities and NaN give INF, -INF, NAN.
std::string FloatToTextSci(long double x);
/// Integer part, and when the fraction is not zero "." and one to four decimals.
std::string CurrencyToText(CurrencyUnits c);
// The default exponent renderings used for argument text.
/// FloatToTextSci: how a float argument shows.
std::string FloatToDefaultSci(long double x);
/// The amount in FloatToTextSci's form: how a currency argument shows.
std::string CurrencyToDefaultSci(CurrencyUnits c);

}  // namespace winutil
