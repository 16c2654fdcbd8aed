#include "sysinfo/physmem.h"

#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "diagnostics/debuglog.h"
#include "diagnostics/debugmsg.h"
#include "diagnostics/exceptions.h"
#include "base/owners.h"
#include "files/fileops.h"
#include "files/paths.h"
#include "sysinfo/winver.h"
#include "text/inttext.h"
#include "text/quoting.h"
#include "text/strings.h"
#include "winadmin/processes.h"

namespace winutil {

namespace {

constexpr const char* kReadMid = "ReadPhysicalMemory-mid";

std::string Hex8(uint32_t v) { return IntToHex8(static_cast<int32_t>(v)); }
std::string Dec(int32_t v) { return IntToDec(v); }
std::string UDec(uint32_t v) { return UIntToDec(static_cast<int32_t>(v)); }
// Logs only the low 32 bits of a pointer, so a 64-bit address appears cut to eight digits.
std::string Ptr8(const void* p) { return Hex8(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p))); }


bool Wanted(const TPhysMemSource& s, const TPhysMemDest& d) { return s.Size > 0 && d.Buffer != nullptr; }

}  // namespace

// The name was just found free: a file that someone else put there in the meantime is neither
// replaced nor run.
void WriteMemDumpProgram(const std::string& path) {
  // The share mode of 0 keeps other openers out until the handle is closed.
  UniqueHandle f(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f.valid()) RaiseLastInOutError("create", path);
  DWORD written = 0;
  if (!WriteFile(f.get(), kMemDumpProgram, kMemDumpProgramSize, &written, nullptr) ||
      written != static_cast<DWORD>(kMemDumpProgramSize)) {
    // A short write can succeed without setting an error, hence the substitute code. The code is
    // taken before the close and the delete, which may change the thread's last error.
    const DWORD code = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
    // The handle must be closed first: it was opened without delete sharing, so the file could not
    // be deleted while it is open.
    f.reset();
    DeleteFileA(path.c_str());  // ours, and unusable
    RaiseInOutError("write", path, code);
  }
}

