// The tolerant integer reader on arbitrary bytes: no crash, no undefined behaviour, a value of 0
// on every failure, and the same answer as std::from_chars wherever the text is plain decimal.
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

  int radix = 0;
  const std::string normal = NormalizeNumberText(text, &radix);
  Check(radix == 2 || radix == 8 || radix == 10 || radix == 16);
  Check(normal.size() <= text.size());  // cleaning only removes; "(x)" becomes the shorter "-x"
  const std::string plain = NormalizeNumberText(text, nullptr);
  Check(plain.size() <= text.size());

  int32_t value = 12345;
  const bool ok = TryTextToInt(text, value);
  if (!ok) Check(value == 0);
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
    if (!TryParseRadix(text.substr(1), r, v, wrapped)) Check(v == 0 && !wrapped);
    else if (wrapped) Check(v < 0);
  }
  return 0;
}
