// The full BIOS scan (all four strings) on images where nothing is found, so every search
// runs over the whole image: a repetition of letters makes each serial-number candidate walk
// its full 128 bytes before the run rule rejects it, and repeated 00/00/00 makes each date
// check read its 8 bytes and every candidate walk to its end for want of a non-zero character.
#include <benchmark/benchmark.h>

#include <string>

#include "sysinfo/biosscan.h"

namespace {

// The unit repeated over the image, with a zero byte at the serial number's fixed place, whose
// cleaning rule (unlike the search's) would accept such a text.
std::string Repeated(std::string_view unit) {
  std::string image;
  while (image.size() < kBIOSImageSize) image += unit;
  image.resize(kBIOSImageSize);
  image[kBIOSSerialOffset] = '\0';
  return image;
}

void ScanAll(benchmark::State& state, const std::string& image) {
  for (auto _ : state) {
    std::string version, copyright;
    ScanBIOSVersionAndCopyright(image, version, copyright);
    std::string date = ScanBIOSDate(image);
    std::string serial = ScanBIOSSerialNumber(image);
    benchmark::DoNotOptimize(version);
    benchmark::DoNotOptimize(copyright);
    benchmark::DoNotOptimize(date);
    benchmark::DoNotOptimize(serial);
    if (!date.empty() || !serial.empty() || !version.empty() || !copyright.empty()) {
      state.SkipWithError("the image was meant to yield nothing");
      break;
    }
  }
}

void BM_FullScanZeroImage(benchmark::State& state) { ScanAll(state, std::string(kBIOSImageSize, '\0')); }
void BM_FullScanRepeatedLetter(benchmark::State& state) { ScanAll(state, Repeated("A")); }
void BM_FullScanZeroDates(benchmark::State& state) { ScanAll(state, Repeated("00/00/00")); }

BENCHMARK(BM_FullScanZeroImage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullScanRepeatedLetter)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullScanZeroDates)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
