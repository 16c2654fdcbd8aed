/// \file
/// Reading blocks of physical memory into caller buffers.
///
/// Two kinds of method, tried in a fixed order, each of which the caller can block:
///  1. a direct read, by family: on 9x the first megabyte is mapped at the same addresses in
///     every process (ReadProcessMemory of the own process); on NT the kernel section
///     `\Device\PhysicalMemory` is opened through ZwOpenSection and a read-only view is mapped;
///  2. the memory-dump program: a small real-mode program kept in the module, written to the
///     temporary directory and run under the system's DOS support (once, or several times when
///     the request is longer than a DOS command line); it writes each block into a file beside
///     itself, which is read back.
/// Every step is written to the debug log under "INFO".
#pragma once
#include "base/version.h"
#include "base/winsdk.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace winutil {

/// One requested block: how many bytes, from which physical address.
struct TPhysMemSource {
  int32_t Size;      ///< Bytes wanted; 0 or less: none.
  uint32_t Address;  ///< The physical address.
};

/// Where a block goes: BytesRead is set by the reader; the buffer holds at least Size bytes.
struct TPhysMemDest {
  uint32_t BytesRead;  ///< Bytes read; 0: unread.
  void* Buffer;        ///< Holds at least Size bytes; null: the block is not wanted.
};

/// Reads count blocks (source[i] into dest[i]). A block is wanted when its size is above 0 and
/// its buffer is set; it is unread while BytesRead is 0, and then its buffer contents are
/// undefined. Returns false when both methods are blocked, or when the direct read failed and
/// the memory-dump program was not used; after the memory-dump program the result is true and
/// the byte counts tell which blocks were filled. Never raises, except ABORTED_BY_USER when
/// the person debugging answers a debug message with an abort (the files are removed first).
bool ReadPhysicalMemory(int32_t count, const TPhysMemSource* source, TPhysMemDest* dest, bool blockDirectRead,
                        bool blockDOSExeUse);

// The native entry points of the NT read, as ntdll exports them.
/// A counted UTF-16 string (UNICODE_STRING).
struct TCountedWideString {
  USHORT Length;          ///< Bytes, without the terminating zero.
  USHORT MaximumLength;   ///< Bytes, with it.
  const wchar_t* Buffer;  ///< The characters.
};
/// The attributes of an object to open (OBJECT_ATTRIBUTES).
struct TObjectAttributes {
  ULONG Length;                          ///< The record's size.
  HANDLE RootDirectory;                  ///< Null: ObjectName is a full path.
  const TCountedWideString* ObjectName;  ///< The object's name.
  ULONG Attributes;                      ///< OBJ_... flags.
  void* SecurityDescriptor;              ///< Null: the default.
  void* SecurityQualityOfService;        ///< Null: the default.
};
/// ZwOpenSection: opens a section object.
using ZwOpenSectionFn = LONG(WINAPI*)(HANDLE* section, ACCESS_MASK access, const TObjectAttributes* attributes);
/// RtlNtStatusToDosError: the Windows error of an NT status.
using RtlNtStatusToDosErrorFn = ULONG(WINAPI*)(LONG status);

inline constexpr ULONG kObjCaseInsensitive = 0x40;  ///< OBJ_CASE_INSENSITIVE.
inline constexpr ACCESS_MASK kSectionMapRead = 4;   ///< SECTION_MAP_READ.

/// One block through `\Device\PhysicalMemory`, opened with zwOpenSection. On a failed open the
/// thread's last error becomes the translation of the NT status when toDosError is given; the
/// status itself goes to *ntStatus when given (0 unless the open was tried).
bool ReadPhysicalMemoryWinNT(ZwOpenSectionFn zwOpenSection, RtlNtStatusToDosErrorFn toDosError, uint32_t address,
                             int32_t size, void* buffer, LONG* ntStatus = nullptr);

/// The memory-dump program, stored unchanged (generated from memdump.asm at build time).
inline constexpr int32_t kMemDumpProgramSize = 4080;
/// The program's bytes.
extern const unsigned char kMemDumpProgram[kMemDumpProgramSize];

/// Writes the program to path, which must not exist yet: a file found there is neither replaced
/// nor run. Raises EInOutError.
void WriteMemDumpProgram(const std::string& path);

/// The longest parameter text one run of the program takes: a DOS command tail holds 127 bytes,
/// the blank before the parameters and the closing carriage return included. Longer requests
/// are split into several runs.
inline constexpr size_t kMemDumpMaxParams = 125;

/// Its parameter group for one block: "$" segment " $" offset " " count " " file name, segment
/// in at least four and offset in one uppercase hexadecimal digit.
std::string MemDumpParamGroup(uint32_t address, int32_t size, std::string_view fileName);
/// The file-name prefix of block i: its decimal number padded on the left with "M" to three.
std::string MemDumpFilePrefix(int32_t index);

}  // namespace winutil
