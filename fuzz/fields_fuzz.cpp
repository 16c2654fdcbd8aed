// Length-prefixed fields read from arbitrary bytes: nothing outside the input is touched
// (AddressSanitizer watches the buffer), a failure leaves the input as it was, and a success
// consumes exactly the field.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "text/quoting.h"

using namespace winutil;

namespace {
void Check(bool ok) {
  if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  // An exactly sized copy, so a read past its end is a finding.
  std::vector<char> buf(data + 1, data + size);
  const char* begin = buf.empty() ? nullptr : buf.data();

  std::string list(buf.begin(), buf.end());
  std::string rebuilt;
  for (;;) {
    const std::string before = list;
    bool failed = false;
    const std::string v = TakeField(list, "\x02" "def", &failed);
    if (failed) {
      Check(list == before && v == "\x02" "def");
      break;
    }
    Check(list.size() + v.size() + 4 == before.size());
    Check(before.compare(4, v.size(), v) == 0);
    rebuilt = AppendField(rebuilt, v);
  }
  // What was read is the front of the input, byte for byte.
  Check(std::string(buf.begin(), buf.end()).compare(0, rebuilt.size(), rebuilt) == 0);

  // The same walk over raw memory, with a remaining count that may understate the bytes.
  const char* p = begin;
  int32_t remaining = static_cast<int32_t>(buf.size());
  if (mode & 0x80) remaining -= mode & 0x7F;
  const bool lengthOnly = mode & 1;
  for (;;) {
    const char* p0 = p;
    const int32_t r0 = remaining;
    bool failed = false;
    const std::string v = TakeFieldFromMemory(p, remaining, "d", &failed, lengthOnly);
    if (failed) {
      Check(p == p0 && remaining == r0 && v == "d");
      break;
    }
    Check(remaining >= 0 && p > p0 && p <= begin + buf.size());
    Check(!lengthOnly || v.size() == 4);
  }
  return 0;
}
