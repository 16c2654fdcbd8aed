#include "sysinfo/winver.h"

#include <cstring>
#include <string>

#include "diagnostics/debuglog.h"
#include "text/inttext.h"

namespace winutil {

OSVERSIONINFOA QueryWindowsVersionRecord(GetVersionExAFn query) {
  OSVERSIONINFOA v;
  std::memset(&v, 0, sizeof v);
  // The call needs the record's size set beforehand.
  v.dwOSVersionInfoSize = sizeof v;  // 148
  if (!query) query = ::GetVersionExA;
  if (!query(&v)) {
    // Clears whatever a failed call may have written; platform id -1 then makes IsWin9xFamily
    // false.
    std::memset(&v, 0, sizeof v);
    v.dwOSVersionInfoSize = sizeof v;
    v.dwPlatformId = static_cast<DWORD>(kPlatformIdUnknown);
  }
  return v;
}

WindowsBitness QueryWindowsBitness(IsWow64ProcessFn entry) {
  WindowsBitness b;
  b.Wow64Process = RunsUnderWow64(entry);
  b.Windows64 = IsWindows64Bit(entry);
  return b;
}

void LogWindowsVersion(std::string_view tag, const OSVERSIONINFOA& v, const WindowsBitness& bitness) {
  if (!DebugClassEnabled("INFO")) return;
  // The service-pack text need not be terminated within its 128 bytes.
  const size_t csdLength = strnlen(v.szCSDVersion, sizeof v.szCSDVersion);
  DebugLog({"INFO", tag, "MajorVersion=" + UIntToDec(static_cast<int32_t>(v.dwMajorVersion)),
            "MinorVersion=" + UIntToDec(static_cast<int32_t>(v.dwMinorVersion)),
            "BuildNumber=" + UIntToDec(static_cast<int32_t>(v.dwBuildNumber)),
            "PlatformId=" + IntToDec(static_cast<int32_t>(v.dwPlatformId)),
            "CSDVersion=" + std::string(v.szCSDVersion, csdLength),
            std::string("Windows64=") + (bitness.Windows64 ? "1" : "0"),
            std::string("Wow64Process=") + (bitness.Wow64Process ? "1" : "0")});
}

OSVERSIONINFOA QueryWindowsVersion(std::string_view tag, GetVersionExAFn query) {
  OSVERSIONINFOA v = QueryWindowsVersionRecord(query);
  LogWindowsVersion(tag, v, QueryWindowsBitness());
  return v;
}

}  // namespace winutil
