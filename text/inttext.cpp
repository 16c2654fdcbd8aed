#include "text/inttext.h"

#include <atomic>
#include <cstdint>
#include <cstring>

#include "text/textplatform.h"

namespace winutil {

namespace {
const char kHexDigits[] = "0123456789ABCDEF";
constexpr uint32_t kUMax = 4294967295u;
constexpr int32_t kIntMax = 2147483647;
constexpr int32_t kIntMin = -2147483647 - 1;

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Decimal digits of an unsigned value, written backwards into the end of buf; returns the start.
inline char* UDecDigits(uint32_t u, char* end) {
  char* p = end;
  do {
    *--p = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u);
  return p;
}
}  // namespace

// ---- Formatting ----

std::string BoolToDigit(bool b) { return b ? "1" : "0"; }

std::string IntToDec(int32_t v) {
  char buf[12];
  char* end = buf + sizeof buf;
  // Negate in unsigned arithmetic so that -2147483648 needs no special case.
  const uint32_t mag = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
  char* p = UDecDigits(mag, end);
  if (v < 0) *--p = '-';
  return std::string(p, end);
}

std::string IntToDecZeroPad(int32_t v, int width) {
  char buf[12];
  char* end = buf + sizeof buf;
  const uint32_t mag = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
  const char* p = UDecDigits(mag, end);
  const int digits = static_cast<int>(end - p);
  const int sign = v < 0 ? 1 : 0;
  const int pad = width - sign - digits;
  std::string r;
  r.reserve(static_cast<size_t>(sign + (pad > 0 ? pad : 0) + digits));
  if (sign) r.push_back('-');
  if (pad > 0) r.append(static_cast<size_t>(pad), '0');
  r.append(p, static_cast<size_t>(digits));
  return r;
}

std::string UIntToDec(int32_t v) {
  char buf[12];
  char* end = buf + sizeof buf;
  return std::string(UDecDigits(static_cast<uint32_t>(v), end), end);
}

std::string IntToHex8(int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  std::string r(8, '0');
  for (int i = 0; i < 8; ++i) r[7 - i] = kHexDigits[(u >> (4 * i)) & 15];
  return r;
}

std::string IntToHexMin(int32_t v, int minDigits) {
  const uint32_t u = static_cast<uint32_t>(v);
  const unsigned char bytes[4] = {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
                                  static_cast<unsigned char>(u >> 16), static_cast<unsigned char>(u >> 24)};
  return BytesToHex(bytes, 4, minDigits);
}

std::string BytesToHex(const void* buf, int count, int minDigits) {
  const unsigned char* b = static_cast<const unsigned char*>(buf);
  if (!b) count = 0;
  int needed = 0;
  for (int i = count - 1; i >= 0; --i) {
    if (b[i] != 0) {
      needed = 2 * (i + 1) - ((b[i] >> 4) == 0 ? 1 : 0);
      break;
    }
  }
  int width = minDigits > needed ? minDigits : needed;
  if (width < 1) width = 1;
  std::string r(static_cast<size_t>(width), '0');
  // Digits from the right: low nibble, then high nibble of each byte; positions beyond the
  // buffer's 2 x count digits stay "0".
  const int64_t avail = count > 0 ? 2 * static_cast<int64_t>(count) : 0;
  for (int k = 0; k < width && k < avail; ++k) {
    const unsigned char byte = b[k / 2];
    r[static_cast<size_t>(width - 1 - k)] = kHexDigits[(k & 1) ? (byte >> 4) : (byte & 15)];
  }
  return r;
}

// ---- Reading ----

namespace {
// Filled once per process; concurrent first calls store the same values.
std::atomic<char> g_decimalSeparator{'\0'};
// Which one-pass forms of TryTextToInt the separator leaves alone (see there): kDecimalSafe
// when it is no decimal digit, kHexSafe when it is no hexadecimal digit; none until it is known.
enum : unsigned char { kDecimalSafe = 1, kHexSafe = 2 };
std::atomic<unsigned char> g_separatorSafe{0};
// The separator as the cleaning drops it at a text's end: itself, or 0 when it is a radix letter
// (the letter rule reads it); 0 until it is known.
std::atomic<char> g_trailingSeparator{'\0'};

// The first call, out of line so that the readers below that ask for the separator make no
// call on their way.
__attribute__((noinline)) char FillDecimalSeparator() {
  char c = '\0';
  char buf[2] = {0, 0};
  if (textplatform::LocaleDecimalSeparator(buf, 2) > 0) c = buf[0];
  if (c == '\0') c = '.';
  const bool decimal = c >= '0' && c <= '9';
  const bool hex = decimal || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
  // The trailing separator before the forms it makes safe: a reader that finds them safe finds
  // it too.
  g_trailingSeparator.store(std::string_view("bBoOdDlLhH").find(c) == std::string_view::npos ? c : '\0',
                            std::memory_order_relaxed);
  g_separatorSafe.store((decimal ? 0 : kDecimalSafe) | (hex ? 0 : kHexSafe), std::memory_order_release);
  g_decimalSeparator.store(c, std::memory_order_relaxed);
  return c;
}

// The radix a text's last character names (b, o, d or l, h, in either case), or 0.
int RadixLetter(char c) {
  switch (c) {
    case 'b': case 'B': return 2;
    case 'o': case 'O': return 8;
    case 'd': case 'D': case 'l': case 'L': return 10;
    case 'h': case 'H': return 16;
    default: return 0;
  }
}
}  // namespace

char LocaleDecimalSeparator() {
  const char c = g_decimalSeparator.load(std::memory_order_relaxed);
  return c != '\0' ? c : FillDecimalSeparator();
}

namespace {
// What the cleaning keeps: all but blanks, control characters and quotes, which may stand
// anywhere (thousands blanks, pasted quotes).
inline bool KeptInNumber(char c) { return static_cast<unsigned char>(c) > 32 && c != '\'' && c != '"'; }

// What the cleaning drops at a text's end: a point, comma, equals sign, minus, or the decimal
// separator unless it is a radix letter.
inline bool IsTrailingMark(char c) {
  if (c == '.' || c == ',' || c == '=' || c == '-') return true;
  LocaleDecimalSeparator();  // known from here on
  const char sep = g_trailingSeparator.load(std::memory_order_relaxed);
  return sep != '\0' && c == sep;
}

// Where the cleaning's rules leave a number among the characters it kept: [begin, end) of
// them, and the radix its prefix or suffix names.
struct NumberSpan {
  size_t begin = 0;
  size_t end = 0;
  int radix = 10;
};

// The cleaning's rules on the kept characters p[0, n): accounting notation, one trailing mark,
// and with wantRadix the radix a prefix or suffix names, which is left out of the span. A
// rule that turns a character into a sign (the accounting "(", a "-" before the "$" or "0x"
// it removes) writes it into p.
NumberSpan CleanNumberSpan(char* p, size_t n, bool wantRadix) {
  NumberSpan s{0, n, 10};
  // Accounting notation: (12) is -12.
  if (n > 2 && p[0] == '(' && p[n - 1] == ')' && p[1] != '-') {
    p[0] = '-';
    --s.end;
  }
  // One trailing point, comma, equals sign, minus or decimal separator is dropped: "12," is 12.
  if (s.end > 0 && IsTrailingMark(p[s.end - 1])) --s.end;
  if (!wantRadix || s.end < 2) return s;
  const char c0 = p[0], c1 = p[1], cl = p[s.end - 1];
  if (c0 == '$') {
    if (c1 != '+' && c1 != '-') {
      s.radix = 16;
      s.begin = 1;
    }
    return s;
  }
  // The radix letter comes before the prefixes, so 0x1B is the binary text 0x1.
  if (const int letter = RadixLetter(cl)) {
    s.radix = letter;
    --s.end;
    return s;
  }
  if (s.end >= 3 && ((c0 == '0' && (c1 == 'x' || c1 == 'X')) || ((c0 == '+' || c0 == '-') && c1 == '$'))) {
    if (p[2] != '+' && p[2] != '-') {
      s.radix = 16;
      if (c0 == '-') {
        p[1] = '-';  // -$1F -> -1F
        s.begin = 1;
      } else {
        s.begin = 2;
      }
    }
    return s;
  }
  if (s.end >= 4 && (c0 == '+' || c0 == '-') && c1 == '0' && (p[2] == 'x' || p[2] == 'X') && p[3] != '+' &&
      p[3] != '-') {
    s.radix = 16;
    if (c0 == '-') {
      p[2] = '-';  // -0x1F -> -1F
      s.begin = 2;
    } else {
      s.begin = 3;
    }
  }
  return s;
}
}  // namespace

std::string NormalizeNumberText(std::string_view text, int* radix) {
  std::string t;
  t.reserve(text.size());
  for (char c : text)
    if (KeptInNumber(c)) t.push_back(c);
  const NumberSpan s = CleanNumberSpan(t.data(), t.size(), radix != nullptr);
  if (radix) *radix = s.radix;
  t.erase(s.end);
  t.erase(0, s.begin);
  return t;
}

bool TryParseDecSigned(std::string_view text, int32_t& value) {
  value = 0;
  size_t i = 0;
  bool neg = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    neg = text[0] == '-';
    i = 1;
  }
  if (i >= text.size()) return false;
  // Accumulate the magnitude; the limit is 2147483648 for negative numbers.
  const uint32_t limit = neg ? 2147483648u : 2147483647u;
  uint32_t v = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (!IsDigit(c)) return false;
    const uint32_t d = static_cast<uint32_t>(c - '0');
    if (v > (limit - d) / 10) return false;
    v = v * 10 + d;
  }
  value = neg ? static_cast<int32_t>(0u - v) : static_cast<int32_t>(v);
  return true;
}

