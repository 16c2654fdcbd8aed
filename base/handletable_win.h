/// \file
/// The handles this process holds, as the system's handle table lists them
/// (NtQuerySystemInformation with SystemHandleInformation, looked up at run time): the one list
/// that holds a handle whose value the code that made it never received, and the count of
/// handles where GetProcessHandleCount answers nothing (under Wine it answers 0).
#pragma once
#include "base/version.h"
#include "base/winsdk.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace winutil {

/// Calls `visit(handle)` for every handle of this process in the system's table; false when the
/// table cannot be read. The process id in the table is 16 bits wide: a handle of another
/// process whose id agrees in those bits is visited too, so `visit` checks what it finds.
template <class Visit>
bool ForEachOwnHandle(Visit visit) {
  struct Entry {
    USHORT process, backTrace;
    UCHAR type, attributes;
    USHORT handle;
    void* object;
    ULONG access;
  };
  using Query = LONG(WINAPI*)(ULONG, void*, ULONG, ULONG*);
  auto query = reinterpret_cast<Query>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation")));
  if (!query) return false;
  constexpr LONG kLengthMismatch = static_cast<LONG>(0xC0000004);
  char* buffer = nullptr;
  LONG status = kLengthMismatch;
  for (ULONG size = 1 << 16; status == kLengthMismatch && size <= (64u << 20); size *= 2) {
    std::free(buffer);
    buffer = static_cast<char*>(std::malloc(size));
    if (!buffer) return false;
    ULONG needed = 0;
    status = query(16 /* SystemHandleInformation */, buffer, size, &needed);
  }
  if (status == 0) {
    ULONG count;
    std::memcpy(&count, buffer, 4);
    const auto* entries = reinterpret_cast<const Entry*>(buffer + 4);
    const USHORT self = static_cast<USHORT>(GetCurrentProcessId());
    for (ULONG i = 0; i < count; ++i)
      if (entries[i].process == self) visit(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(entries[i].handle)));
  }
  std::free(buffer);
  return status == 0;
}

}  // namespace winutil
