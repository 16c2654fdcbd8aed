// The full BIOS scan (all four strings) on images where nothing is found, so every search
// runs over the whole image:
//  - all zero bytes (a machine whose top of the first megabyte reads as empty);
//  - one letter repeated: each serial-number candidate walks its full 128 bytes before the
//    repetition rule rejects it;
//  - "00/00/00" repeated: each date check reads its 8 bytes, and every candidate walks to its
//    end for want of a non-zero character;
//  - a ROM tail as a small open-source BIOS for virtual machines lays it out, made up here:
//    real-mode code, short messages, tables of 16-bit offsets, padding, and the reset jump
//    near the end, with no date, serial number or copyright sentence.
// The baseline is one memchr pass over an image, the least a search of it can cost.
#include <cstring>
#include <string>

#include "bench/benchsupport.h"
#include "sysinfo/biosscan.h"

using namespace winutil;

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

// Byte patterns of 16-bit real-mode code: prefixes, moves, pushes, calls and jumps with
// their short operands.
std::string CodeBytes(uint32_t& seed, size_t n) {
  static const unsigned char kOps[] = {0x66, 0x67, 0x89, 0x8B, 0x8D, 0x50, 0x53, 0x55, 0x5B, 0x5D, 0x58,
                                       0xE8, 0xE9, 0xEB, 0x74, 0x75, 0x0F, 0xB8, 0xBA, 0x31, 0xC3, 0xCB,
                                       0x83, 0x81, 0x39, 0x3C, 0x26, 0x2E, 0xCD, 0xFA, 0xFC, 0x9C};
  std::string r;
  while (r.size() < n) {
    seed = seed * 1664525u + 1013904223u;
    r += static_cast<char>(kOps[(seed >> 24) % sizeof kOps]);
    const int operands = static_cast<int>((seed >> 8) & 3);
    for (int i = 0; i < operands; ++i) {
      seed = seed * 1664525u + 1013904223u;
      // Operands: register codes, small displacements, segment-relative addresses.
      r += static_cast<char>((seed >> 28) < 5 ? 0 : (seed >> 20) & 0xFF);
    }
  }
  r.resize(n);
  return r;
}

std::string RomTailImage() {
  uint32_t seed = 20240611;
  std::string image;
  const char* messages[] = {"Booting from Hard Disk...\r\n", "Boot failed: not a bootable disk\r\n",
                            "No bootable device.\r\n", "enter boot menu\r\n", "Press ESC for boot menu.\r\n",
                            "PCI: BIOS32 ", "$PIR", "_32_", "Retrying in %d seconds.\r\n"};
  int m = 0;
  while (image.size() < 0x1E00) {
    image += CodeBytes(seed, 200 + (seed >> 20) % 300);
    image += messages[m++ % 9];
    image += '\0';
    // A table of 16-bit offsets into the segment.
    for (int i = 0; i < 12; ++i) {
      seed = seed * 1664525u + 1013904223u;
      image += static_cast<char>((seed >> 16) & 0xFF);
      image += static_cast<char>(0xE0 | ((seed >> 24) & 0x1F));
    }
  }
  image.resize(0x1E00);
  image.append(0x1FF0 - 0x1E00, '\xFF');                   // erased flash up to the reset vector
  image += std::string("\xEA\x5B\xE0\x00\xF0", 5);         // jmp far F000:E05B
  image.append(kBIOSImageSize - image.size(), '\0');       // no date, model byte 0
  // The serial number's fixed place reads whatever text starts there, cleaned: a zero byte of
  // code there, as such tails have.
  image[kBIOSSerialOffset] = '\0';
  return image;
}

// The time goal holds natively on the images without any date-like text (all zero, one letter
// repeated, a ROM tail); repeated "00/00/00" is measured for comparison, and the win32 build
// under Wine for information.
void BM_FullScan(benchmark::State& state, std::string image, bool goal) {
#ifndef _WIN32
  if (goal) state.SetLabel("limit 30 us");
#else
  (void)goal;
#endif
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

void BM_FullScan_Baseline_Memchr(benchmark::State& state) {
  // Over the zero image for a byte it lacks, so that the pass reads all of it.
  const std::string image(kBIOSImageSize, '\0');
  const int absent = 'A';
  for (auto _ : state) {
    const char* data = image.data();
    benchmark::DoNotOptimize(data);  // a fresh pass each time, not one hoisted out of the loop
    benchmark::DoNotOptimize(std::memchr(data, absent, image.size()));
  }
}

}  // namespace

BENCHMARK_CAPTURE(BM_FullScan, ZeroImage, std::string(kBIOSImageSize, '\0'), true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FullScan, RepeatedLetter, Repeated("A"), true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FullScan, ZeroDates, Repeated("00/00/00"), false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FullScan, RomTail, RomTailImage(), true)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullScan_Baseline_Memchr)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