bool TryParseDecUnsigned(std::string_view text, int32_t& value) {
  value = 0;
  size_t i = (!text.empty() && text[0] == '+') ? 1 : 0;
  const size_t n = text.size() - i;
  if (n == 0) return false;
  // Up to nine digits cannot overflow; each further digit d is accepted only while the value so
  // far is at most (4294967295 - d) / 10.
  const size_t direct_end = i + (n < 10 ? n : 9);
  uint32_t v = 0;
  for (; i < direct_end; ++i) {
    const char c = text[i];
    if (!IsDigit(c)) return false;
    v = v * 10 + static_cast<uint32_t>(c - '0');
  }
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (!IsDigit(c)) return false;
    const uint32_t d = static_cast<uint32_t>(c - '0');
    if (v > (kUMax - d) / 10) return false;
    v = v * 10 + d;
  }
  value = static_cast<int32_t>(v);
  return true;
}

bool TryParseHex(std::string_view text, int32_t& value) {
  value = 0;
  size_t i = (!text.empty() && text[0] == '+') ? 1 : 0;
  if (i >= text.size()) return false;
  uint32_t v = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    uint32_t d;
    if (c >= '0' && c <= '9')
      d = static_cast<uint32_t>(c - '0');
    else if (c >= 'A' && c <= 'F')
      d = static_cast<uint32_t>(c - 'A' + 10);
    else if (c >= 'a' && c <= 'f')
      d = static_cast<uint32_t>(c - 'a' + 10);
    else
      return false;
    if (v > 0x0FFFFFFFu) return false;
    v = (v << 4) | d;
  }
  value = static_cast<int32_t>(v);
  return true;
}

