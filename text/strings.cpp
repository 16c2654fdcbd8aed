#include "text/strings.h"

#include <cstring>
#include <memory>

#include "text/textplatform.h"

namespace winutil {

namespace {
// char can be signed; without this, bytes from 0x80 up would compare below ASCII and give negative
// table indexes.
inline unsigned char U8(char c) { return static_cast<unsigned char>(c); }
inline char UpperAsciiChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
const char kHexDigits[] = "0123456789ABCDEF";
}  // namespace

// ---- Character sets and trimming ----

bool CharInRanges(char c, std::string_view ranges) {
  const unsigned char u = U8(c);
  const size_t n = ranges.size();
  size_t i = 0;
  // For the list `az_` the pair a..z is tested here and the left-over `_` on its own below. A pair
  // whose low end exceeds its high end matches nothing.
  for (; i + 1 < n; i += 2) {
    if (U8(ranges[i]) <= u && u <= U8(ranges[i + 1])) return true;
  }
  return i < n && U8(ranges[i]) == u;
}

std::string_view TrimRanges(std::string_view s, std::string_view ranges, bool left, bool right) {
  size_t b = 0, e = s.size();
  if (left)
    while (b < e && CharInRanges(s[b], ranges)) ++b;
  if (right)
    while (e > b && CharInRanges(s[e - 1], ranges)) --e;
  return s.substr(b, e - b);
}

std::string_view TrimBlanks(std::string_view s) { return TrimRanges(s, kBlankRanges, true, true); }
std::string_view TrimBlanksLeft(std::string_view s) { return TrimRanges(s, kBlankRanges, true, false); }
std::string_view TrimBlanksRight(std::string_view s) { return TrimRanges(s, kBlankRanges, false, true); }

// ---- Case conversion ----

void UpperAsciiBuf(char* buf, int len) {
  for (int i = 0; i < len; ++i) buf[i] = UpperAsciiChar(buf[i]);
}

void UpperAnsiBuf(char* buf, int len) {
  if (len <= 0) return;
  textplatform::CharUpperBuff(buf, static_cast<uint32_t>(len));
}

std::string UpperAscii(std::string_view s) {
  std::string r(s);
  UpperAsciiBuf(r.data(), static_cast<int>(r.size()));
  return r;
}

std::string UpperAnsi(std::string_view s) {
  std::string r(s);
  UpperAnsiBuf(r.data(), static_cast<int>(r.size()));
  return r;
}

char LowerAsciiChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool SameTextAsciiBuf(const char* a, const char* b, int len) {
  for (int i = 0; i < len; ++i)
    if (UpperAsciiChar(a[i]) != UpperAsciiChar(b[i])) return false;
  return true;
}

// ---- Comparison ----

int CompareBytes(std::string_view s1, std::string_view s2) {
  const size_t n = s1.size() < s2.size() ? s1.size() : s2.size();
  for (size_t i = 0; i < n; ++i)
    if (s1[i] != s2[i]) return int(U8(s1[i])) - int(U8(s2[i]));
  return static_cast<int>(static_cast<int64_t>(s1.size()) - static_cast<int64_t>(s2.size()));
}

int CompareAsciiNoCase(std::string_view s1, std::string_view s2) {
  const size_t n = s1.size() < s2.size() ? s1.size() : s2.size();
  for (size_t i = 0; i < n; ++i) {
    if (s1[i] == s2[i]) continue;
    // Folding to upper case decides where the punctuation between the two alphabets falls: `a`
    // counts as 65 and sorts before `_` at 95, though its own code is 97.
    const unsigned char a = U8(UpperAsciiChar(s1[i])), b = U8(UpperAsciiChar(s2[i]));
    if (a != b) return int(a) - int(b);
  }
  return static_cast<int>(static_cast<int64_t>(s1.size()) - static_cast<int64_t>(s2.size()));
}

int CompareLocaleBuf(uint32_t locale, uint32_t flags, const char* p1, int len1, const char* p2, int len2) {
  // CompareStringA stops at a NUL in some Windows versions and orders it oddly in others; the
  // library treats NULs that cannot decide the comparison as blanks. The caller's buffers stay
  // untouched: a buffer is copied only when one of its NULs must change.
  std::unique_ptr<char[]> copy1, copy2;
  const char* q1 = p1;
  const char* q2 = p2;
  // Copies on the first change only and points q at the copy, so later blanks go into the same
  // one.
  auto put_blank = [](std::unique_ptr<char[]>& copy, const char*& q, const char* p, int len, int i) {
    if (!copy) {
      copy.reset(new char[len]);
      std::memcpy(copy.get(), p, static_cast<size_t>(len));
      q = copy.get();
    }
    copy[i] = ' ';
  };
  // A negative length means "up to the terminator": such a string carries no NUL to treat.
  if (len1 >= 0 && len2 >= 0 && p1 && p2) {
    const int common = len1 < len2 ? len1 : len2;
    // Within the shared length a NUL becomes a blank only where both sides have one; against
    // another character it stays. Past that length each NUL of the longer string is replaced, so
    // `ab\0` is compared with `ab` as `ab` plus a blank.
    for (int i = 0; i < common; ++i) {
      if (p1[i] == '\0' && p2[i] == '\0') {
        put_blank(copy1, q1, p1, len1, i);
        put_blank(copy2, q2, p2, len2, i);
      }
    }
    for (int i = common; i < len1; ++i)
      if (p1[i] == '\0') put_blank(copy1, q1, p1, len1, i);
    for (int i = common; i < len2; ++i)
      if (p2[i] == '\0') put_blank(copy2, q2, p2, len2, i);
  }
  return textplatform::CompareString(locale, flags, q1, len1, q2, len2);
}

int CompareLocaleNoCase(std::string_view s1, std::string_view s2) {
  constexpr uint32_t kLocaleUserDefault = 1024, kNormIgnoreCase = 1;
  // Subtracting 2 maps 1, 2, 3 to -1, 0, 1 and the failure result 0 to -2, so a caller that must
  // notice failure has to test for -2 before the sign.
  return CompareLocaleBuf(kLocaleUserDefault, kNormIgnoreCase, s1.data(), static_cast<int>(s1.size()),
                          s2.data(), static_cast<int>(s2.size())) - 2;
}

int CompareStrings(std::string_view s1, std::string_view s2, unsigned flags) {
  if (flags & csTrim) {
    s1 = TrimBlanks(s1);
    s2 = TrimBlanks(s2);
  }
  // csLocale is looked at only after this test, so without csIgnoreCase it has no effect.
  if (!(flags & csIgnoreCase)) return CompareBytes(s1, s2);
  if (flags & csLocale) return CompareLocaleNoCase(s1, s2);
  return CompareAsciiNoCase(s1, s2);
}

// ---- Small edits ----

std::string JoinNonEmpty(std::string_view a, std::string_view sep, std::string_view b) {
  if (a.empty()) return std::string(b);
  if (b.empty()) return std::string(a);
  std::string r;
  r.reserve(a.size() + sep.size() + b.size());
  r.append(a).append(sep).append(b);
  return r;
}

std::string StripFirstChar(std::string_view s, char c) {
  if (!s.empty() && s.front() == c) s.remove_prefix(1);
  return std::string(s);
}

std::string StripLastChar(std::string_view s, char c) {
  if (!s.empty() && s.back() == c) s.remove_suffix(1);
  return std::string(s);
}

char CharAtOr(std::string_view s, int pos, char def) {
  if (pos < 1 || static_cast<size_t>(pos) > s.size()) return def;
  return s[static_cast<size_t>(pos) - 1];
}

std::string RepeatChar(char c, int count) {
  if (count <= 0) return {};
  return std::string(static_cast<size_t>(count), c);
}

std::string TextAtMost(std::string_view s, size_t shown) {
  if (s.size() <= shown) return std::string(s);
  return std::string(s.substr(0, shown)) + "...";
}

std::string StrToHexDump(std::string_view s) {
  std::string r(s.size() * 2, '0');
  for (size_t i = 0; i < s.size(); ++i) {
    r[2 * i] = kHexDigits[U8(s[i]) >> 4];
    r[2 * i + 1] = kHexDigits[U8(s[i]) & 15];
  }
  return r;
}

std::string ComposeMessage(std::string_view text, std::string_view subject, std::string_view detail,
                           int32_t code, bool codeAsHex) {
  const std::string head = JoinNonEmpty(text, ": ", subject);
  std::string tail;
  if (code != 0) {
    if (codeAsHex) {
      const uint32_t u = static_cast<uint32_t>(code);
      tail.resize(9);
      for (int i = 0; i < 8; ++i) tail[7 - i] = kHexDigits[(u >> (4 * i)) & 15];
      tail[8] = 'h';
    } else {
      tail = std::to_string(code);
    }
  }
  // Text `Open`, subject `a.txt`, detail `denied` and code 5 end as `Open: a.txt (5, denied)`;
  // with code 0 the tail is just the detail.
  tail = JoinNonEmpty(tail, ", ", detail);
  if (head.empty()) return tail;
  if (tail.empty()) return head;
  return head + " (" + tail + ")";
}

std::string ExtractCleanText(std::string_view s, int minLen, std::string_view allowed, int minPercent) {
  const auto too_short = [minLen](size_t n) { return static_cast<int64_t>(n) < minLen; };
  if (too_short(s.size())) return {};
  // Blanks include the control characters, so leading ones are stripped here and only one inside
  // the text triggers the cut in the loop.
  std::string_view r = TrimBlanks(s);
  if (too_short(r.size())) return {};
  for (size_t i = 0; i < r.size(); ++i) {
    if (U8(r[i]) < 32) {
      r = r.substr(0, i);
      if (too_short(r.size())) return {};
      r = TrimBlanksRight(r);
      if (too_short(r.size())) return {};
      break;
    }
  }
  if (allowed.empty()) return std::string(r);
  const int64_t total = static_cast<int64_t>(r.size());
  std::string kept;
  kept.reserve(r.size());
  for (char c : r)
    if (CharInRanges(c, allowed)) kept.push_back(c);
  // Ten characters with minPercent 80: 8 allowed ones give a limit of 800 / 80 = 10 and pass, 7
  // give 700 / 80 = 8 and the result is empty. The 64-bit type keeps k * 100 from overflowing.
  const int64_t k = static_cast<int64_t>(kept.size());
  if (k < minLen) return {};
  // The caller guarantees a positive percent; a zero would divide by zero, so it accepts all.
  if (minPercent > 0 && total > (k * 100) / minPercent) return {};
  // Dropping characters can expose new blanks at the end, as when `AB #` loses its `#`. The
  // trimmed view starts where kept starts, so its size is enough to shorten kept.
  if (k < total) {
    const std::string_view t = TrimBlanksRight(kept);
    if (too_short(t.size())) return {};
    kept.resize(t.size());
  }
  return kept;
}

// ---- Buffers and NUL-terminated strings ----

const char* LastCharPos(const char* s, char c) {
  if (!s) return nullptr;
  return std::strrchr(s, c);
}

int CStrLen(const char* s) { return static_cast<int>(std::strlen(s)); }

int CStrLenMax(const char* s, int max) {
  if (!s) return 0;
  if (max < 0) return static_cast<int>(std::strlen(s));
  int n = 0;
  while (n < max && s[n] != '\0') ++n;
  return n;
}

std::string BufToStr(const void* p, int len) {
  if (!p || len < 1) return {};
  return std::string(static_cast<const char*>(p), static_cast<size_t>(len));
}

void StrToFixedBuf(std::string_view s, char* buf, int size) {
  if (!buf || size < 0) return;
  const size_t n = s.size() < static_cast<size_t>(size) ? s.size() : static_cast<size_t>(size);
  if (n) std::memcpy(buf, s.data(), n);
  // Exactly size bytes are written. A text of size bytes or more leaves no NUL: `abcdef` in a
  // field of 4 becomes `abcd`.
  if (n < static_cast<size_t>(size)) std::memset(buf + n, 0, static_cast<size_t>(size) - n);
}

std::string CStrToStrMax(const char* p, int max) {
  if (!p || max == 0) return {};
  return std::string(p, static_cast<size_t>(CStrLenMax(p, max)));
}

int MultiSzLength(const char* p) {
  if (!p || p[0] == '\0') return 0;
  bool prevNul = false;
  // p[0] is known not to be NUL, so the scan starts at 1. For `ab\0cd\0\0` it stops at i = 6 and
  // returns 5, counting neither closing NUL. The caller must supply that pair, as the data has no
  // other end mark.
  for (int32_t i = 1; i < 2147483647; ++i) {
    const bool nul = p[i] == '\0';
    if (nul && prevNul) return i - 1;
    prevNul = nul;
  }
  return 0;
}

std::string MultiSzToStr(const char* p) {
  if (!p) return {};
  return std::string(p, static_cast<size_t>(MultiSzLength(p)));
}

// The pointer belongs to s and is valid only until s changes or is destroyed.
const char* StrToCStrOrNull(const std::string& s) { return s.empty() ? nullptr : s.c_str(); }

const char* StrToCStrOrEmpty(const std::string& s) {
  static const char kEmpty[] = "";
  return s.empty() ? kEmpty : s.c_str();
}

std::string IntToRaw4(int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  std::string r(4, '\0');
  for (int i = 0; i < 4; ++i) r[i] = static_cast<char>((u >> (8 * i)) & 0xFF);
  return r;
}

int32_t Raw4ToInt(std::string_view s) {
  uint32_t u = 0;
  const size_t n = s.size() < 4 ? s.size() : 4;
  // Missing high bytes count as 0, so the two bytes 02 01 give 258. U8 stops a byte such as 0x95
  // from being sign-extended over the higher bits.
  for (size_t i = 0; i < n; ++i) u |= static_cast<uint32_t>(U8(s[i])) << (8 * i);
  return static_cast<int32_t>(u);
}

// ---- Code pages ----

std::string StrToOem(std::string_view s) {
  std::string r(s.size(), '\0');
  if (!s.empty()) textplatform::CharToOemBuff(s.data(), r.data(), static_cast<uint32_t>(s.size()));
  return r;
}

char WideCharToCp1251(char16_t w) {
  if (w <= 0xFF) return static_cast<char>(w);
  // This block has the same order in Windows-1251: 1040 - 848 = 192 (0xC0) up to 1103 - 848 = 255.
  // The letters outside it need the switch.
  if (w >= 0x0410 && w <= 0x044F) return static_cast<char>(w - 848);
  switch (w) {
    case 0x0401: return '\xA8';
    case 0x0404: return '\xAA';
    case 0x0407: return '\xAF';
    case 0x040E: return '\xA1';
    case 0x0451: return '\xB8';
    case 0x0454: return '\xBA';
    case 0x0457: return '\xBF';
    case 0x045E: return '\xA2';
    default: break;
  }
  char out[8];
  // Only a single-byte result fits the return type; any other outcome becomes `?`.
  if (textplatform::WideCharToAnsi(w, out, sizeof out) == 1) return out[0];
  return '?';
}

std::string WideToCp1251(std::u16string_view w) {
  std::string r(w.size(), '\0');
  for (size_t i = 0; i < w.size(); ++i) r[i] = WideCharToCp1251(w[i]);
  return r;
}

// ---- Callback pairs ----

void InvokeCallback(PlainCallback fn, void* arg, MethodCallback method) {
  // InvokeCallbackResult has no such test and passes a null arg on to the callback.
  if (!arg) return;
  if (fn)
    fn(arg);
  else if (method)
    method.method(method.object, arg);
}

int32_t InvokeCallbackResult(PlainCallbackResult fn, void* arg, MethodCallbackResult method) {
  if (fn) return fn(arg);
  if (method) return method.method(method.object, arg);
  return 0;
}

}  // namespace winutil
