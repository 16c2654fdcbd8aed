// Length-prefixed fields read from arbitrary bytes: nothing outside the input is touched
// (AddressSanitizer watches the buffer), a failure leaves the input as it was, a success
// consumes exactly the field, and every step gives what a plain reference reads: the length
// put together from its four bytes, lowest first, as a signed number, then the checks of the
// rule (at least four bytes, a length of 0 or more that the rest holds).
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

// The field at the start of `bytes` of which `remaining` count: false when there is none, else
// its value (the raw length bytes with lengthOnly) and its whole size.
bool RefField(const char* bytes, int64_t remaining, bool lengthOnly, std::string& value, int64_t& taken) {
  if (bytes == nullptr || remaining < 4) return false;
  uint32_t raw = 0;
  for (int i = 3; i >= 0; --i) raw = raw * 256 + static_cast<unsigned char>(bytes[i]);
  const int64_t n = raw >= 0x80000000u ? static_cast<int64_t>(raw) - 0x100000000LL : raw;
  if (n < 0 || n > remaining - 4) return false;
  value = lengthOnly ? std::string(bytes, 4) : std::string(bytes + 4, static_cast<size_t>(n));
  taken = n + 4;
  return true;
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
    std::string want;
    int64_t taken = 0;
    const bool found = RefField(before.data(), static_cast<int64_t>(before.size()), false, want, taken);
    bool failed = false;
    const std::string v = TakeField(list, "\x02" "def", &failed);
    Check(failed == !found && (!found || (v == want && list == before.substr(static_cast<size_t>(taken)))));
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
    std::string want;
    int64_t taken = 0;
    const bool found = RefField(p, remaining, lengthOnly, want, taken);
    bool failed = false;
    const std::string v = TakeFieldFromMemory(p, remaining, "d", &failed, lengthOnly);
    Check(failed == !found && (!found || (v == want && p == p0 + taken && remaining == r0 - taken)));
    if (failed) {
      Check(p == p0 && remaining == r0 && v == "d");
      break;
    }
    Check(remaining >= 0 && p > p0 && p <= begin + buf.size());
    Check(!lengthOnly || v.size() == 4);
  }
  return 0;
}
