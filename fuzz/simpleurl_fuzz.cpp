// URL simplification of whatever the host passes:
//   - the result is a part of the text, starting after at most the scheme and one "www."
//     (offset 0, 4, 7 or 11) and ending at the first "/" after that start, or at the text's end;
//   - a simplified URL never holds a "/";
//   - the result with "http://www." in front simplifies to itself again.
// The upper-case twin is made with ASCII rules here; the module uses the system's ANSI
// upper-casing, which keeps the length and maps no other byte onto these ASCII prefixes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "plugin/simpleurltext.h"
#include "text/strings.h"

using namespace winutil;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

std::string_view Simplify(const std::vector<char>& text, std::string& upper) {
  upper = UpperAscii(std::string_view(text.data(), text.size()));
  return SimplifyUrl(std::string_view(text.data(), text.size()), upper);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<char> text(data, data + size);  // exactly the input, for ASan
  std::string upper;
  const std::string_view simple = Simplify(text, upper);

  const char* begin = text.data();
  const char* end = begin + text.size();
  Check(simple.empty() || (simple.data() >= begin && simple.data() + simple.size() <= end));
  const size_t offset = simple.empty() ? 0 : static_cast<size_t>(simple.data() - begin);
  Check(simple.empty() || offset == 0 || offset == 4 || offset == 7 || offset == 11);
  Check(simple.find('/') == std::string_view::npos);
  if (!simple.empty() && simple.data() + simple.size() != end) Check(simple.data()[simple.size()] == '/');

  const std::string prefixed = "http://www." + std::string(simple);
  const std::vector<char> again(prefixed.begin(), prefixed.end());
  std::string againUpper;
  Check(Simplify(again, againUpper) == simple);
  return 0;
}
