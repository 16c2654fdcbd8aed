// Child program of the system-information tests for the 9x family: the test prefix tells Wine
// to report Windows 98 to this program. It places the test BIOS image at the top of the first
// megabyte (Wine keeps that megabyte mapped, as it does for DOS programs), runs one scenario
// and prints Key=value lines; the "INFO" entries go to the log file named on its command line.
// The library's finalisation runs at its exit, so with the trace marker present the trace
// ends in the unload summary.
//
//   sysinfo9x_child version
//   sysinfo9x_child direct <log>         ReadPhysicalMemory of the two BIOS blocks, direct only
//   sysinfo9x_child unreadable <log>     the same for 16 bytes at an address with nothing behind it
//   sysinfo9x_child dumponly <log>       the BIOS date at 0xFFFF5 with the direct read blocked
//   sysinfo9x_child bios <mode> <log>    GetBIOSInfo with the mode byte (decimal)
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../helpers/infolog.h"
#include "sysinfo/biosinfo.h"
#include "sysinfo/physmem.h"
#include "sysinfo/winver.h"

using namespace winutil;
using namespace winutil::test;

namespace {

void Print(const char* key, const std::string& value) { std::printf("%s=%s\n", key, value.c_str()); }

bool PlaceImage(const std::string& image) {
  void* at = reinterpret_cast<void*>(static_cast<uintptr_t>(kBIOSImagePhysicalBase));
  DWORD old = 0;
  if (!VirtualProtect(at, image.size(), PAGE_READWRITE, &old)) {
    Print("PlaceError", std::to_string(GetLastError()));
    return false;
  }
  std::memcpy(at, image.data(), image.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string scenario = argv[1];
  const OSVERSIONINFOA v = QueryWindowsVersionRecord();
  Print("PlatformId", std::to_string(static_cast<int32_t>(v.dwPlatformId)));
  Print("Version", std::to_string(v.dwMajorVersion) + "." + std::to_string(v.dwMinorVersion));
  if (scenario == "version") return 0;

  const std::string image = MakeTestBIOSImage();
  if (!PlaceImage(image)) return 3;

  if (scenario == "direct" && argc >= 3) {
    InfoLogCapture log(argv[2]);
    std::string buffer(kBIOSImageSize, '\0');
    const TPhysMemSource source[2] = {{4096, 0xFF000}, {4096, 0xFE000}};
    TPhysMemDest dest[2] = {{0, buffer.data() + 0x1000}, {0, buffer.data()}};
    const bool ok = ReadPhysicalMemory(2, source, dest, false, true);
    Print("Result", ok ? "1" : "0");
    Print("BytesRead0", std::to_string(dest[0].BytesRead));
    Print("BytesRead1", std::to_string(dest[1].BytesRead));
    Print("Match", buffer == image ? "1" : "0");
    std::fflush(stdout);
    std::exit(0);  // keep the log: the capture's destructor would delete it
  }
  if (scenario == "unreadable" && argc >= 3) {
    InfoLogCapture log(argv[2]);
    char buffer[16] = {};
    // The last page of the 32-bit address space is never a program's: the system's own on
    // Windows, and above what a 32-bit process may map on a 64-bit Linux kernel (0xFFFFE000),
    // where the pages just below it can be the process's stack on one run and not on the next.
    // The reader of another process's memory reads any page that is mapped, whatever its
    // protection, so only an address that cannot be mapped is unreadable on every run.
    const TPhysMemSource source[1] = {{16, 0xFFFFF000}};
    TPhysMemDest dest[1] = {{0, buffer}};
    const bool ok = ReadPhysicalMemory(1, source, dest, false, true);
    Print("Result", ok ? "1" : "0");
    Print("BytesRead0", std::to_string(dest[0].BytesRead));
    std::fflush(stdout);
    std::exit(0);
  }
  if (scenario == "dumponly" && argc >= 3) {
    InfoLogCapture log(argv[2]);
    char date[8] = {};
    const TPhysMemSource source[1] = {{8, 0xFFFF5}};
    TPhysMemDest dest[1] = {{0, date}};
    const bool ok = ReadPhysicalMemory(1, source, dest, true, false);
    Print("Result", ok ? "1" : "0");
    Print("BytesRead0", std::to_string(dest[0].BytesRead));
    Print("Date", std::string(date, 8));
    std::fflush(stdout);
    std::exit(0);
  }
  if (scenario == "bios" && argc >= 4) {
    InfoLogCapture log(argv[3]);
    TBIOSInfo info;
    GetBIOSInfo(static_cast<uint8_t>(std::atoi(argv[2])), info);
    Print("BIOSVersion", info.Version);
    Print("BIOSCopyright", info.Copyright);
    Print("BIOSDate", info.Date);
    Print("BIOSSerialNumber", info.SerialNumber);
    std::fflush(stdout);
    std::exit(0);
  }
  return 2;
}
