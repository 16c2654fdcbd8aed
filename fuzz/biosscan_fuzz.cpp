// Runs every BIOS scanner on an arbitrary image. The input is padded with zero bytes or cut to
// the image size, and the image is copied into a buffer of exactly that size, so ASan reports
// any read past the image's end.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "sysinfo/biosscan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto image = std::make_unique<char[]>(kBIOSImageSize);
  std::memset(image.get(), 0, kBIOSImageSize);
  std::memcpy(image.get(), data, size < kBIOSImageSize ? size : kBIOSImageSize);
  const std::string_view view(image.get(), kBIOSImageSize);

  const std::string date = ScanBIOSDate(view);
  if (date.size() != 0 && date.size() != 8 && date.size() != 10) __builtin_trap();
  const std::string serial = ScanBIOSSerialNumber(view);
  if (serial.size() > 128) __builtin_trap();
  std::string version, copyright;
  ScanBIOSVersionAndCopyright(view, version, copyright);
  if (version.size() > 255 || copyright.size() > 255) __builtin_trap();
  return 0;
}