namespace {
// Truncating division by the radix. Powers of two divide by shifting; a negative dividend is
// biased first so that the shift rounds toward zero like the division operator does.
template <int Shift>
struct ShiftDivider {
  int32_t Div(int32_t a) const {
    const int32_t bias = (a >> 31) & ((1 << Shift) - 1);
    return (a + bias) >> Shift;
  }
  uint32_t Div(uint32_t a) const { return a >> Shift; }
  int32_t Mul(int32_t a) const { return static_cast<int32_t>(static_cast<uint32_t>(a) << Shift); }
  uint32_t Mul(uint32_t a) const { return a << Shift; }
  int Radix() const { return 1 << Shift; }
};

struct GeneralDivider {
  int radix;
  int32_t Div(int32_t a) const { return a / radix; }
  uint32_t Div(uint32_t a) const { return a / static_cast<uint32_t>(radix); }
  int32_t Mul(int32_t a) const { return a * radix; }
  uint32_t Mul(uint32_t a) const { return a * static_cast<uint32_t>(radix); }
  int Radix() const { return radix; }
};

inline int RadixDigit(char c, int radix) {
  int d;
  if (c >= '0' && c <= '9')
    d = c - '0';
  else if (c >= 'A' && c <= 'Z')
    d = c - 'A' + 10;
  else if (c >= 'a' && c <= 'z')
    d = c - 'a' + 10;
  else
    return -1;
  return d < radix ? d : -1;
}

// text is the digits after an optional sign.
template <class Divider>
bool ParseDigits(std::string_view digits, bool neg, const Divider& dv, int32_t& value, bool& wrapped) {
  const int radix = dv.Radix();
  if (neg) {
    // Accumulating downward reaches -2147483648 without overflow.
    int32_t v = 0;
    for (char c : digits) {
      const int d = RadixDigit(c, radix);
      if (d < 0) return false;
      // v * radix - d >= -2147483648  <=>  v >= ceil((-2147483648 + d) / radix), and truncating
      // division of a non-positive number is that ceiling.
      if (v < dv.Div(static_cast<int32_t>(kIntMin + d))) return false;
      v = dv.Mul(v) - d;
    }
    value = v;
    return true;
  }
  uint32_t v = 0;
  bool wrap = false;
  for (size_t i = 0; i < digits.size(); ++i) {
    const int d = RadixDigit(digits[i], radix);
    if (d < 0 || wrap) return false;
    const uint32_t ud = static_cast<uint32_t>(d);
    if (v > dv.Div(static_cast<uint32_t>(kIntMax) - ud)) {
      // Beyond 2147483647: allowed only as the last digit and up to 4294967295.
      if (i + 1 != digits.size() || v > dv.Div(kUMax - ud)) return false;
      wrap = true;
    }
    v = dv.Mul(v) + ud;
  }
  value = static_cast<int32_t>(v);
  wrapped = wrap;
  return true;
}
}  // namespace

