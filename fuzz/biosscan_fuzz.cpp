// Runs every BIOS scanner on an arbitrary image. The image is the input itself (cut to the
// image size), copied into a heap block of exactly that size, so ASan reports any read past the
// image's end. A short input is a short image, which the scanners must take as well; the
// corpus holds full-size images for the fixed places near the end. Nothing is padded: padding
// every input to the full size made each run scan 8 KB of zeros.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "sysinfo/biosscan.h"

using namespace winutil;

namespace {
void Check(bool ok) {
  if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t n = size < static_cast<size_t>(kBIOSImageSize) ? size : static_cast<size_t>(kBIOSImageSize);
  const std::vector<char> image(data, data + n);
  const std::string_view view(image.data(), image.size());

  // A date is 8 or 10 characters copied from the image.
  const std::string date = ScanBIOSDate(view);
  Check(date.empty() || ((date.size() == 8 || date.size() == 10) && view.find(date) != std::string_view::npos));
  const std::string serial = ScanBIOSSerialNumber(view);
  Check(serial.size() <= 128);
  std::string version, copyright;
  ScanBIOSVersionAndCopyright(view, version, copyright);
  Check(version.size() <= 255 && copyright.size() <= 255);
  return 0;
}
