// The full BIOS scan (all four strings) on the images a machine shows at the top of its first
// megabyte, each kBIOSImageSize bytes:
//  - the top 8 KB of the system BIOS images Debian ships (seabios: the QEMU BIOS, its 256 KB
//    build and the microvm one) and the first 8 KB of the VGA BIOS images (seabios' and the
//    Bochs vgabios package's), as scripts/bench.sh cuts them into the folder that
//    PK_BENCH_ROMS names;
//  - all zero bytes (a machine whose top of the first megabyte reads as empty).
// Each scan is paired with one memchr pass over the same image, the least a search of it costs.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/benchsupport.h"
#include "sysinfo/biosscan.h"

using namespace winutil;

namespace {

struct Image {
  std::string name, bytes;
};

// The images of the folder PK_BENCH_ROMS names (a Linux path; under Wine on drive Z:).
std::vector<Image> RomImages() {
  std::vector<Image> images;
  const char* dir = std::getenv("PK_BENCH_ROMS");
  if (!dir || !*dir) return images;
  std::string path = dir;
#ifdef _WIN32
  if (path[0] == '/') path = "Z:" + path;
#endif
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(path, ec)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() != static_cast<size_t>(kBIOSImageSize)) continue;
    images.push_back({entry.path().stem().string(), bytes});
  }
  std::sort(images.begin(), images.end(), [](const Image& x, const Image& y) { return x.name < y.name; });
  return images;
}


// What the scan finds is what a real image holds; only the time is measured.
void BM_FullScan(benchmark::State& state, std::string image) {
  SetMix(state, "one 8 KB image", "30 us");
  for (auto _ : state) {
    std::string version, copyright;
    ScanBIOSVersionAndCopyright(image, version, copyright);
    std::string date = ScanBIOSDate(image);
    std::string serial = ScanBIOSSerialNumber(image);
    benchmark::DoNotOptimize(version);
    benchmark::DoNotOptimize(copyright);
    benchmark::DoNotOptimize(date);
    benchmark::DoNotOptimize(serial);
  }
}

// memchr over the whole image for its rarest byte, on from every hit to the image's end: one
// pass that reads all of it.
void BM_FullScan_Baseline_Memchr(benchmark::State& state, std::string image) {
  size_t counts[256] = {};
  for (unsigned char c : image) ++counts[c];
  const int rarest = static_cast<int>(std::min_element(std::begin(counts), std::end(counts)) - std::begin(counts));
  for (auto _ : state) {
    const char* p = image.data();
    benchmark::DoNotOptimize(p);  // a fresh pass each time, not one hoisted out of the loop
    const char* const end = p + image.size();
    size_t hits = 0;
    while (const void* hit = std::memchr(p, rarest, static_cast<size_t>(end - p))) {
      ++hits;
      p = static_cast<const char*>(hit) + 1;
    }
    benchmark::DoNotOptimize(hits);
  }
}

void BM_FullScan_NoImages(benchmark::State& state) {
  for (auto _ : state) state.SkipWithError("no ROM images: PK_BENCH_ROMS names none (run scripts/bench.sh)");
}

void Register() {
  std::vector<Image> images = RomImages();
  if (images.empty()) benchmark::RegisterBenchmark("BM_FullScan/NoImages", BM_FullScan_NoImages);
  images.push_back({"ZeroImage", std::string(kBIOSImageSize, '\0')});
  for (const Image& im : images) {
    benchmark::RegisterBenchmark(("BM_FullScan/" + im.name).c_str(), BM_FullScan, im.bytes)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("BM_FullScan_Baseline_Memchr/" + im.name).c_str(), BM_FullScan_Baseline_Memchr,
                                 im.bytes)
        ->Unit(benchmark::kMicrosecond);
  }
}
[[maybe_unused]] const bool kRegistered = (Register(), true);

}  // namespace

BENCHMARK_MAIN();