namespace {

// The direct read. Changes result only as the readers' failures say.
void DirectRead(int32_t count, const TPhysMemSource* source, TPhysMemDest* dest, bool& result) {
  const OSVERSIONINFOA version = QueryWindowsVersion(kReadMid);
  const bool win9x = IsWin9xFamily(version);
  HANDLE process = nullptr;
  UniqueModule ntdll;
  ZwOpenSectionFn zwOpenSection = nullptr;
  RtlNtStatusToDosErrorFn toDosError = nullptr;
  if (win9x) {
    process = GetCurrentProcess();
  } else {
    ntdll.reset(LoadLibraryA("NTDLL.DLL"));
    if (!ntdll) {
      PK_DEBUG_LOG(kInfo, kReadMid, "NTDLLLoadError=" + Hex8(GetLastError()));
      return;
    }
    zwOpenSection = reinterpret_cast<ZwOpenSectionFn>(
        reinterpret_cast<void*>(GetProcAddress(ntdll.get(), "ZwOpenSection")));
    if (!zwOpenSection) {
      PK_DEBUG_LOG(kInfo, kReadMid, "ZwOpenSectionAddrError=" + Hex8(GetLastError()));
      return;
    }
    toDosError = reinterpret_cast<RtlNtStatusToDosErrorFn>(
        reinterpret_cast<void*>(GetProcAddress(ntdll.get(), "RtlNtStatusToDosError")));
    if (!toDosError) PK_DEBUG_LOG(kInfo, kReadMid, "RtlNtStatusToDosErrorAddrError=" + Hex8(GetLastError()));
  }
  for (int32_t i = 0; i < count; ++i) {
    const TPhysMemSource& s = source[i];
    TPhysMemDest& d = dest[i];
    if (!Wanted(s, d)) continue;
    const std::string n = Dec(i);
    try {
      if (win9x) {
        SIZE_T got = 0;
        if (!ReadProcessMemory(process, reinterpret_cast<LPCVOID>(static_cast<uintptr_t>(s.Address)), d.Buffer,
                               static_cast<SIZE_T>(s.Size), &got)) {
          PK_DEBUG_LOG(kInfo, kReadMid, "ReadProcessMemory" + n + "Error=" + Hex8(GetLastError()));
          d.BytesRead = 0;
          result = false;
        } else {
          d.BytesRead = static_cast<uint32_t>(got);
          if (d.BytesRead != static_cast<uint32_t>(s.Size)) {
            PK_DEBUG_LOG(kInfo, kReadMid, "ReadProcessMemory" + n + "DestBufSize=" + UDec(d.BytesRead),
                         "SourBufSize=" + Dec(s.Size));
            if (d.BytesRead > static_cast<uint32_t>(s.Size)) d.BytesRead = static_cast<uint32_t>(s.Size);
            if (d.BytesRead == 0) result = false;
          }
        }
      } else {
        LONG status = 0;
        if (!ReadPhysicalMemoryWinNT(zwOpenSection, toDosError, s.Address, s.Size, d.Buffer, &status)) {
          PK_DEBUG_LOG(kInfo, kReadMid, "ReadPhysicalMemoryWinNT" + n + "Error=" + Hex8(GetLastError()),
                       "NtError=" + Hex8(static_cast<uint32_t>(status)));
          result = false;
        } else {
          d.BytesRead = static_cast<uint32_t>(s.Size);
        }
      }
    } catch (const ABORTED_BY_USER&) {
      throw;  // an abort asked for in a debug message ends the read
    } catch (...) {
      d.BytesRead = 0;
      PK_DEBUG_LOG(kInfo, kReadMid, "ReadPhysicalMemory" + n + "Error=" + CurrentExceptionText());
    }
  }
}

void DumpProgramRead(int32_t count, const TPhysMemSource* source, TPhysMemDest* dest) {
  std::string dir;
  std::string exe;
  std::string names;  // length-prefixed fields, one per block given to the program
  bool exeWritten = false;
  bool listed = false;
  // The program's and its output files are removed in every case; the program file only when
  // it is ours.
  ScopeExit cleanup([&] {
    if (listed) {
      const char* p = names.data();
      int32_t remaining = static_cast<int32_t>(names.size());
      for (;;) {
        bool failed = false;
        std::string name = TakeFieldFromMemory(p, remaining, "", &failed);
        if (failed) break;
        if (!name.empty()) DeleteFileA((dir + name).c_str());
      }
    }
    if (exeWritten) DeleteFileA(exe.c_str());
  });

  try {
    dir = IncludeBackslash(GetTmpDir());
    exe = GetShortPath(MakeUniqueFileName(dir, "MMD", ".EXE", 5));
    // The groups go to the program in as many runs as their length needs.
    std::vector<std::string> runs;
    for (int32_t i = 0; i < count; ++i) {
      if (!Wanted(source[i], dest[i]) || dest[i].BytesRead != 0) continue;
      std::string name = ExtractName(MakeUniqueFileName(dir, MemDumpFilePrefix(i), ".TMP", 5));
      names = AppendField(names, name);
      listed = true;
      const std::string group = MemDumpParamGroup(source[i].Address, source[i].Size, name);
      if (runs.empty() || runs.back().size() + 1 + group.size() > kMemDumpMaxParams)
        runs.push_back(group);
      else
        runs.back() = JoinNonEmpty(runs.back(), " ", group);
    }
    if (DebugClassEnabled(kInfo)) {
      if (runs.empty()) DebugLog({kInfo, kReadMid, "MemDumpExe=" + exe, "MemDumpParams="});
      for (const std::string& params : runs) DebugLog({kInfo, kReadMid, "MemDumpExe=" + exe, "MemDumpParams=" + params});
    }
    if (exe.empty() || runs.empty() || names.empty()) return;

    WriteMemDumpProgram(exe);
    exeWritten = true;
    const std::string program = QuoteIfNeeded(exe, '"', "\x21\xFF", "", "", false, false);
    for (const std::string& params : runs) RunProgram(program + " " + params, SW_HIDE, true);
    Sleep(10);

    const char* p = names.data();
    int32_t remaining = static_cast<int32_t>(names.size());
    for (int32_t i = 0; i < count; ++i) {
      TPhysMemDest& d = dest[i];
      const TPhysMemSource& s = source[i];
      if (!Wanted(s, d) || d.BytesRead != 0) continue;
      bool failed = false;
      std::string name = TakeFieldFromMemory(p, remaining, "", &failed);
      if (failed) break;
      if (name.empty()) continue;
      const std::string n = Dec(i);
      try {
        int32_t got = s.Size;
        LoadBuffer(dir + name, d.Buffer, got, false);
        d.BytesRead = static_cast<uint32_t>(got);
        if (got != s.Size) {
          PK_DEBUG_LOG(kInfo, kReadMid, "MemDumpExe" + n + "DestBufSize=" + Dec(got), "SourBufSize=" + Dec(s.Size));
          if (got > s.Size) d.BytesRead = static_cast<uint32_t>(s.Size);
        }
      } catch (const ABORTED_BY_USER&) {
        throw;
      } catch (...) {
        PK_DEBUG_LOG(kInfo, kReadMid, "MemDumpExe" + n + "Error=" + CurrentExceptionText());
      }
    }
  } catch (const ABORTED_BY_USER&) {
    throw;  // the files are removed on the way out
  } catch (...) {
    PK_DEBUG_LOG(kInfo, kReadMid, "MemDumpExeError=" + CurrentExceptionText());
  }
}

}  // namespace

// Index 7 gives "MM7", 42 gives "M42", and 123 or above is used as it is.
std::string MemDumpFilePrefix(int32_t index) {
  std::string n = IntToDec(index);
  if (n.size() < 3) n.insert(0, 3 - n.size(), 'M');
  return n;
}

