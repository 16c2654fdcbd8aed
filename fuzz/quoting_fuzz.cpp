// Escaping, conditional quoting and quoted lists on arbitrary bytes, each compared with a plain
// reference written here from the rules, character by character:
//   - EscapeC, UnescapeC, QuoteIfNeeded (with range lists read pair by pair), QuoteForLog as
//     the two put together, FindQuoted and TakeQuoted;
//   - and, beside the references, escaping then unescaping gives the value back, unescaping
//     never grows, and a list of quoted values reads back value by value.
// Input: a mode byte (flags, the list separator and a start position), the lengths of two sets,
// the sets, then the value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "text/quoting.h"

using namespace winutil;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

bool IsAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// --- The references ---

unsigned char U(char c) { return static_cast<unsigned char>(c); }

bool RefInSet(char c, std::string_view set) {
  for (char s : set)
    if (s == c) return true;
  return false;
}

// Pairs low..high, an odd last character alone.
bool RefInRanges(char c, std::string_view ranges) {
  for (size_t i = 0; i < ranges.size(); i += 2) {
    if (i + 1 == ranges.size()) return c == ranges[i];
    if (U(ranges[i]) <= U(c) && U(c) <= U(ranges[i + 1])) return true;
  }
  return false;
}

std::string RefQuoteIfNeeded(std::string_view value, char q, std::string_view printable, std::string_view special,
                             std::string_view edge, bool noDoubling, bool force) {
  const std::string qs(1, q);
  if (noDoubling && force) return qs + std::string(value) + qs;
  bool need = force;
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (!noDoubling && c == q) need = true;
    if (!RefInRanges(c, printable)) need = true;
    if (RefInRanges(c, special)) need = true;
    if ((i == 0 || i == value.size() - 1) && RefInRanges(c, edge)) need = true;
  }
  if (!need) return std::string(value);
  std::string r = qs;
  for (char c : value) r += c == q && !noDoubling ? qs + qs : std::string(1, c);
  return r + qs;
}

std::string RefEscapeC(std::string_view v, std::string_view backslashSet, std::string_view hexSet, bool keepCRLF) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string r;
  for (size_t i = 0; i < v.size(); ++i) {
    const char c = v[i];
    if (keepCRLF && c == '\r' && i + 1 < v.size() && v[i + 1] == '\n') {
      r += "\r\n";
      ++i;
    } else if (c == '\t') {
      r += "\\t";
    } else if (c == '\n') {
      r += "\\n";
    } else if (c == '\r') {
      r += "\\r";
    } else if (c == '\\' || RefInSet(c, backslashSet)) {
      r += '\\';
      r += c;
    } else if (U(c) < 32 || U(c) == 127 || RefInSet(c, hexSet)) {
      r += "\\x";
      r += kHex[U(c) / 16];
      r += kHex[U(c) % 16];
    } else {
      r += c;
    }
  }
  return r;
}

int RefHexDigit(char c) {
  const std::string_view upper("0123456789ABCDEF"), lower("0123456789abcdef");
  if (upper.find(c) != std::string_view::npos) return static_cast<int>(upper.find(c));
  if (lower.find(c) != std::string_view::npos) return static_cast<int>(lower.find(c));
  return -1;
}

std::string RefUnescapeC(std::string_view t) {
  std::string r;
  size_t i = 0;
  while (i < t.size()) {
    if (t[i] != '\\' || i + 1 == t.size()) {
      r += t[i++];
      continue;
    }
    const char e = t[i + 1];
    i += 2;
    const char lower = e >= 'A' && e <= 'Z' ? static_cast<char>(e - 'A' + 'a') : e;
    const std::string_view letters("abfnrtv");
    const char codes[] = {7, 8, 12, 10, 13, 9, 11};
    if (letters.find(lower) != std::string_view::npos) {
      r += codes[letters.find(lower)];
    } else if (e >= '0' && e <= '7') {
      unsigned v = static_cast<unsigned>(e - '0');
      for (int more = 0; more < 2 && i < t.size() && t[i] >= '0' && t[i] <= '7'; ++more) v = v * 8 + static_cast<unsigned>(t[i++] - '0');
      r += static_cast<char>(v % 256);
    } else if (lower == 'x' && i + 2 <= t.size() && RefHexDigit(t[i]) >= 0 && RefHexDigit(t[i + 1]) >= 0) {
      r += static_cast<char>(RefHexDigit(t[i]) * 16 + RefHexDigit(t[i + 1]));
      i += 2;
    } else {
      r += e;  // the x of a malformed hexadecimal byte too
    }
  }
  return r;
}

