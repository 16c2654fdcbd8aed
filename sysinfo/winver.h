/// \file
/// The Windows version as the physical-memory reader and the BIOS collector need it: the
/// family decides which methods they use (9x: the first megabyte is mapped in every process and
/// the registry has an Enum tree; NT: physical memory is a kernel section object).
#pragma once
#include "base/version.h"
#include "base/winsdk.h"

#include <cstdint>
#include <string_view>

#include "winadmin/processes.h"

namespace winutil {

/// PlatformId of a failed query, read as a signed value. The callers take it for the NT family.
inline constexpr int32_t kPlatformIdUnknown = -1;

/// The family is 9x only when the platform id is exactly VER_PLATFORM_WIN32_WINDOWS (1).
inline bool IsWin9xFamily(const OSVERSIONINFOA& v) { return v.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS; }

/// GetVersionExA's signature, so tests can hand in their own answer.
using GetVersionExAFn = BOOL(WINAPI*)(LPOSVERSIONINFOA);

/// Where this process stands on 64-bit Windows.
struct WindowsBitness {
  bool Windows64 = false;     ///< Windows is 64-bit.
  bool Wow64Process = false;  ///< This process is a 32-bit one running under WOW64.
};

/// The bitness as IsWow64Process (through entry, looked up at run time by default) tells it. A
/// system without the entry (before Windows XP SP2) is a 32-bit one, as is one whose call fails.
WindowsBitness QueryWindowsBitness(IsWow64ProcessFn entry = IsWow64ProcessEntry());

/// Asks the system (through query, GetVersionExA by default) without logging. A failed call
/// leaves every field zero except the size and PlatformId, which becomes -1.
OSVERSIONINFOA QueryWindowsVersionRecord(GetVersionExAFn query = nullptr);
/// The "INFO" entry of a version record under the caller's tag: major, minor, build, the signed
/// platform id and the service-pack text up to its first zero byte (at most 128 characters),
/// then the bitness: "Windows64=" and "Wow64Process=", each 1 or 0.
void LogWindowsVersion(std::string_view tag, const OSVERSIONINFOA& v,
                       const WindowsBitness& bitness = QueryWindowsBitness());
/// QueryWindowsVersionRecord and QueryWindowsBitness, then LogWindowsVersion; asked afresh on
/// every call.
OSVERSIONINFOA QueryWindowsVersion(std::string_view tag, GetVersionExAFn query = nullptr);

}  // namespace winutil
