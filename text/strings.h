// String operations on byte strings.
//
// The byte string is std::string: 8-bit characters in the process's ANSI code page, NULs
// allowed; empty and absent are the same value. Positions that cross an interface are 1-based.
// A character range list is a byte string read as (low, high) pairs of unsigned bytes; an odd
// last character matches only itself.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// The blank set of the trimming shortcuts: all codes 0 to 32.
inline constexpr std::string_view kBlankRanges{"\0 ", 2};

// Character sets and trimming. The trims return a view into their argument: nothing is copied
// or allocated, and when nothing is trimmed the result is the whole input.
bool CharInRanges(char c, std::string_view ranges);
std::string_view TrimRanges(std::string_view s, std::string_view ranges, bool left, bool right);
std::string_view TrimBlanks(std::string_view s);
std::string_view TrimBlanksLeft(std::string_view s);
std::string_view TrimBlanksRight(std::string_view s);

// Case conversion.
void UpperAsciiBuf(char* buf, int len);
void UpperAnsiBuf(char* buf, int len);  // CharUpperBuffA: the locale's rules
std::string UpperAscii(std::string_view s);
std::string UpperAnsi(std::string_view s);
char LowerAsciiChar(char c);
bool SameTextAsciiBuf(const char* a, const char* b, int len);

// Comparison: negative, zero, positive.
int CompareBytes(std::string_view s1, std::string_view s2);
int CompareAsciiNoCase(std::string_view s1, std::string_view s2);
// CompareStringA's result (1 less, 2 equal, 3 greater, 0 failure) after the NUL treatment.
int CompareLocaleBuf(uint32_t locale, uint32_t flags, const char* p1, int len1, const char* p2, int len2);
int CompareLocaleNoCase(std::string_view s1, std::string_view s2);  // -1, 0, 1; -2 on failure

enum : unsigned { csIgnoreCase = 1, csLocale = 2, csTrim = 4 };
int CompareStrings(std::string_view s1, std::string_view s2, unsigned flags);

// Small edits.
std::string JoinNonEmpty(std::string_view a, std::string_view sep, std::string_view b);
std::string StripFirstChar(std::string_view s, char c);
std::string StripLastChar(std::string_view s, char c);
char CharAtOr(std::string_view s, int pos, char def);
std::string RepeatChar(char c, int count);
std::string StrToHexDump(std::string_view s);
std::string ComposeMessage(std::string_view text, std::string_view subject, std::string_view detail,
                           int32_t code, bool codeAsHex);
std::string ExtractCleanText(std::string_view s, int minLen, std::string_view allowed, int minPercent);

// Buffers and NUL-terminated strings.
const char* LastCharPos(const char* s, char c);
int CStrLen(const char* s);
int CStrLenMax(const char* s, int max);
std::string BufToStr(const void* p, int len);
void StrToFixedBuf(std::string_view s, char* buf, int size);
std::string CStrToStrMax(const char* p, int max);
int MultiSzLength(const char* p);
std::string MultiSzToStr(const char* p);
const char* StrToCStrOrNull(const std::string& s);
const char* StrToCStrOrEmpty(const std::string& s);
std::string IntToRaw4(int32_t v);
int32_t Raw4ToInt(std::string_view s);

// Code pages.
std::string StrToOem(std::string_view s);
char WideCharToCp1251(char16_t w);
std::string WideToCp1251(std::u16string_view w);

// Callback pairs: a plain function and an object-method callback, each taking one untyped
// pointer; either may be unset.
using PlainCallback = void (*)(void* arg);
using PlainCallbackResult = int32_t (*)(void* arg);
struct MethodCallback {
  void* object = nullptr;
  void (*method)(void* object, void* arg) = nullptr;
  explicit operator bool() const { return method != nullptr; }
};
struct MethodCallbackResult {
  void* object = nullptr;
  int32_t (*method)(void* object, void* arg) = nullptr;
  explicit operator bool() const { return method != nullptr; }
};
void InvokeCallback(PlainCallback fn, void* arg, MethodCallback method);
int32_t InvokeCallbackResult(PlainCallbackResult fn, void* arg, MethodCallbackResult method);
