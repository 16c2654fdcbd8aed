#include "sysinfo/biosinfo.h"

#include <windows.h>

#include <exception>
#include <memory>
#include <string_view>

#include "diagnostics/debuglog.h"
#include "diagnostics/debugmsg.h"
#include "diagnostics/exceptions.h"
#include "sysinfo/biosscan.h"
#include "sysinfo/physmem.h"
#include "sysinfo/winver.h"
#include "text/inttext.h"
#include "text/strings.h"
#include "winadmin/registry.h"
#include "winadmin/tracedlists.h"

namespace winutil {

// GCC does not pair a class's operator new with its destroying delete and warns wrongly.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

constexpr const char* kBIOSMid = "BIOSInfo-mid";

// A registry text as the sources use it: trimmed, and empty when shorter than 4 characters.
std::string Usable(std::string_view value) {
  // The length is taken after trimming, so "  ab  " counts as 2 characters and gives an empty
  // result.
  std::string_view t = TrimBlanks(value);
  return t.size() < 4 ? std::string() : std::string(t);
}

// BIOSDate of the open key, trimmed; logged always (logAlways) or only when not empty.
std::string ReadDateValue(TRegistryStd& reg, const std::string& keyPath, bool logAlways) {
  const std::string date(TrimBlanks(reg.ReadString("BIOSDate")));
  if (logAlways || !date.empty()) PK_DEBUG_LOG(kInfo, kBIOSMid, keyPath + "\\BIOSDate=" + date);
  return Usable(date);
}

std::string ReadTrimmedValue(const char* fullPath, const char* logKey) {
  std::string value;
  ReadRegistryValue(fullPath, "", nullptr, value);
  const std::string trimmed(TrimBlanks(value));
  PK_DEBUG_LOG(kInfo, kBIOSMid, std::string(logKey) + "=" + trimmed);
  return Usable(trimmed);
}

// One row of a debug run: the name to log and the mode byte that leaves the wanted sources open.
struct DebugVariant {
  const char* name;
  uint8_t mode;
};
// The modes are sums of blocking bits. 12 = 4 + 8 closes both memory routes and leaves the
// registry; 100 = 4 + 32 + 64 leaves only the dump program; 104 = 8 + 32 + 64 leaves only the
// section read; 0 opens everything.
constexpr DebugVariant kDebugNT[] = {
    {"Debug-RegistryNT", 12}, {"Debug-DOSExe", 100}, {"Debug-MemSectionNT", 104}, {"Debug-Normal", 0}};
// The same scheme for 9x: 10 = 2 + 8 leaves the registry, 18 = 2 + 16 the dump program, 24 = 8 +
// 16 the direct read.
constexpr DebugVariant kDebug9x[] = {
    {"Debug-Registry9x", 10}, {"Debug-DOSExe", 18}, {"Debug-Memory9x", 24}, {"Debug-Normal9x", 0}};

}  // namespace

void ClearBIOSInfo(TBIOSInfo& info) {
  info.Version.clear();
  info.Copyright.clear();
  info.Date.clear();
  info.SerialNumber.clear();
}

void ReadBIOSFromMemory(bool blockDirectRead, bool blockDOSExeUse, TBIOSInfo& info) {
  std::string image(kBIOSImageSize, '\0');
  // The upper 4 KB first, as the BIOS keeps its date and entry point there.
  const TPhysMemSource source[2] = {{4096, 0xFF000}, {4096, 0xFE000}};
  TPhysMemDest dest[2] = {{0, image.data() + 0x1000}, {0, image.data()}};
  if (!ReadPhysicalMemory(2, source, dest, blockDirectRead, blockDOSExeUse))
    PK_DEBUG_LOG(kInfo, kBIOSMid, "BIOSInfoMemoryDOSExeError=" + IntToHex8(static_cast<int32_t>(GetLastError())));
  ScanBIOSVersionAndCopyright(image, info.Version, info.Copyright);
  info.Date = ScanBIOSDate(image);
  info.SerialNumber = ScanBIOSSerialNumber(image);
  PK_DEBUG_LOG(kInfo, kBIOSMid, "BIOSInfoMemoryDOSExeReturn", "Version=" + info.Version, "Copyright=" + info.Copyright,
               "Date=" + info.Date, "SerialNumber=" + info.SerialNumber);
}