// Splits the address so that segment * 16 + offset gives it back: 0xFFFF5 with size 16 becomes
// "$FFFF $5 16 " and the file name. From 0x100000 upwards the segment needs more than four digits.
std::string MemDumpParamGroup(uint32_t address, int32_t size, std::string_view fileName) {
  return "$" + IntToHexMin(static_cast<int32_t>(address >> 4), 4) + " $" +
         IntToHexMin(static_cast<int32_t>(address & 0xF), 1) + " " + IntToDec(size) + " " + std::string(fileName);
}

// Opens the section anew for each block; the handle and the view are released by their owners on
// every return.
bool ReadPhysicalMemoryWinNT(ZwOpenSectionFn zwOpenSection, RtlNtStatusToDosErrorFn toDosError, uint32_t address,
                             int32_t size, void* buffer, LONG* ntStatus) {
  if (ntStatus) *ntStatus = 0;
  if (!zwOpenSection || size <= 0 || !buffer) return false;

  static const wchar_t kName[] = L"\\Device\\PhysicalMemory";
  // The array size includes the terminating zero, hence the minus 1: 22 characters, giving a
  // Length of 44 and a MaximumLength of 46 bytes.
  const USHORT chars = static_cast<USHORT>(sizeof kName / sizeof kName[0] - 1);
  const TCountedWideString name{static_cast<USHORT>(chars * 2), static_cast<USHORT>((chars + 1) * 2), kName};
  const TObjectAttributes attributes{sizeof(TObjectAttributes), nullptr, &name, kObjCaseInsensitive, nullptr,
                                     nullptr};
  UniqueHandle section;
  const LONG status = zwOpenSection(section.put(), kSectionMapRead, &attributes);
  if (ntStatus) *ntStatus = status;
  // NT statuses with the top bit set are errors, so they are negative as a LONG; zero and positive
  // values count as success.
  if (status < 0) {
    section.release();  // nothing was opened
    if (toDosError) SetLastError(toDosError(status));
    return false;
  }
  // A view must start on the allocation granularity: map from the boundary below the address
  // and copy from the address's place in the view.
  SYSTEM_INFO si;
  GetSystemInfo(&si);
  const uint32_t granularity = si.dwAllocationGranularity ? si.dwAllocationGranularity : 0x10000;
  // With a granularity of 0x10000, address 0xF1234 gives base 0xF0000 and delta 0x1234; a request
  // for 0x100 bytes then maps 0x1334.
  const uint32_t base = address - address % granularity;
  const uint32_t delta = address - base;
  UniqueView view(
      MapViewOfFile(section.get(), FILE_MAP_READ, 0, base, static_cast<SIZE_T>(delta) + static_cast<SIZE_T>(size)));
  if (!view) return false;
  std::memset(buffer, 0, static_cast<size_t>(size));
  std::memcpy(buffer, static_cast<const char*>(view.get()) + delta, static_cast<size_t>(size));
  return true;
}

bool ReadPhysicalMemory(int32_t count, const TPhysMemSource* source, TPhysMemDest* dest, bool blockDirectRead,
                        bool blockDOSExeUse) {
  bool result = true;
  auto logResult = [&] {
    PK_DEBUG_LOG(kInfo, "ReadPhysicalMemory-res", result);
  };
  {
    PK_DEBUG_LOG(kInfo, "ReadPhysicalMemory", "BufCount=" + Dec(count), "BlockDirectRead=" + BoolToDigit(blockDirectRead),
                 "BlockDOSExeUse=" + BoolToDigit(blockDOSExeUse));
    if (count < 1 || !source || !dest) {
      logResult();
      return result;
    }
    if (blockDirectRead && blockDOSExeUse) {
      result = false;
      logResult();
      return result;
    }
    bool anyWanted = false;
    for (int32_t i = 0; i < count; ++i) {
      PK_DEBUG_LOG(kInfo, kReadMid, "SourBufSize" + Dec(i) + "=" + Dec(source[i].Size),
                   "SourBufPtr" + Dec(i) + "=" + Hex8(source[i].Address), "DestBufPtr" + Dec(i) + "=" + Ptr8(dest[i].Buffer));
      dest[i].BytesRead = 0;
      anyWanted = anyWanted || Wanted(source[i], dest[i]);
    }
    if (!anyWanted) {
      logResult();
      return result;
    }
    if (!blockDirectRead) {
      try {
        DirectRead(count, source, dest, result);
      } catch (const ABORTED_BY_USER&) {
        throw;
      } catch (...) {
        PK_DEBUG_LOG(kInfo, kReadMid, "ReadPhysicalMemoryError=" + CurrentExceptionText());
      }
    }
    if (!blockDOSExeUse && (blockDirectRead || !result)) {
      result = true;
      DumpProgramRead(count, source, dest);
    }
  }
  logResult();
  return result;
}

}  // namespace winutil
