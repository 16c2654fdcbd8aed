/// \file
/// Integer text and hexadecimal utilities. Integers are signed 32-bit; an unsigned value is the
/// same 32 bits read as 0..4294967295 (4294967295 reads as -1).
#pragma once
#include "base/version.h"
#include <cstdint>
#include <string>
#include <string_view>

namespace winutil {

// Formatting.
/// "1" or "0".
std::string BoolToDigit(bool b);
/// Signed decimal.
std::string IntToDec(int32_t v);
/// Signed decimal, zero-padded to width characters (the sign included).
std::string IntToDecZeroPad(int32_t v, int width);
/// The 32 bits as unsigned decimal.
std::string UIntToDec(int32_t v);
/// Eight upper-case hex digits.
std::string IntToHex8(int32_t v);
/// Upper-case hex digits, as few as the value needs but at least minDigits (and at least 1).
std::string IntToHexMin(int32_t v, int minDigits);
/// The count bytes as one little-endian number in upper-case hex, at least minDigits digits.
std::string BytesToHex(const void* buf, int count, int minDigits);

// Reading. On failure the value is 0 (and wrapped false).
/// Reads an integer in any notation NormalizeNumberText accepts; a value up to 4294967295 wraps to
/// negative.
bool TryTextToInt(std::string_view text, int32_t& value);
/// TryTextToInt's value, or def when the text is no number.
int32_t TextToIntDef(std::string_view text, int32_t def);
/// The number text cleaned for reading: blanks, control characters and quotes dropped, (12) as
/// -12, one trailing point, comma, equals sign, minus or decimal separator dropped. With radix
/// given, also the radix its prefix or suffix names ($1F, 0x1F, 1Fh, 101b, 17o, 12d), which is
/// removed.
std::string NormalizeNumberText(std::string_view text, int* radix);
/// Reads optionally signed digits of radix (2 to 36); an unsigned value above 2147483647 (up to
/// 4294967295) is accepted with wrapped set.
bool TryParseRadix(std::string_view text, int radix, int32_t& value, bool& wrapped);
/// Reads optionally signed decimal digits within the signed 32-bit range.
bool TryParseDecSigned(std::string_view text, int32_t& value);
/// Reads decimal digits (an optional "+") up to 4294967295.
bool TryParseDecUnsigned(std::string_view text, int32_t& value);
/// Reads hex digits (an optional "+") up to eight significant digits.
bool TryParseHex(std::string_view text, int32_t& value);
/// Reads a non-empty cleaned number text (NormalizeNumberText's form: an optional sign, then the
/// digits) in its radix, as TryTextToInt reads it: decimal within 32 bits signed or unsigned, hex
/// unsigned, any other radix (or a signed hex) by TryParseRadix.
inline bool ReadCleanedNumber(std::string_view cleaned, int radix, int32_t& value) {
  const bool neg = cleaned[0] == '-';
  if (radix == 10) return neg ? TryParseDecSigned(cleaned, value) : TryParseDecUnsigned(cleaned, value);
  if (radix == 16 && !neg) return TryParseHex(cleaned, value);
  bool wrapped = false;
  return TryParseRadix(cleaned, radix, value, wrapped);
}
/// True for a non-empty text of hex digits only.
bool IsHexText(std::string_view text);
/// The user locale's decimal separator, read once per process; "." when there is none.
char LocaleDecimalSeparator();

// Hexadecimal text.
/// A hex digit's value; 0 for any other character.
int HexDigitValue(char c);
/// The upper-case hex digit of 0 to 15; '0' for anything else.
char HexDigitChar(int v);
/// The sum of two hex texts of any length (a text that is not hex counts as 0).
std::string AddHexText(std::string_view a, std::string_view b);
/// A pseudo-random number from 0 to n - 1, from a process-wide generator seeded by the clock.
int32_t RandomBelow(int32_t n);
/// length random upper-case hex digits.
std::string RandomHexText(int length);

// Integer operations.
/// Orders the 32 bits as unsigned values: -1, 0, 1.
int CompareUInt32(int32_t a, int32_t b);
/// The ticks from start to now, across the counter's wrap.
uint32_t TickDiff(uint32_t now, uint32_t start);
/// The larger of a and b.
int32_t MaxOf(int32_t a, int32_t b);
/// v limited to lo..hi.
int32_t ClampInt(int32_t v, int32_t lo, int32_t hi);
/// True for an NTSTATUS of success or information (not negative).
bool NtSuccess(int32_t status);

}  // namespace winutil
