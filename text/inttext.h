// Integer text and hexadecimal utilities. Integers are signed 32-bit; an unsigned value is the
// same 32 bits read as 0..4294967295 (4294967295 reads as -1).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// Formatting.
std::string BoolToDigit(bool b);
std::string IntToDec(int32_t v);
std::string IntToDecZeroPad(int32_t v, int width);
std::string UIntToDec(int32_t v);
std::string IntToHex8(int32_t v);
std::string IntToHexMin(int32_t v, int minDigits);
std::string BytesToHex(const void* buf, int count, int minDigits);

// Reading. On failure the value is 0 (and wrapped false).
bool TryTextToInt(std::string_view text, int32_t& value);
int32_t TextToIntDef(std::string_view text, int32_t def);
std::string NormalizeNumberText(std::string_view text, int* radix);  // radix wanted when non-null
bool TryParseRadix(std::string_view text, int radix, int32_t& value, bool& wrapped);
bool TryParseDecSigned(std::string_view text, int32_t& value);
bool TryParseDecUnsigned(std::string_view text, int32_t& value);
bool TryParseHex(std::string_view text, int32_t& value);
bool IsHexText(std::string_view text);
char LocaleDecimalSeparator();

// Hexadecimal text.
int HexDigitValue(char c);
char HexDigitChar(int v);
std::string AddHexText(std::string_view a, std::string_view b);
int32_t RandomBelow(int32_t n);
std::string RandomHexText(int length);

// Integer operations.
int CompareUInt32(int32_t a, int32_t b);
uint32_t TickDiff(uint32_t now, uint32_t start);
int32_t MaxOf(int32_t a, int32_t b);
int32_t ClampInt(int32_t v, int32_t lo, int32_t hi);
bool NtSuccess(int32_t status);