bool TryParseRadix(std::string_view text, int radix, int32_t& value, bool& wrapped) {
  value = 0;
  wrapped = false;
  if (text.empty() || text == "-" || text == "+") return false;
  if (radix < 2) radix = 2;
  if (radix > 36) radix = 36;
  const bool neg = text[0] == '-';
  if (text[0] == '-' || text[0] == '+') text.remove_prefix(1);
  // The divider is chosen once for the whole text.
  switch (radix) {
    case 2: return ParseDigits(text, neg, ShiftDivider<1>{}, value, wrapped);
    case 4: return ParseDigits(text, neg, ShiftDivider<2>{}, value, wrapped);
    case 8: return ParseDigits(text, neg, ShiftDivider<3>{}, value, wrapped);
    case 16: return ParseDigits(text, neg, ShiftDivider<4>{}, value, wrapped);
    case 32: return ParseDigits(text, neg, ShiftDivider<5>{}, value, wrapped);
    default: return ParseDigits(text, neg, GeneralDivider{radix}, value, wrapped);
  }
}

namespace {
// Hexadecimal digit values by character; 16 marks a character that is not a digit.
constexpr auto kHexValue = [] {
  struct Table {
    unsigned char v[256];
  } t{};
  for (int c = 0; c < 256; ++c)
    t.v[c] = c >= '0' && c <= '9' ? static_cast<unsigned char>(c - '0')
             : c >= 'A' && c <= 'F' ? static_cast<unsigned char>(c - 'A' + 10)
             : c >= 'a' && c <= 'f' ? static_cast<unsigned char>(c - 'a' + 10)
                                    : 16;
  return t;
}();

// One to eight hexadecimal digits p..end, read in one pass; false when any is no digit. The
// digits are checked once at the end (a non-digit's 16 sets a bit no digit sets), so the loop
// has no branch but its own.
inline bool ReadShortHex(const char* p, const char* end, int32_t& value) {
  uint32_t v = 0, seen = 0;
  for (; p != end; ++p) {
    const unsigned d = kHexValue.v[static_cast<unsigned char>(*p)];
    seen |= d;
    v = (v << 4) | d;
  }
  if (seen > 15) return false;
  value = static_cast<int32_t>(v);
  return true;
}

// The cleaning drops a trailing decimal separator; texts of digits alone come out of it
// unchanged only when the separator is no digit of their radix. Until the separator is known
// the general route answers (and looks it up), so the one-pass forms make no call.
inline bool SeparatorSafe(unsigned char form) { return g_separatorSafe.load(std::memory_order_acquire) & form; }

// Whether the machine word holds ten decimal digits. Where it does, the decimal one-pass form
// reads two digits a step in it (one end test for two digits). On 32-bit targets, where 64-bit
// arithmetic costs pairs of instructions, the first nine digits are read in 32 bits and the
// tenth takes one widening step, and the hexadecimal forms are told apart before the decimal
// attempt: there the attempt costs them more than the two tests cost the decimal form.
constexpr bool kWideWord = sizeof(void*) >= 8;

// The digits p..end (1 to 10 of them) as a number; false when one is no digit.
inline bool ShortDecimalDigits(const char* p, const char* end, uint64_t& v) {
  if constexpr (kWideWord) {
    // The first digit of an odd count alone, then two a step.
    const char* q = p;
    v = 0;
    if ((end - p) & 1) {
      v = static_cast<unsigned char>(*q) - static_cast<unsigned>('0');
      if (v > 9) return false;
      ++q;
    }
    for (; q != end; q += 2) {
      const unsigned d0 = static_cast<unsigned char>(q[0]) - static_cast<unsigned>('0');
      const unsigned d1 = static_cast<unsigned char>(q[1]) - static_cast<unsigned>('0');
      if ((d0 > 9) | (d1 > 9)) return false;
      v = v * 100 + (d0 * 10 + d1);
    }
  } else {
    // Nine digits cannot overflow 32 bits.
    const char* const nineEnd = end - p == 10 ? end - 1 : end;
    uint32_t v32 = 0;
    for (const char* q = p; q != nineEnd; ++q) {
      const unsigned d = static_cast<unsigned char>(*q) - static_cast<unsigned>('0');
      if (d > 9) return false;
      v32 = v32 * 10 + d;
    }
    v = v32;
    if (nineEnd != end) {
      const unsigned d = static_cast<unsigned char>(*nineEnd) - static_cast<unsigned>('0');
      if (d > 9) return false;
      v = v * 10 + d;
    }
  }
  return true;
}

// The value of a decimal number of that sign, checked once: -2147483648 to 4294967295 (the
// unsigned ones wrap).
inline bool StoreDecimal(bool neg, uint64_t v, int32_t& value) {
  const int64_t signedV = neg ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
  const bool ok = static_cast<uint64_t>(signedV + 2147483648) <= uint64_t{4294967295} + 2147483648;
  value = ok ? static_cast<int32_t>(static_cast<uint32_t>(signedV)) : 0;
  return ok;
}

// The general route for a text of more kept characters than ReadCleanedInt copies: the text
// cleaned as NormalizeNumberText cleans it and read in the radix it names, without building
// the cleaned copy on the heap. The cleaning drops characters anywhere but changes only the
// ends of what it keeps, so one pass finds how many characters are kept and the first and
// last four of them, the rules are applied to those, and a second pass copies the digits that
// are left into a buffer on the stack. Leading zeros are left out of the copy (they change no
// reader's value or verdict), so a text too long for the buffer has more significant digits
// than any 32-bit value and is no number.
bool ReadLongCleanedInt(std::string_view text, int32_t& value) {
  value = 0;
  const auto kept = KeptInNumber;
  size_t count = 0;
  char head[4] = {}, tail[4] = {};  // the first four kept characters; the last four, the last at tail[3]
  for (const char c : text) {
    if (!kept(c)) continue;
    if (count < 4) head[count] = c;
    tail[0] = tail[1];
    tail[1] = tail[2];
    tail[2] = tail[3];
    tail[3] = c;
    ++count;
  }
  // The cleaned text is kept characters [0, end), with the first one replaced by `first` when
  // that is set; the rules below look at its ends only.
  size_t end = count;
  char first = '\0';
  auto at = [&](size_t i) -> char {
    if (i == 0 && first) return first;
    if (i < 4) return head[i];
    return tail[3 - (count - 1 - i)];  // i is one of the last four kept characters
  };
  // Accounting notation: (12) is -12.
  if (end > 2 && at(0) == '(' && at(end - 1) == ')' && at(1) != '-') {
    first = '-';
    --end;
  }
  // One trailing point, comma, equals sign, minus or decimal separator is dropped.
  if (end > 0) {
    const char last = at(end - 1);
    bool drop = last == '.' || last == ',' || last == '=' || last == '-';
    if (!drop) {
      const char sep = LocaleDecimalSeparator();
      drop = last == sep && std::string_view("bBoOdDlLhH").find(sep) == std::string_view::npos;
    }
    if (drop) --end;
  }
  // The radix: the cleaned text becomes `sign` (when set) and characters [begin, end).
  int radix = 10;
  size_t begin = 0;
  char sign = '\0';
  if (end >= 2) {
    const char c0 = at(0), c1 = at(1), cl = at(end - 1);
    if (c0 == '$') {
      if (c1 != '+' && c1 != '-') {
        radix = 16;
        begin = 1;
      }
    } else {
      const int letter = RadixLetter(cl);
      if (letter) {
        radix = letter;
        --end;
      } else if (end >= 3 && ((c0 == '0' && (c1 == 'x' || c1 == 'X')) || ((c0 == '+' || c0 == '-') && c1 == '$'))) {
        if (at(2) != '+' && at(2) != '-') {
          radix = 16;
          begin = 2;
          if (c0 == '-') sign = '-';  // -$1F -> -1F
        }
      } else if (end >= 4 && (c0 == '+' || c0 == '-') && c1 == '0' && (at(2) == 'x' || at(2) == 'X') &&
                 at(3) != '+' && at(3) != '-') {
        radix = 16;
        begin = 3;
        if (c0 == '-') sign = '-';  // -0x1F -> -1F
      }
    }
  }
  if (!sign && begin >= end) return false;  // nothing left
  // The copy: the sign, then the digits without their leading zeros (one zero stays for a value
  // of zeros only, and before a sign that would otherwise come first).
  char buf[48];
  constexpr size_t kRoom = 40;  // more than the 32 binary digits of the longest value
  size_t n = 0;
  if (sign) buf[n++] = sign;
  bool firstSeen = sign != '\0', zeros = false, significant = false;
  size_t index = 0;
  for (const char k : text) {
    if (!kept(k)) continue;
    const size_t i = index++;
    if (i < begin) continue;
    if (i >= end) break;
    const char c = i == 0 && first ? first : k;
    if (!firstSeen) {
      firstSeen = true;
      if (c == '+' || c == '-') {
        buf[n++] = c;
        continue;
      }
    }
    if (!significant) {
      if (c == '0') {
        zeros = true;
        continue;
      }
      significant = true;
      if (zeros && (c == '+' || c == '-')) buf[n++] = '0';  // keeps such a sign where it was
    }
    if (n == kRoom) return false;
    buf[n++] = c;
  }
  if (!significant && zeros) buf[n++] = '0';
  if (n == 0) return false;
  return ReadCleanedNumber(std::string_view(buf, n), radix, value);
}

// The characters of a decimal number's cleaned forms: digits by their value, and the others by
// what they may be. kNoDigit marks the letters that no notation reads anywhere: digits of no
// radix up to 16, and no radix letter or "x".
enum : unsigned char { kDropped = 10, kSign = 11, kMark = 12, kOtherChar = 13, kNoDigit = 14 };
constexpr auto kSpacedDecimalClass = [] {
  struct Table {
    unsigned char v[256];
  } t{};
  for (int c = 0; c < 256; ++c)
    t.v[c] = c >= '0' && c <= '9'                      ? static_cast<unsigned char>(c - '0')
             : c <= 32 || c == '"' || c == '\''       ? static_cast<unsigned char>(kDropped)
             : c == '+' || c == '-'                    ? static_cast<unsigned char>(kSign)
             : c == '.' || c == ',' || c == '='        ? static_cast<unsigned char>(kMark)
             : (c | 0x20) >= 'g' && (c | 0x20) <= 'z' &&
                     std::string_view("hlox").find(static_cast<char>(c | 0x20)) == std::string_view::npos
                 ? static_cast<unsigned char>(kNoDigit)
                 : static_cast<unsigned char>(kOtherChar);
  return t;
}();

// A decimal number in any of its cleaned forms, read in one pass with no copy: blanks, control
// characters and quotes anywhere, then a sign, digits and one trailing mark (a point, comma,
// equals sign, minus or the decimal separator) among the characters kept. What the cleaning
// leaves of such a text is a sign and digits in radix 10, so that is its value. Answers 1 or 0
// with the value set, or -1 when the text has a kept character of another kind or in another
// place; only for a separator that is no digit (SeparatorSafe). Texts it can tell are no
// number in any notation it answers too: a mark with a kept character after it (no rule drops
// a mark that is not last but the accounting one, and a text that opens with "(" is of
// another kind), and a letter no notation reads.
int ReadSpacedDecimal(std::string_view text, int32_t& value) {
  value = 0;
  const char sep = g_trailingSeparator.load(std::memory_order_relaxed);
  bool kept = false, neg = false, mark = false, digits = false;
  uint32_t v = 0;
  uint64_t wide = 0;
  int significant = 0;  // digits from the first that is not 0
  const auto classOf = [](char c) -> unsigned { return kSpacedDecimalClass.v[static_cast<unsigned char>(c)]; };
  for (const char *q = text.data(), *const end = q + text.size(); q != end;) {
    const char c = *q++;
    unsigned k = classOf(c);
    if (k == kDropped) continue;
    if (mark) return 0;  // a kept character after a mark: "1.5"
    if (k < 10) {
      kept = digits = true;
      for (;;) {  // the digits that follow each other, in a loop of their own
        significant += (significant | k) != 0;
        if constexpr (kWideWord) {
          wide = wide * 10 + k;  // past 10 significant digits it is out of range, however it wraps
        } else if (significant < 10) {
          v = v * 10 + k;
        } else if (significant == 10) {
          wide = uint64_t{v} * 10 + k;
        }
        if (q == end || (k = classOf(*q)) >= 10) break;
        ++q;
      }
      continue;
    }
    if (k == kSign && !kept) {
      neg = c == '-';
    } else if (k == kMark || c == '-' || (c == sep && sep != '\0')) {
      mark = true;  // the last character kept, or no number
    } else if (k == kNoDigit) {
      return 0;
    } else {
      return -1;
    }
    kept = true;
  }
  if (!digits || significant > 10) return 0;
  return StoreDecimal(neg, kWideWord || significant == 10 ? wide : v, value) ? 1 : 0;
}

// The general route, the text read as NormalizeNumberText cleans it and TryTextToInt reads
// the cleaned text: a decimal number in a cleaned form in one pass (ReadSpacedDecimal), any
// other text by its kept characters, copied into a buffer on the stack in one pass (each
// written, and counted only when it is kept, so that blanks and quotes cost no branch), the
// cleaning's rules applied to the copy in place, and the span that is left read in its radix.
// A text of more kept characters than the buffer holds takes the two passes of
// ReadLongCleanedInt. Out of line, so that the one-pass forms below need no saved registers.
constexpr size_t kCleanedRoom = 64;

__attribute__((noinline)) bool ReadCleanedInt(std::string_view text, int32_t& value) {
  if (SeparatorSafe(kDecimalSafe)) {
    const int read = ReadSpacedDecimal(text, value);
    if (read >= 0) return read;
  }
  char kept[kCleanedRoom];
  size_t n = 0;
  for (const char c : text) {
    if (n == kCleanedRoom) return ReadLongCleanedInt(text, value);
    kept[n] = c;
    n += KeptInNumber(c);
  }
  value = 0;
  const NumberSpan s = CleanNumberSpan(kept, n, true);
  if (s.begin >= s.end) return false;
  return ReadCleanedNumber(std::string_view(kept + s.begin, s.end - s.begin), s.radix, value);
}
}  // namespace

