#include "text/quoting.h"

#include <cstring>

#include "text/inttext.h"
#include "text/strings.h"

namespace winutil {

namespace {

bool InSet(char c, std::string_view set) { return set.find(c) != std::string_view::npos; }

bool IsOctal(char c) { return c >= '0' && c <= '7'; }

// Returns -1 rather than 0 for a character that is no hex digit, so UnescapeC can tell `\x00` from
// a malformed escape.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Copies the bytes because a field may start at any address, where a direct int32_t read could be
// misaligned.
int32_t ReadLength(const char* p) {
  uint32_t n;
  std::memcpy(&n, p, 4);  // the list format is little-endian, as is x86
  return static_cast<int32_t>(n);
}

}  // namespace

std::string QuoteIfNeeded(std::string_view value, char q, std::string_view printable,
                          std::string_view special, std::string_view edge, bool noDoubling, bool force) {
  if (noDoubling && force) return std::string(1, q).append(value).append(1, q);
  bool need = force;
  // The scan stops at the first character that demands quotes. An empty printable list contains
  // nothing, so with it any non-empty value is quoted; an empty value is quoted only by force.
  for (size_t i = 0; i < value.size() && !need; ++i) {
    const char c = value[i];
    need = (!noDoubling && c == q) || !CharInRanges(c, printable) || CharInRanges(c, special) ||
           ((i == 0 || i + 1 == value.size()) && CharInRanges(c, edge));
  }
  if (!need) return std::string(value);
  std::string r(1, q);
  for (char c : value) {
    r += c;
    if (c == q && !noDoubling) r += c;
  }
  r += q;
  return r;
}

std::string QuoteForLog(std::string_view value) {
  // Escaping already turned each inner double quote into `\"`, so doubling is off. The range
  // starts at 0x21, just above the blank: `a b` gets quotes, `ab` does not.
  return QuoteIfNeeded(EscapeC(value, "\"", "\x95", false), '"', "\x21\xFF", "", "", true, false);
}

std::string EscapeC(std::string_view value, std::string_view backslashSet, std::string_view hexSet,
                    bool keepCRLF) {
  // One walk, run twice: the first only counts, the second fills the sized result.
  std::string r;
  auto walk = [&](auto&& put) {
    for (size_t i = 0; i < value.size(); ++i) {
      const char c = value[i];
      const unsigned char u = static_cast<unsigned char>(c);
      // A CR without an LF after it falls through and is escaped even with keepCRLF.
      if (keepCRLF && c == '\r' && i + 1 < value.size() && value[i + 1] == '\n') {
        put('\r', '\n');
        ++i;
      } else if (c == '\t') {
        put('\\', 't');
      } else if (c == '\n') {
        put('\\', 'n');
      } else if (c == '\r') {
        put('\\', 'r');
      } else if (c == '\\' || InSet(c, backslashSet)) {
        put('\\', c);
      } else if (u < 32 || u == 127 || InSet(c, hexSet)) {
        put('\\', 'x', HexDigitChar(u >> 4), HexDigitChar(u & 15));
      } else {
        put(c);
      }
    }
  };
  size_t total = 0;
  walk([&](auto... cs) { total += sizeof...(cs); });
  r.reserve(total);
  walk([&](auto... cs) { (r.push_back(cs), ...); });
  return r;
}

std::string UnescapeC(std::string_view text) {
  std::string r;
  r.reserve(text.size());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const char c = text[i];
    if (c != '\\' || i + 1 == n) {
      r += c;
      ++i;
      continue;
    }
    const char e = text[i + 1];
    i += 2;
    switch (e) {
      case 'a': case 'A': r += '\a'; continue;
      case 'b': case 'B': r += '\b'; continue;
      case 'f': case 'F': r += '\f'; continue;
      case 'n': case 'N': r += '\n'; continue;
      case 'r': case 'R': r += '\r'; continue;
      case 't': case 'T': r += '\t'; continue;
      case 'v': case 'V': r += '\v'; continue;
      default: break;
    }
    if (IsOctal(e)) {
      unsigned v = static_cast<unsigned>(e - '0');
      // One to three octal digits are read: `\101` gives 65, and `\777` gives 511, which the mask
      // cuts to 255.
      for (int k = 0; k < 2 && i < n && IsOctal(text[i]); ++k, ++i) v = v * 8 + static_cast<unsigned>(text[i] - '0');
      r += static_cast<char>(v & 0xFF);
    } else if ((e == 'x' || e == 'X') && i + 1 < n) {
      const int hi = HexValue(text[i]);
      const int lo = HexValue(text[i + 1]);
      if (hi >= 0 && lo >= 0) {
        r += static_cast<char>(hi * 16 + lo);
        i += 2;
      } else {
        r += e;  // not a hexadecimal byte: the x itself, and what follows is read normally
      }
    } else {
      r += e;
    }
  }
  return r;
}

