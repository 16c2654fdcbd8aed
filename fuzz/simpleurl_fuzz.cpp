// URL simplification of whatever the host passes:
//   - the result is a part of the text, starting after at most the scheme and one "www."
//     (offset 0, 4, 7 or 11) and ending at the first "/" after that start, or at the text's end;
//   - a simplified URL never holds a "/";
//   - the result with "http://www." in front simplifies to itself again.
//   - the result is that of a plain reference written here from the rule's steps, with its
//     own letter-case folding for the two prefix tests, in place and in letter case;
//     the code is given both an ASCII and the ANSI upper-case twin.
// The module's upper-case twin is the system's ANSI upper-casing, which keeps the length and
// maps no other byte onto these ASCII prefixes, so ASCII folding gives the same answers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plugin/simpleurltext.h"
#include "text/strings.h"

using namespace winutil;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// The reference: the offset and length of the result within the text.
std::pair<size_t, size_t> RefSimplify(std::string_view w) {
  const auto startsNoCase = [](std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
      const char c = s[i] >= 'a' && s[i] <= 'z' ? static_cast<char>(s[i] - 'a' + 'A') : s[i];
      if (c != prefix[i]) return false;
    }
    return true;
  };
  size_t offset = 0;
  if (startsNoCase(w, "HTTP://")) offset = 7;
  std::string_view rest = w.substr(offset);
  rest = rest.substr(0, rest.find('/'));
  if (startsNoCase(rest, "WWW.")) offset += 4, rest.remove_prefix(4);
  return {offset, rest.size()};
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

  const std::pair<size_t, size_t> ref = RefSimplify(std::string_view(text.data(), text.size()));
  Check(simple.size() == ref.second && (simple.empty() || simple.data() == text.data() + ref.first));
  const std::string ansiUpper = UpperAnsi(std::string_view(text.data(), text.size()));
  const std::string_view viaAnsi = SimplifyUrl(std::string_view(text.data(), text.size()), ansiUpper);
  Check(viaAnsi.size() == ref.second && (viaAnsi.empty() || viaAnsi.data() == text.data() + ref.first));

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