// A text longer than the one-pass forms: when it is decimal digits with an optional sign, its
// leading zeros change nothing, so more than ten digits after them are out of range and fewer
// are read as they stand; the cleaning would leave such a text as it is. Anything else takes
// the general route.
__attribute__((noinline)) bool ReadLongDecimal(std::string_view text, int32_t& value) {
  const char* p = text.data();
  const char* const end = p + text.size();
  if (p == end) return ReadCleanedInt(text, value);
  const bool neg = *p == '-';
  p += neg || *p == '+';
  if (p == end) return ReadCleanedInt(text, value);
  // Eight characters at a time: all zeros, then all digits (a byte below "0" borrows, one above
  // "9" carries into its top bit; either sets a top bit that no digit sets).
  constexpr uint64_t kZeros = 0x3030303030303030ull, kNines = 0x4646464646464646ull, kTops = 0x8080808080808080ull;
  uint64_t w;
  while (end - p >= 8 && (std::memcpy(&w, p, 8), w == kZeros)) p += 8;
  while (p != end && *p == '0') ++p;
  const char* const significant = p;
  for (; end - p >= 8; p += 8) {
    std::memcpy(&w, p, 8);
    if (((w - kZeros) | (w + kNines)) & kTops) return ReadCleanedInt(text, value);
  }
  for (; p != end; ++p)
    if (static_cast<unsigned>(static_cast<unsigned char>(*p) - '0') > 9) return ReadCleanedInt(text, value);
  if (!SeparatorSafe(kDecimalSafe)) return ReadCleanedInt(text, value);
  value = 0;
  if (end - significant > 10) return false;
  uint64_t v = 0;
  for (const char* q = significant; q != end; ++q) v = v * 10 + static_cast<unsigned>(*q - '0');
  if (v > (neg ? 2147483648u : 4294967295u)) return false;
  value = static_cast<int32_t>(neg ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v));
  return true;
}