void ReadBIOSDate9x(std::string& date) {
  date.clear();
  // Traced objects are made with new: their FREE record is written by the destroying delete.
  const auto reg = std::make_unique<TRegistryStd>();
  reg->SetRootKey(HKEY_LOCAL_MACHINE);
  const std::string pnpKey = "\\Enum\\Root\\*PNP0C01\\0000";
  if (reg->OpenKeyReadOnly(pnpKey)) {
    date = ReadDateValue(*reg, pnpKey, true);
    reg->CloseKey();
  }
  if (!date.empty() || !reg->OpenKeyReadOnly("\\Enum\\Root")) return;
  TStringListDbg names;
  reg->GetKeyNames(names);
  reg->CloseKey();
  for (int32_t i = 0; i < names.Count(); ++i) {
    const std::string& name = names[i];
    if (CompareAsciiNoCase(name, "*PNP0C01") == 0) continue;
    const std::string key = "\\Enum\\Root\\" + name + "\\0000";
    if (!reg->OpenKeyReadOnly(key)) continue;
    date = ReadDateValue(*reg, key, false);
    reg->CloseKey();
    if (!date.empty()) break;
  }
}

void ReadBIOSDateNT(std::string& date) {
  date = ReadTrimmedValue("HKEY_LOCAL_MACHINE\\HARDWARE\\DESCRIPTION\\System\\SystemBiosDate",
                          "\\HARDWARE\\DESCRIPTION\\System\\SystemBiosDate");
  // The second place is read only when the first is missing or too short.
  if (date.empty())
    date = ReadTrimmedValue("HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Biosinfo\\SystemBiosDate",
                            "\\SYSTEM\\CurrentControlSet\\Control\\Biosinfo\\SystemBiosDate");
}

void ReadBIOSVersionNT(std::string& version) {
  std::string value;
  ReadRegistryValue("HKEY_LOCAL_MACHINE\\HARDWARE\\DESCRIPTION\\System\\SystemBiosVersion", "", nullptr, value);
  // A list of strings separated by zero characters: the first one names the BIOS.
  const size_t nul = value.find('\0');
  if (nul != std::string::npos) value.resize(nul);
  const std::string trimmed(TrimBlanks(value));
  PK_DEBUG_LOG(kInfo, kBIOSMid, "\\HARDWARE\\DESCRIPTION\\System\\SystemBiosVersion=" + trimmed);
  version = Usable(trimmed);
}

void GetBIOSInfo(uint8_t mode, TBIOSInfo& info) {
  const OSVERSIONINFOA version = QueryWindowsVersionRecord();
  const bool win9x = IsWin9xFamily(version);

  if (mode & biDebugRun) {
    TBIOSInfo scratch;
    const DebugVariant* rows = win9x ? kDebug9x : kDebugNT;
    for (int r = 0; r < 4; ++r) {
      PK_DEBUG_LOG(kInfo, "BIOSInfo", rows[r].name);
      GetBIOSInfo(rows[r].mode, r < 3 ? scratch : info);
    }
    return;
  }

  PK_DEBUG_LOG(kInfo, "BIOSInfo", IntToHexMin(mode, 2));
  ClearBIOSInfo(info);
  LogWindowsVersion(kBIOSMid, version);

  const bool blockDirect = win9x ? (mode & biNo9xDirectRead) != 0 : (mode & biNoNTSectionRead) != 0;
  const bool blockDOSExe = (mode & biNoDOSExe) != 0;
  if (!(blockDirect && blockDOSExe)) {
    try {
      ReadBIOSFromMemory(blockDirect, blockDOSExe, info);
    } catch (const ABORTED_BY_USER&) {
      throw;  // an abort asked for in a debug message ends the collection
    } catch (...) {
      PK_DEBUG_LOG(kInfo, kBIOSMid, "BIOSInfoMemoryDOSExeError=" + CurrentExceptionText());
    }
  }

  const uint8_t dateBit = win9x ? biNo9xRegistryDate : biNoNTRegistryDate;
  if (info.Date.empty() && !(mode & dateBit)) {
    try {
      if (win9x)
        ReadBIOSDate9x(info.Date);
      else
        ReadBIOSDateNT(info.Date);
    } catch (const ABORTED_BY_USER&) {
      throw;  // an abort asked for in a debug message ends the collection
    } catch (...) {
      PK_DEBUG_LOG(kInfo, kBIOSMid, "BIOSDateRegistryError=" + CurrentExceptionText());
    }
  }

  if (!win9x && info.Version.empty() && !(mode & biNoNTRegistryVersion)) {
    try {
      ReadBIOSVersionNT(info.Version);
    } catch (const ABORTED_BY_USER&) {
      throw;  // an abort asked for in a debug message ends the collection
    } catch (...) {
      PK_DEBUG_LOG(kInfo, kBIOSMid, "BIOSVersionRegistryError=" + CurrentExceptionText());
    }
  }

  PK_DEBUG_LOG(kInfo, "BIOSInfo-res", "Version=" + info.Version, "Copyright=" + info.Copyright, "Date=" + info.Date,
               "SerialNumber=" + info.SerialNumber);
}

}  // namespace winutil