// Positions 1-based, as the rule counts them.
bool RefFindQuoted(std::string_view t, int32_t& pos, std::string& value) {
  const int32_t n = static_cast<int32_t>(t.size());
  const auto at = [&](int32_t p) { return t[static_cast<size_t>(p - 1)]; };
  value.clear();
  int32_t p = pos < 1 ? 1 : pos;
  while (p <= n && at(p) != '\'') ++p;
  if (p > n) {
    pos = n + 1;
    return false;
  }
  int32_t next = n + 1;
  for (int32_t k = p + 1; k <= n; ++k) {
    if (at(k) != '\'') {
      value += at(k);
    } else if (k < n && at(k + 1) == '\'') {
      value += '\'';
      ++k;
    } else {
      next = k + 2;
      break;
    }
  }
  while (next <= n && at(next) != '\'') ++next;
  pos = next > n ? n + 1 : next;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const uint8_t mode = data[0];
  const size_t setLen = data[1] % 8;
  const size_t hexLen = data[2] % 4;
  std::string_view rest = in.substr(3);

  // Sets taken from the input; the backslash set without letters and digits, which would read
  // back as escape letters or octal digits.
  std::string backslashSet, hexSet;
  for (size_t i = 0; i < setLen && i < rest.size(); ++i)
    if (!IsAlnum(rest[i])) backslashSet += rest[i];
  rest.remove_prefix(setLen < rest.size() ? setLen : rest.size());
  hexSet = std::string(rest.substr(0, hexLen));
  rest.remove_prefix(hexLen < rest.size() ? hexLen : rest.size());

  const bool keepCRLF = mode & 1;
  const std::string escaped = EscapeC(rest, backslashSet, hexSet, keepCRLF);
  Check(escaped == RefEscapeC(rest, backslashSet, hexSet, keepCRLF));
  Check(UnescapeC(escaped) == rest);
  Check(UnescapeC(rest) == RefUnescapeC(rest));
  Check(UnescapeC(rest).size() <= rest.size());
  const std::string logged = QuoteForLog(rest);
  Check(logged == RefQuoteIfNeeded(RefEscapeC(rest, "\"", "\x95", false), '"', "\x21\xFF", "", "", true, false));
  Check(logged.empty() == rest.empty());

  // Conditional quoting: the printable list from the input (the two sets joined, an odd
  // length leaving a lone character) or the command line's, the sets as special and edge
  // lists, the quote character and the flags from the mode.
  const std::string printable = mode & 2 ? backslashSet + hexSet : std::string("\x21\xFF");
  const char q = mode & 4 ? '"' : '\'';
  const bool noDoubling = mode & 8, force = mode & 16;
  const std::string special = mode & 32 ? hexSet : std::string();
  Check(QuoteIfNeeded(rest, q, printable, special, backslashSet, noDoubling, force) ==
        RefQuoteIfNeeded(rest, q, printable, special, backslashSet, noDoubling, force));

  // Values separated by the mode byte, written as a quoted list and read back.
  std::vector<std::string> values;
  std::string list;
  size_t start = 0;
  for (size_t i = 0; i <= rest.size(); ++i) {
    if (i == rest.size() || static_cast<uint8_t>(rest[i]) == mode) {
      values.emplace_back(rest.substr(start, i - start));
      list = AppendQuoted(list, values.back());
      start = i + 1;
    }
  }
  std::string text = list;
  for (const auto& v : values) Check(TakeQuoted(text, "\x01" "default") == v);
  Check(text.empty());

  // TakeQuoted on arbitrary text: the value found from position 1, or the default, and the
  // text from the new position on.
  text = std::string(rest);
  int32_t refPos = 1;
  std::string refValue;
  const bool refFound = RefFindQuoted(rest, refPos, refValue);
  Check(TakeQuoted(text, "\x01" "default") == (refFound ? refValue : std::string("\x01" "default")));
  const size_t from = static_cast<size_t>(refPos) - 1;
  Check(text == rest.substr(from < rest.size() ? from : rest.size()));

  // Arbitrary text as a list: positions stay within 1..Length+1 and always move on.
  int32_t pos = static_cast<int32_t>(mode) - 8;
  std::string value;
  for (int guard = 0; guard <= static_cast<int>(rest.size()) + 1; ++guard) {
    const int32_t before = pos;
    int32_t wantPos = pos;
    std::string wantValue;
    const bool want = RefFindQuoted(rest, wantPos, wantValue);
    const bool found = FindQuoted(rest, pos, value);
    Check(found == want && pos == wantPos && value == wantValue);
    Check(pos >= 1 && pos <= static_cast<int32_t>(rest.size()) + 1);
    Check(value.size() <= rest.size());
    if (!found) {
      Check(value.empty());
      break;
    }
    Check(pos > before);
  }
  return 0;
}
