// The tolerant integer reader on arbitrary bytes: no crash, no undefined behaviour, a value of 0
// on every failure, the same answer as std::from_chars wherever the text is plain decimal, and
// everywhere the answer of a plain reference written here from the rules: the cleaning steps
// one by one, then the digits read into a wide integer and the value's range checked at the
// end, instead of the reader's overflow tests digit by digit. The locale's decimal separator is
// the library's (a platform input, not part of the rule under test).
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "text/inttext.h"

using namespace winutil;

namespace {
void Check(bool cond) {
  if (!cond) std::abort();
}

// --- The reference ---

bool RefIsBlankOrQuote(char c) { return static_cast<unsigned char>(c) <= 32 || c == '\'' || c == '"'; }

// The digit value of c in the radix, or -1.
int RefDigit(char c, int radix) {
  int d = -1;
  if (c >= '0' && c <= '9') d = c - '0';
  else if (c >= 'A' && c <= 'Z') d = c - 'A' + 10;
  else if (c >= 'a' && c <= 'z') d = c - 'a' + 10;
  return d < radix ? d : -1;
}

// The digits of t in the radix, at least one and nothing else; the value saturates far above
// 32 bits, which is enough to decide any range check.
bool RefDigits(std::string_view t, int radix, int64_t& v) {
  v = 0;
  if (t.empty()) return false;
  for (char c : t) {
    const int d = RefDigit(c, radix);
    if (d < 0) return false;
    v = v > (int64_t{1} << 40) ? v : v * radix + d;
  }
  return true;
}

std::string RefNormalize(std::string_view text, int& radix) {
  std::string t;
  for (char c : text)
    if (!RefIsBlankOrQuote(c)) t += c;
  if (t.size() > 2 && t.front() == '(' && t.back() == ')' && t[1] != '-') t = "-" + t.substr(1, t.size() - 2);
  const char sep = LocaleDecimalSeparator();
  if (!t.empty()) {
    const char last = t.back();
    if (last == '.' || last == ',' || last == '=' || last == '-' ||
        (last == sep && std::string_view("bBoOdDlLhH").find(sep) == std::string_view::npos))
      t.pop_back();
  }
  radix = 10;
  if (t.size() < 2) return t;
  const char last = t.back();
  const auto starts = [&t](std::string_view p) { return t.compare(0, p.size(), p) == 0; };
  if (t[0] == '$') {
    if (t[1] != '+' && t[1] != '-') radix = 16, t.erase(0, 1);
  } else if (std::string_view("bBoOdDlLhH").find(last) != std::string_view::npos) {
    const std::string_view letters("bBoOdDlLhH");
    const int radixes[] = {2, 2, 8, 8, 10, 10, 10, 10, 16, 16};
    radix = radixes[letters.find(last)];
    t.pop_back();
  } else if (t.size() >= 3 && (starts("0x") || starts("0X") || starts("+$") || starts("-$"))) {
    if (t[2] != '+' && t[2] != '-') radix = 16, t = (t[0] == '-' ? "-" : "") + t.substr(2);
  } else if (t.size() >= 4 && (t[0] == '+' || t[0] == '-') && t[1] == '0' && (t[2] == 'x' || t[2] == 'X') &&
             t[3] != '+' && t[3] != '-') {
    radix = 16;
    t = (t[0] == '-' ? "-" : "") + t.substr(3);
  }
  return t;
}

// A sign, the digits, and the true value's range: down to -2^31, up to 2^31 - 1, or up to
// 2^32 - 1 when only the last digit took the value past 2^31 - 1 (then wrapped).
bool RefParseRadix(std::string_view t, int radix, int32_t& value, bool& wrapped) {
  value = 0;
  wrapped = false;
  radix = radix < 2 ? 2 : radix > 36 ? 36 : radix;
  const bool neg = !t.empty() && t[0] == '-';
  if (!t.empty() && (t[0] == '-' || t[0] == '+')) t.remove_prefix(1);
  int64_t v = 0, head = 0;
  if (!RefDigits(t, radix, v)) return false;
  RefDigits(t.substr(0, t.size() - 1), radix, head);  // 0 when there is only one digit
  if (neg) {
    if (v > 2147483648LL) return false;
    value = static_cast<int32_t>(-v);
    return true;
  }
  if (v > 4294967295LL || (v > 2147483647LL && head > 2147483647LL)) return false;
  value = static_cast<int32_t>(static_cast<uint32_t>(v));
  wrapped = v > 2147483647LL;
  return true;
}

bool RefTryTextToInt(std::string_view text, int32_t& value) {
  value = 0;
  int radix = 10;
  const std::string t = RefNormalize(text, radix);
  if (t.empty()) return false;
  int64_t v = 0;
  if (radix == 10 && t[0] == '-') {
    if (!RefDigits(std::string_view(t).substr(1), 10, v) || v > 2147483648LL) return false;
    value = static_cast<int32_t>(-v);
    return true;
  }
  if (radix == 10 || (radix == 16 && t[0] != '-')) {
    if (!RefDigits(std::string_view(t).substr(t[0] == '+' ? 1 : 0), radix, v) || v > 4294967295LL) return false;
    value = static_cast<int32_t>(static_cast<uint32_t>(v));
    return true;
  }
  bool wrapped = false;
  return RefParseRadix(t, radix, value, wrapped);
}

// An optional sign and 1 to 20 decimal digits: the reader's verdict is fully determined by the
// magnitude, so std::from_chars in 64 bits is an oracle for it.
void CheckPlainDecimal(std::string_view text, bool ok, int32_t value) {
  std::string_view digits = text;
  const bool neg = !digits.empty() && digits[0] == '-';
  if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) digits.remove_prefix(1);
  if (digits.empty() || digits.size() > 20) return;
  for (char c : digits)
    if (c < '0' || c > '9') return;
  // Leading zeros aside, more than 10 significant digits are out of range anyway.
  const size_t first = digits.find_first_not_of('0');
  const std::string_view sig = first == std::string_view::npos ? std::string_view("0") : digits.substr(first);
  if (sig.size() > 10) {
    Check(!ok && value == 0);
    return;
  }
  int64_t mag = 0;
  const auto r = std::from_chars(sig.data(), sig.data() + sig.size(), mag);
  Check(r.ec == std::errc() && r.ptr == sig.data() + sig.size());
  const int64_t v = neg ? -mag : mag;
  const bool want = neg ? v >= -2147483648LL : v <= 4294967295LL;
  Check(ok == want);
  if (want) Check(value == static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))));
  // Up to nine digits, also as the 32-bit reader in the standard library sees it.
  if (digits.size() <= 9 && text[0] != '+') {
    int32_t std_value = 0;
    const auto s = std::from_chars(text.data(), text.data() + text.size(), std_value);
    Check(s.ec == std::errc() && ok && value == std_value);
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  int radix = 0, refRadix = 0;
  const std::string normal = NormalizeNumberText(text, &radix);
  Check(normal == RefNormalize(text, refRadix) && radix == refRadix);
  Check(radix == 2 || radix == 8 || radix == 10 || radix == 16);
  Check(normal.size() <= text.size());  // cleaning only removes; "(x)" becomes the shorter "-x"
  const std::string plain = NormalizeNumberText(text, nullptr);
  Check(plain.size() <= text.size());

  int32_t value = 12345;
  const bool ok = TryTextToInt(text, value);
  if (!ok) Check(value == 0);
  int32_t refValue = 0;
  Check(ok == RefTryTextToInt(text, refValue) && value == refValue);
  CheckPlainDecimal(text, ok, value);

  // Whatever was read reads back the same from its own decimal and hexadecimal text.
  if (ok) {
    int32_t again = 0;
    Check(TryTextToInt(IntToDec(value), again) && again == value);
    Check(TryTextToInt("$" + IntToHexMin(value, 0), again) && again == value);
  }

  // The radix reader with the first byte choosing the radix, clamped or not.
  if (size > 0) {
    int32_t v = 7;
    bool wrapped = true;
    const int r = static_cast<int8_t>(data[0]);
    const bool parsed = TryParseRadix(text.substr(1), r, v, wrapped);
    if (!parsed) Check(v == 0 && !wrapped);
    else if (wrapped) Check(v < 0);
    int32_t refV = 0;
    bool refWrapped = false;
    Check(parsed == RefParseRadix(text.substr(1), r, refV, refWrapped) && v == refV && wrapped == refWrapped);
  }
  return 0;
}
