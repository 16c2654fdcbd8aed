// Debug settings and answer files read back from arbitrary bytes (an answer file is written by
// another program): no crash, nothing read outside the input (AddressSanitizer watches a copy
// of exactly the input's size), and whatever is read serialises back to settings that read the
// same again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "diagnostics/debugsettings.h"

using namespace winutil;

namespace {
void Check(bool ok) {
  if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char> exact(data, data + size);  // heap block of exactly the input's size
  const std::string_view input(exact.data(), exact.size());

  TDebugInfo current;
  current.Caption = "current";
  current.SkipCount = 3;
  current.EnabledClasses = "WAPI";
  TDebugInfo read = DeserializeDebugInfo(input, current);
  Check(DeserializeDebugInfo(SerializeDebugInfo(read), TDebugInfo{}) == read);

  DebugAnswer a = ParseDebugAnswer(input);
  Check(a.hasSettings || a.settings.empty());
  Check(a.settings.size() <= size);
  if (a.hasSettings) DeserializeDebugInfo(a.settings, current);
  return 0;
}
