// Escaping and quoted lists on arbitrary bytes: escaping then unescaping gives the value back,
// unescaping never grows, and a list of quoted values reads back value by value.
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
  Check(UnescapeC(escaped) == rest);
  Check(UnescapeC(rest).size() <= rest.size());
  const std::string logged = QuoteForLog(rest);
  Check(logged.empty() == rest.empty());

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

  // Arbitrary text as a list: positions stay within 1..Length+1 and always move on.
  int32_t pos = static_cast<int32_t>(mode) - 8;
  std::string value;
  for (int guard = 0; guard <= static_cast<int>(rest.size()) + 1; ++guard) {
    const int32_t before = pos;
    const bool found = FindQuoted(rest, pos, value);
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
