/// \file
/// BIOS identification: version, copyright, release date and a serial-number-like identifier,
/// from the BIOS image in physical memory and, for the date and the version, from what Windows
/// recorded in the registry at start-up. A mode byte blocks sources; a debug run tries every
/// source on its own and logs what each yields.
#pragma once
#include "base/version.h"
#include <cstdint>
#include <string>

namespace winutil {

/// What identifies the BIOS; empty fields were not found.
struct TBIOSInfo {
  std::string Version;       ///< The version text.
  std::string Copyright;     ///< With its marker when a marker search found it
  std::string Date;          ///< From memory 8 (MM/DD/YY) or 10 characters; from the registry as recorded
  std::string SerialNumber;  ///< A serial-number-like identifier.
};

/// Bits of the mode byte of GetBIOSInfo.
enum : uint8_t {
  biDebugRun = 1,              ///< Run each source alone, then all, logging each
  biNo9xDirectRead = 2,        ///< 9x: no direct read of the first megabyte
  biNoNTSectionRead = 4,       ///< NT: no read through `\Device\PhysicalMemory`
  biNoDOSExe = 8,              ///< No memory-dump program
  biNo9xRegistryDate = 16,     ///< 9x: no date from the registry
  biNoNTRegistryDate = 32,     ///< NT: no date from the registry
  biNoNTRegistryVersion = 64,  ///< NT: no version from the registry
};

/// Empties every field.
void ClearBIOSInfo(TBIOSInfo& info);
/// Fills info from the sources the mode leaves open. Never raises, except ABORTED_BY_USER
/// when the person debugging answers a debug message with an abort.
void GetBIOSInfo(uint8_t mode, TBIOSInfo& info);

/// The memory source: reads the top 8 KB of the first megabyte and overwrites all four fields
/// with what the scanners find there (empty where nothing was found).
void ReadBIOSFromMemory(bool blockDirectRead, bool blockDOSExeUse, TBIOSInfo& info);

// The registry sources; a value shorter than 4 characters after trimming counts as missing.
/// 9x: the date recorded under `HKLM\Enum\Root\*\0000\BIOSDate`.
void ReadBIOSDate9x(std::string& date);
/// NT: SystemBiosDate under `HKLM\HARDWARE\DESCRIPTION\System`, else under
/// `HKLM\SYSTEM\CurrentControlSet\Control\Biosinfo`.
void ReadBIOSDateNT(std::string& date);
/// NT: the first string of SystemBiosVersion.
void ReadBIOSVersionNT(std::string& version);

}  // namespace winutil