bool TryTextToInt(std::string_view text, int32_t& value) {
  const size_t n = text.size();
  const char* const begin = text.data();
  const char* const end = begin + n;
  // The forms read here in one pass are text that the cleaning below leaves as it is, so their
  // result is the one the general route gives without building a cleaned copy. The decimal form,
  // an optional sign and up to ten digits, is tried first; "$" and "0x" with up to eight
  // hexadecimal digits, which fail it at their first or second character, come out of the
  // cleaning as those digits in radix 16 ("0x" unless the last digit is a radix letter, b or d:
  // the letter rule comes first, so 0x1B is the binary text 0x1).
  if (n - 1 >= 11) return ReadLongDecimal(text, value);  // empty, or 12 characters and more
  const char c0 = begin[0];
  const auto other = [&]() {
    if (c0 == '$') {
      if (n >= 2 && n <= 9 && SeparatorSafe(kHexSafe) && ReadShortHex(begin + 1, end, value)) return true;
    } else if (c0 == '0' && n >= 3 && (begin[1] | 0x20) == 'x') {
      const char last = end[-1] | 0x20;
      // The letter rule reads such a text in radix 2 or 10 with its "0x" left in: no number.
      if (last == 'b' || last == 'd') {
        value = 0;
        return false;
      }
      if (n <= 10 && SeparatorSafe(kHexSafe) && ReadShortHex(begin + 2, end, value)) return true;
    }
    return ReadCleanedInt(text, value);
  };
  if constexpr (!kWideWord)
    if (c0 == '$' || (c0 == '0' && n >= 3 && (begin[1] | 0x20) == 'x')) return other();
  // A text whose last character is no digit is no plain decimal number: a cleaned form (a
  // trailing blank, quote or mark) takes one pass, the general route's, rather than two.
  const bool neg = c0 == '-';
  const char* const p = begin + (neg || c0 == '+');
  const size_t digits = static_cast<size_t>(end - p);
  if (digits - 1 >= 10) return digits == 0 ? ReadCleanedInt(text, value) : ReadLongDecimal(text, value);
  uint64_t v;
  if (!ShortDecimalDigits(p, end, v)) return other();
  if (!SeparatorSafe(kDecimalSafe)) return ReadCleanedInt(text, value);
  return StoreDecimal(neg, v, value);
}

