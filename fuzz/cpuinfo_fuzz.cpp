// The CPU decoders on arbitrary recorded registers, and the time-out arithmetic on arbitrary
// numbers. The input is read as leaves 0, 1 and 3 (EAX, EBX, ECX, EDX each), then a time-out,
// a reference speed, a measured speed and the time to take off; missing bytes are zero.
//
// Oracles: every field of the record is recomputed here in another way (bit by bit, by copying
// the register bytes) and nothing outside a decoder's own fields changes; the vendor text is at
// most twelve bytes, holds no zero and is the register bytes up to the first zero; the scaled
// time-out lies in 0..INT32_MAX and equals the rule's own steps: the reference speed over the
// measured one times the value in double (that order of operations is the rule's, so here the
// reference does what the code does), the smallest integer not below it, the time taken off,
// held to 0..INT32_MAX; and it is within one of the same conversion in long double.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sysinfo/cpuinfo.h"

using namespace winutil;

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the vendor oracle copies register bytes as they lie");

namespace {
void Check(bool cond) {
  if (!cond) std::abort();
}

// Bits lo .. lo+n-1 of v, one at a time.
uint8_t Bits(uint32_t v, int lo, int n) {
  unsigned r = 0;
  for (int i = 0; i < n; ++i) r |= ((v >> (lo + i)) & 1u) << i;
  return static_cast<uint8_t>(r);
}

bool SameRecord(const TCPUInfo& a, const TCPUInfo& b) {
  return a.IsAvailable == b.IsAvailable && std::memcmp(a.CPUId, b.CPUId, sizeof a.CPUId) == 0 &&
         std::memcmp(a.CPUVendor, b.CPUVendor, sizeof a.CPUVendor) == 0 && a.CPUType == b.CPUType &&
         a.CPUFamily == b.CPUFamily && a.CPUModel == b.CPUModel && a.CPUStepping == b.CPUStepping &&
         a.IsSerialAvailable == b.IsSerialAvailable && std::memcmp(a.CPUSerial, b.CPUSerial, sizeof a.CPUSerial) == 0 &&
         std::memcmp(a.CPUSerialNumber, b.CPUSerialNumber, sizeof a.CPUSerialNumber) == 0;
}

void CheckDecoders(const TCPUIdRegs& leaf0, const TCPUIdRegs& leaf1, const TCPUIdRegs& leaf3) {
  TCPUInfo prepared;
  std::memset(&prepared, 0xA5, sizeof prepared);
  PrepareCPUInfo(prepared);
  for (uint32_t v : prepared.CPUId) Check(v == kCPUNotRead);

  // Leaf 1: the registers as they are and the four bit fields of EAX.
  TCPUInfo info = prepared, expected = prepared;
  DecodeCPUIdLeaf1(leaf1, info);
  expected.CPUId[0] = leaf1.eax;
  expected.CPUId[1] = leaf1.ebx;
  expected.CPUId[2] = leaf1.ecx;
  expected.CPUId[3] = leaf1.edx;
  expected.CPUStepping = Bits(leaf1.eax, 0, 4);
  expected.CPUModel = Bits(leaf1.eax, 4, 4);
  expected.CPUFamily = Bits(leaf1.eax, 8, 4);
  expected.CPUType = Bits(leaf1.eax, 12, 2);
  Check(SameRecord(info, expected));

  // Leaf 0: the twelve bytes of EBX, EDX, ECX as they lie in memory.
  info = prepared;
  expected = prepared;
  DecodeCPUVendor(leaf0, info);
  std::memcpy(expected.CPUVendor, &leaf0.ebx, 4);
  std::memcpy(expected.CPUVendor + 4, &leaf0.edx, 4);
  std::memcpy(expected.CPUVendor + 8, &leaf0.ecx, 4);
  Check(SameRecord(info, expected));
  const std::string text = CPUVendorText(info);
  Check(text.size() <= 12);
  Check(text.find('\0') == std::string::npos);
  Check(text == std::string(expected.CPUVendor, strnlen(expected.CPUVendor, 12)));

  // Leaf 3: EDX, then ECX.
  info = prepared;
  expected = prepared;
  DecodeCPUSerial(leaf3, info);
  expected.CPUSerial[0] = leaf3.edx;
  expected.CPUSerial[1] = leaf3.ecx;
  Check(SameRecord(info, expected));
}

void CheckScaleTimeout(int32_t value, int32_t reference, double speed, int32_t subtract) {
  const int32_t result = ScaleTimeoutBySpeed(value, reference, speed, subtract);
  Check(result >= 0);
  if (!(reference > 0 && speed > 0)) {
    Check(result == (value < 0 ? 0 : value));
    return;
  }
  const long double exact = static_cast<long double>(reference) * value / static_cast<long double>(speed);
  long double rounded;
  if (exact >= 2147483647.0L)
    rounded = INT32_MAX;
  else if (exact <= -2147483648.0L)
    rounded = INT32_MIN;
  else
    rounded = std::ceil(exact);
  long double want = rounded - subtract;
  if (want < 0) want = 0;
  if (want > INT32_MAX) want = INT32_MAX;
  // The library divides first in double; the two may round to neighbouring integers.
  Check(std::fabs(want - static_cast<long double>(result)) <= 1);

  // Exactly, in the rule's order; a zero value stays zero even when the ratio is infinite.
  const double r = value == 0 ? 0.0 : static_cast<double>(reference) / speed * static_cast<double>(value);
  int64_t exactWant = r >= 2147483647.0 ? INT32_MAX : r <= -2147483648.0 ? INT32_MIN : static_cast<int64_t>(std::ceil(r));
  exactWant -= subtract;
  exactWant = exactWant < 0 ? 0 : exactWant > INT32_MAX ? INT32_MAX : exactWant;
  Check(result == exactWant);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  struct Input {
    TCPUIdRegs leaf0, leaf1, leaf3;
    int32_t value, reference;
    double speed;
    int32_t subtract;
  } in;
  std::memset(&in, 0, sizeof in);
  std::memcpy(&in, data, size < sizeof in ? size : sizeof in);
  CheckDecoders(in.leaf0, in.leaf1, in.leaf3);
  CheckScaleTimeout(in.value, in.reference, in.speed, in.subtract);
  return 0;
}