std::string AppendQuoted(std::string_view prefix, std::string_view value) {
  std::string r(prefix);
  if (!prefix.empty()) r += ' ';
  r += '\'';
  for (char c : value) {
    r += c;
    if (c == '\'') r += c;
  }
  r += '\'';
  return r;
}

bool FindQuoted(std::string_view text, int32_t& position, std::string& value) {
  value.clear();
  const size_t len = text.size();
  const size_t start = position < 1 ? 0 : static_cast<size_t>(position) - 1;
  const size_t open = start < len ? text.find('\'', start) : std::string_view::npos;
  if (open == std::string_view::npos) {
    position = static_cast<int32_t>(len + 1);
    return false;
  }
  size_t i = open + 1;
  size_t next = len;  // where to look for the next value; len: the text ended inside this one
  while (i < len) {
    if (text[i] != '\'') {
      value += text[i++];
    } else if (i + 1 < len && text[i + 1] == '\'') {
      value += '\'';
      i += 2;
    } else {
      next = i + 2;  // past the closing quote and the separator after it
      break;
    }
  }
  // For `'a' 'b'` from position 1 the closing quote is at index 2, the search resumes at 4 and
  // position becomes 5. A value without a closing quote still counts as found and holds everything
  // up to the end.
  const size_t found = next < len ? text.find('\'', next) : std::string_view::npos;
  position = static_cast<int32_t>((found == std::string_view::npos ? len : found) + 1);
  return true;
}

std::string TakeQuoted(std::string& text, std::string_view def) {
  int32_t pos = 1;
  std::string value;
  if (!FindQuoted(text, pos, value)) value = std::string(def);
  // Without a quote pos is Length + 1, so text is emptied even when def is returned.
  const size_t from = static_cast<size_t>(pos) - 1;
  text = from < text.size() ? text.substr(from) : std::string();
  return value;
}

std::string AppendField(std::string_view list, std::string_view value) {
  std::string r(list);
  r += IntToRaw4(static_cast<int32_t>(value.size()));
  r.append(value);
  return r;
}

std::string TakeField(std::string& list, std::string_view def, bool* failed) {
  const char* p = list.data();
  int32_t remaining = list.size() > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(list.size());
  bool bad = false;
  std::string value = TakeFieldFromMemory(p, remaining, def, &bad, false);
  // p still points into list, so the offset is taken before erase moves the bytes.
  if (!bad) list.erase(0, static_cast<size_t>(p - list.data()));
  if (failed) *failed = bad;
  return value;
}

std::string TakeFieldFromMemory(const char*& p, int32_t& remaining, std::string_view def, bool* failed,
                                bool lengthOnly) {
  if (failed) *failed = true;
  if (!p || remaining < 4) return std::string(def);
  const int32_t n = ReadLength(p);
  // Subtracting from remaining, known to be at least 4, cannot overflow, whereas 4 + n could for a
  // huge n. With 7 bytes left and n = 3 the field just fits and remaining becomes 0.
  if (n < 0 || n > remaining - 4) return std::string(def);
  std::string value = lengthOnly ? std::string(p, 4) : std::string(p + 4, static_cast<size_t>(n));
  p += 4 + n;
  remaining -= 4 + n;
  if (failed) *failed = false;
  return value;
}

}  // namespace winutil