int32_t TextToIntDef(std::string_view text, int32_t def) {
  int32_t v;
  return TryTextToInt(text, v) ? v : def;
}

bool IsHexText(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// ---- Hexadecimal text ----

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

char HexDigitChar(int v) { return (v >= 0 && v <= 15) ? kHexDigits[v] : '0'; }

std::string AddHexText(std::string_view a, std::string_view b) {
  if (!IsHexText(a)) a = "0";
  if (!IsHexText(b)) b = "0";
  const size_t n = a.size() > b.size() ? a.size() : b.size();
  std::string r(n, '0');
  int carry = 0;
  for (size_t k = 0; k < n; ++k) {
    const int da = k < a.size() ? HexDigitValue(a[a.size() - 1 - k]) : 0;
    const int db = k < b.size() ? HexDigitValue(b[b.size() - 1 - k]) : 0;
    const int sum = da + db + carry;
    carry = sum >= 16 ? 1 : 0;
    r[n - 1 - k] = kHexDigits[sum - 16 * carry];
  }
  if (carry) r.insert(r.begin(), '1');
  return r;
}

namespace {
// The process-wide seed of a 32-bit linear congruential generator. Draws update it with a
// compare-and-swap, so concurrent draws never lose the race in C++ terms and take no lock.
std::atomic<uint32_t> g_randomSeed{0};
}  // namespace

int32_t RandomBelow(int32_t n) {
  uint32_t seed = g_randomSeed.load(std::memory_order_relaxed);
  if (seed == 0) {
    uint32_t fresh = textplatform::ClockSeed();
    if (fresh == 0) fresh = 1;
    // Another thread may have seeded meanwhile; either seed is as good.
    g_randomSeed.compare_exchange_strong(seed, fresh, std::memory_order_relaxed);
    seed = g_randomSeed.load(std::memory_order_relaxed);
  }
  uint32_t next;
  do {
    next = seed * 134775813u + 1u;
  } while (!g_randomSeed.compare_exchange_weak(seed, next, std::memory_order_relaxed));
  if (n <= 0) return 0;
  return static_cast<int32_t>((static_cast<uint64_t>(next) * static_cast<uint32_t>(n)) >> 32);
}

std::string RandomHexText(int length) {
  if (length <= 0) return {};
  std::string r;
  r.reserve(static_cast<size_t>(length));
  auto group = [] { return IntToHexMin(RandomBelow(268435456), 7); };
  for (int i = 0; i < length / 7; ++i) r += group();
  if (const int rest = length % 7) r += group().substr(0, static_cast<size_t>(rest));
  return r;
}

// ---- Integer operations ----

int CompareUInt32(int32_t a, int32_t b) {
  const uint32_t ua = static_cast<uint32_t>(a), ub = static_cast<uint32_t>(b);
  return ua < ub ? -1 : (ua > ub ? 1 : 0);
}

uint32_t TickDiff(uint32_t now, uint32_t start) { return now - start; }  // unsigned arithmetic wraps

int32_t MaxOf(int32_t a, int32_t b) { return a > b ? a : b; }

int32_t ClampInt(int32_t v, int32_t lo, int32_t hi) {
  const int32_t m = v < hi ? v : hi;
  return m > lo ? m : lo;
}

bool NtSuccess(int32_t status) { return status >= 0; }

}  // namespace winutil
