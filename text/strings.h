/// \file
/// String operations on byte strings.
///
/// The byte string is std::string: 8-bit characters in the process's ANSI code page, NULs
/// allowed; empty and absent are the same value. Positions that cross an interface are 1-based.
/// A character range list is a byte string read as (low, high) pairs of unsigned bytes; an odd
/// last character matches only itself.
#pragma once
#include "base/version.h"
#include <cstdint>
#include <string>
#include <string_view>

namespace winutil {

/// The blank set of the trimming shortcuts: all codes 0 to 32.
inline constexpr std::string_view kBlankRanges{"\0 ", 2};

// Character sets and trimming. The trims return a view into their argument: nothing is copied
// or allocated, and when nothing is trimmed the result is the whole input.
/// True when c lies in one of the ranges.
bool CharInRanges(char c, std::string_view ranges);
/// Strips characters in the ranges from the left end, the right end or both.
std::string_view TrimRanges(std::string_view s, std::string_view ranges, bool left, bool right);
/// Strips blanks (codes 0 to 32) from both ends.
std::string_view TrimBlanks(std::string_view s);
/// Strips leading blanks.
std::string_view TrimBlanksLeft(std::string_view s);
/// Strips trailing blanks.
std::string_view TrimBlanksRight(std::string_view s);

// Case conversion.
/// Upper-cases a..z of len bytes in place; other bytes stay.
void UpperAsciiBuf(char* buf, int len);
/// Upper-cases len bytes in place by the locale's rules (CharUpperBuffA).
void UpperAnsiBuf(char* buf, int len);
/// A copy with a..z upper-cased.
std::string UpperAscii(std::string_view s);
/// A copy upper-cased by the locale's rules.
std::string UpperAnsi(std::string_view s);
/// A..Z lower-cased; any other character as it is.
char LowerAsciiChar(char c);
/// True when len bytes of a and b are equal, ignoring the case of ASCII letters.
bool SameTextAsciiBuf(const char* a, const char* b, int len);

// Comparison: negative, zero, positive.
/// Orders by unsigned byte values, a shorter prefix first.
int CompareBytes(std::string_view s1, std::string_view s2);
/// Orders by unsigned byte values with ASCII letters upper-cased.
int CompareAsciiNoCase(std::string_view s1, std::string_view s2);
/// CompareStringA's result (1 less, 2 equal, 3 greater, 0 failure) after the NUL treatment:
/// NULs that cannot decide the comparison count as blanks; the buffers stay untouched.
int CompareLocaleBuf(uint32_t locale, uint32_t flags, const char* p1, int len1, const char* p2, int len2);
/// Case-blind order of the user's locale: -1, 0, 1; -2 on failure.
int CompareLocaleNoCase(std::string_view s1, std::string_view s2);

/// Flags of CompareStrings.
enum : unsigned {
  csIgnoreCase = 1,  ///< Ignore letter case (ASCII letters unless csLocale).
  csLocale = 2,      ///< With csIgnoreCase: the user's locale decides.
  csTrim = 4         ///< Compare without leading and trailing blanks.
};
/// Compares by the cs... flags: bytes, ASCII without case or the locale without case.
int CompareStrings(std::string_view s1, std::string_view s2, unsigned flags);

// Small edits.
/// a + sep + b, or just the non-empty one of the two.
std::string JoinNonEmpty(std::string_view a, std::string_view sep, std::string_view b);
/// s without its first character when that is c.
std::string StripFirstChar(std::string_view s, char c);
/// s without its last character when that is c.
std::string StripLastChar(std::string_view s, char c);
/// The character at pos (1-based), or def outside the string.
char CharAtOr(std::string_view s, int pos, char def);
/// count copies of c; empty for a count below 1.
std::string RepeatChar(char c, int count);
/// The text as a message shows it: whole, or its first `shown` characters and "..." when it is
/// longer.
std::string TextAtMost(std::string_view s, size_t shown);
/// Two upper-case hex digits per byte.
std::string StrToHexDump(std::string_view s);
/// "text: subject (code, detail)", leaving out empty parts; a zero code is left out, a hex one
/// reads as eight digits and "h".
std::string ComposeMessage(std::string_view text, std::string_view subject, std::string_view detail,
                           int32_t code, bool codeAsHex);
/// The readable text of a raw field: trimmed, cut at the first control character and reduced to
/// the allowed ranges; empty when under minLen characters or under minPercent of it is allowed.
std::string ExtractCleanText(std::string_view s, int minLen, std::string_view allowed, int minPercent);

// Buffers and NUL-terminated strings.
/// The last c in the NUL-terminated s, or null (also for a null s).
const char* LastCharPos(const char* s, char c);
/// The length of a NUL-terminated string.
int CStrLen(const char* s);
/// The length up to the NUL, at most max (a negative max: no limit); 0 for null.
int CStrLenMax(const char* s, int max);
/// len bytes from p; empty for null or a length below 1.
std::string BufToStr(const void* p, int len);
/// Copies s into a fixed field of size bytes, cut or padded with NULs.
void StrToFixedBuf(std::string_view s, char* buf, int size);
/// The NUL-terminated text at p, at most max characters (a negative max: no limit).
std::string CStrToStrMax(const char* p, int max);
/// The length of a double-NUL-terminated list of strings, without the final NUL.
int MultiSzLength(const char* p);
/// A double-NUL-terminated list as one string, the separating NULs kept.
std::string MultiSzToStr(const char* p);
/// s as a C string, or null when it is empty.
const char* StrToCStrOrNull(const std::string& s);
/// s as a C string, never null.
const char* StrToCStrOrEmpty(const std::string& s);
/// The 4 little-endian bytes of v.
std::string IntToRaw4(int32_t v);
/// The value of up to 4 little-endian bytes.
int32_t Raw4ToInt(std::string_view s);

// Code pages.
/// s in the OEM code page (CharToOemBuffA).
std::string StrToOem(std::string_view s);
/// The Windows-1251 byte of a UTF-16 character: Cyrillic by table, codes up to 255 as they are,
/// the rest through the ANSI code page, '?' when it has none.
char WideCharToCp1251(char16_t w);
/// WideCharToCp1251 over a whole string.
std::string WideToCp1251(std::u16string_view w);

// Callback pairs: a plain function and an object-method callback, each taking one untyped
// pointer; either may be unset.
using PlainCallback = void (*)(void* arg);              ///< A plain callback.
using PlainCallbackResult = int32_t (*)(void* arg);     ///< A plain callback with a result.
/// An object-method callback: the method called with its object.
struct MethodCallback {
  void* object = nullptr;                                ///< Passed to the method first.
  void (*method)(void* object, void* arg) = nullptr;     ///< Unset: no callback.
  explicit operator bool() const { return method != nullptr; }  ///< True when set.
};
/// An object-method callback with a result.
struct MethodCallbackResult {
  void* object = nullptr;                                ///< Passed to the method first.
  int32_t (*method)(void* object, void* arg) = nullptr;  ///< Unset: no callback.
  explicit operator bool() const { return method != nullptr; }  ///< True when set.
};
/// Calls fn, or else the method, with arg; nothing for a null arg.
void InvokeCallback(PlainCallback fn, void* arg, MethodCallback method);
/// Calls fn, or else the method, with arg and returns its result; 0 when neither is set.
int32_t InvokeCallbackResult(PlainCallbackResult fn, void* arg, MethodCallbackResult method);

}  // namespace winutil
