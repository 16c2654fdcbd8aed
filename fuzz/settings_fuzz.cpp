// Debug settings and answer files read back from arbitrary bytes (an answer file is written by
// another program): no crash, nothing read outside the input (AddressSanitizer watches a copy
// of exactly the input's size), and:
//   - the settings read are those of the plain reference in debuginfo_reference.h: a field
//     that is missing or malformed keeps the current value, which is away from the default in
//     every field; the input is read over two different current settings, and whole settings
//     made from what was read are read again cut short at a place the input picks;
//   - serialising gives the reference's bytes, and reads back as the same settings;
//   - an answer's settings are present only when the answer has them, and are part of the
//     input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "debuginfo_reference.h"
#include "diagnostics/debugsettings.h"

using namespace winutil;
using namespace winutil::test;

namespace {
void Check(bool ok) {
  if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char> exact(data, data + size);  // heap block of exactly the input's size
  const std::string_view input(exact.data(), exact.size());

  const TDebugInfo current = RefCurrentSettings();
  const TDebugInfo read = DeserializeDebugInfo(input, current);
  Check(read == RefDeserialize(input, current));
  Check(DeserializeDebugInfo(input, TDebugInfo{}) == RefDeserialize(input, TDebugInfo{}));
  // Whole settings cut short: every field from the cut on keeps the current value.
  const std::string whole = SerializeDebugInfo(read);
  Check(whole == RefSerialize(read));
  Check(DeserializeDebugInfo(whole, TDebugInfo{}) == read);
  const size_t cut = size == 0 ? 0 : data[0] % (whole.size() + 1);
  const std::string_view shortened = std::string_view(whole).substr(0, cut);
  Check(DeserializeDebugInfo(shortened, current) == RefDeserialize(shortened, current));

  DebugAnswer a = ParseDebugAnswer(input);
  Check(a.hasSettings || a.settings.empty());
  Check(a.settings.size() <= size);
  if (a.hasSettings) Check(DeserializeDebugInfo(a.settings, current) == RefDeserialize(a.settings, current));
  return 0;
}
