#include "sysinfo/cpuinfo.h"

#include <cstdint>
#include <cstring>

namespace winutil {

void PrepareCPUInfo(TCPUInfo& info) {
  std::memset(&info, 0, sizeof info);
  for (uint32_t& v : info.CPUId) v = kCPUNotRead;
  for (uint32_t& v : info.CPUSerial) v = kCPUNotRead;
  for (uint32_t& v : info.CPUSerialNumber) v = kCPUNotRead;
}

void DecodeCPUIdLeaf1(const TCPUIdRegs& leaf1, TCPUInfo& info) {
  info.CPUId[0] = leaf1.eax;
  info.CPUId[1] = leaf1.ebx;
  info.CPUId[2] = leaf1.ecx;
  info.CPUId[3] = leaf1.edx;
  info.CPUType = static_cast<uint8_t>((leaf1.eax >> 12) & 3);
  info.CPUFamily = static_cast<uint8_t>((leaf1.eax >> 8) & 15);
  info.CPUModel = static_cast<uint8_t>((leaf1.eax >> 4) & 15);
  info.CPUStepping = static_cast<uint8_t>(leaf1.eax & 15);
}

void DecodeCPUVendor(const TCPUIdRegs& leaf0, TCPUInfo& info) {
  const uint32_t parts[3] = {leaf0.ebx, leaf0.edx, leaf0.ecx};
  for (int i = 0; i < 3; ++i)
    for (int b = 0; b < 4; ++b) info.CPUVendor[i * 4 + b] = static_cast<char>((parts[i] >> (8 * b)) & 0xFF);
}

void DecodeCPUSerial(const TCPUIdRegs& leaf3, TCPUInfo& info) {
  info.CPUSerial[0] = leaf3.edx;
  info.CPUSerial[1] = leaf3.ecx;
}

std::string CPUVendorText(const TCPUInfo& info) {
  // The field has no terminating zero of its own when all twelve characters are used.
  const void* zero = std::memchr(info.CPUVendor, 0, sizeof info.CPUVendor);
  const size_t n = zero ? static_cast<size_t>(static_cast<const char*>(zero) - info.CPUVendor) : sizeof info.CPUVendor;
  return std::string(info.CPUVendor, n);
}

int32_t ScaleTimeoutBySpeed(int32_t value, int32_t referenceMHz, double speedMHz, int32_t subtractMs) {
  int64_t result = value;
  if (referenceMHz > 0 && speedMHz > 0) {
    // A zero time-out stays zero even when the ratio overflows to infinity (which times zero has
    // no value).
    const double r =
        value == 0 ? 0.0 : static_cast<double>(referenceMHz) / speedMHz * static_cast<double>(value);
    // A result beyond the 32-bit range is held at its largest value rather than wrapped.
    if (r >= 2147483647.0) {
      result = INT32_MAX;
    } else if (r <= -2147483648.0) {
      result = INT32_MIN;
    } else {
      int64_t t = static_cast<int64_t>(r);
      if (static_cast<double>(t) < r) ++t;
      result = t;
    }
    result -= subtractMs;
  }
  if (result < 0) result = 0;
  if (result > INT32_MAX) result = INT32_MAX;
  return static_cast<int32_t>(result);
}

}  // namespace winutil
