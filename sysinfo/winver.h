/// \file
/// The Windows version as the physical-memory reader and the BIOS collector need it: the
/// family decides which methods they use (9x: the first megabyte is mapped in every process and
/// the registry has an Enum tree; NT: physical memory is a kernel section object).
#pragma once
#include "base/version.h"
#include "base/winsdk.h"

#include <cstdint>
#include <string_view>

namespace winutil {

/// PlatformId of a failed query, read as a signed value. The callers take it for the NT family.
inline constexpr int32_t kPlatformIdUnknown = -1;

/// The family is 9x only when the platform id is exactly VER_PLATFORM_WIN32_WINDOWS (1).
inline bool IsWin9xFamily(const OSVERSIONINFOA& v) { return v.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS; }

/// GetVersionExA's signature, so tests can hand in their own answer.
using GetVersionExAFn = BOOL(WINAPI*)(LPOSVERSIONINFOA);

/// Asks the system (through query, GetVersionExA by default) without logging. A failed call
/// leaves every field zero except the size and PlatformId, which becomes -1.
OSVERSIONINFOA QueryWindowsVersionRecord(GetVersionExAFn query = nullptr);
/// The "INFO" entry of a version record under the caller's tag: major, minor, build, the signed
/// platform id and the service-pack text up to its first zero byte (at most 128 characters).
void LogWindowsVersion(std::string_view tag, const OSVERSIONINFOA& v);
/// QueryWindowsVersionRecord, then LogWindowsVersion; asked afresh on every call.
OSVERSIONINFOA QueryWindowsVersion(std::string_view tag, GetVersionExAFn query = nullptr);

}  // namespace winutil
