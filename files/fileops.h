/// \file
/// File primitives: existence and attributes, directories, deletion, drives, whole-file reads
/// and writes, collision-free names and the writable temporary directory.
#pragma once
#include "base/version.h"
#include <cstdint>

#include "base/exception.h"
#include <stdexcept>
#include <string>
#include <string_view>

namespace winutil {

/// The input/output failure of the whole-file operations, with the system's error code.
class EInOutError : public Exception {
 public:
  /// The message is the whole text; code is the system's error code.
  EInOutError(uint32_t code, const std::string& what) : Exception(what), code_(code) {}
  /// The system's error code.
  uint32_t ErrorCode() const { return code_; }

 private:
  uint32_t code_;
};
/// Raises EInOutError with the text "<operation> <path>: error <code>". It sits here rather than
/// beside the library's exception factories because the file layer lies below them.
[[noreturn]] void RaiseInOutError(std::string_view operation, std::string_view path, uint32_t code);
/// RaiseInOutError with the calling thread's last error.
[[noreturn]] void RaiseLastInOutError(std::string_view operation, std::string_view path);

/// What GetFileDosTime answers for a missing file or a name with wildcards.
inline constexpr uint32_t kNoDosTime = 0xFFFFFFFF;

// Existence and attributes.
/// The local DOS date (high word) and time of the last write; kNoDosTime when there is none.
uint32_t GetFileDosTime(std::string_view path);
/// The attributes, or INVALID_FILE_ATTRIBUTES.
uint32_t GetFileAttrs(std::string_view path);
uint32_t SetFileAttrs(std::string_view path, uint32_t attrs);  ///< Sets the attributes: 0 or the error code.
/// True when a file (not a directory) of that name exists; wildcards never match.
bool IsFile(std::string_view path);
/// True when a directory of that name exists.
bool IsDir(std::string_view path);
/// True for a drive letter and colon, with or without the backslash (`C:`, `C:\`).
bool IsDriveRoot(std::string_view path);
/// True when a file or directory exists there; wildcards never match.
bool PathExists(std::string_view path);

// Directories, deletion and drives.
/// Creates one directory; true on success.
bool MakeDir(std::string_view path);
/// Creates the directory and any missing parents; true when it exists afterwards. With
/// removeBlockingFile a file that has the directory's name is deleted first.
bool ForceDirs(std::string_view path, bool removeBlockingFile);
/// Deletes a file, clearing a read-only, hidden or system attribute first; on failure the
/// attributes are put back and the last error says why.
bool EraseFile(std::string_view path);
/// The letters of the drives present, "ACD...".
std::string GetDriveLetters();
/// The letters of the fixed (hard-disk) drives.
std::string GetFixedDriveLetters();

// Whole-file input and output: raw bytes; failures raise EInOutError. An append lands whole
// and exactly once even while other threads and processes append to the same file: a writer
// that meets the others waits its turn, for kAppendWaitMs at most (files/append.h).
/// Writes count bytes: to a new or truncated file, or with append to the end of an existing one.
/// \throws EInOutError "<operation> <path>: error <code>": create when the file cannot be
///         created, write or close when the bytes cannot be written whole; append when an
///         append cannot be made, with ERROR_SHARING_VIOLATION when other programs kept the
///         file for kAppendWaitMs.
void WriteFileData(std::string_view path, const void* buffer, int32_t count, bool append);
/// Writes count bytes as the whole file.
/// \throws EInOutError as WriteFileData.
void SaveBuffer(std::string_view path, const void* buffer, int32_t count);
/// Writes the text as the whole file.
/// \throws EInOutError as WriteFileData.
void SaveText(std::string_view path, std::string_view text);
/// Appends the text, creating the file when it is missing.
/// \throws EInOutError as WriteFileData.
void AppendText(std::string_view path, std::string_view text);
/// Reads up to size bytes (the buffer's capacity) into buffer; size becomes the count read. Without
/// strict a missing file reads as nothing.
/// \throws EInOutError "open <path>: error <code>" when the file cannot be opened (with strict,
///         a missing one too), "size", "read" or "close ..." when it cannot be read.
void LoadBuffer(std::string_view path, void* buffer, int32_t& size, bool strict);
/// The largest file LoadText reads, in bytes: just under 1 GB. A 32-bit process has 2 GB of
/// address space, and under Wine no block of even 700 MB is free in it.
inline constexpr uint64_t kMaxLoadTextSize = 0x3FFFFFFF;
/// The file's bytes; without strict a missing file reads as empty.
/// \throws EInOutError as LoadBuffer; "size <path>: error 223: ..." (ERROR_FILE_TOO_LARGE),
///         naming the limit, for a file larger than kMaxLoadTextSize, and "read <path>: error
///         8: ..." (ERROR_NOT_ENOUGH_MEMORY) when the memory for the text cannot be had; nothing
///         is cut short.
std::string LoadText(std::string_view path, bool strict);
/// Reads the file and deletes it; false, with empty text, when it is missing or cannot be deleted.
/// \throws EInOutError when the file is there but cannot be read.
bool TakeText(std::string_view path, std::string& text);
/// A file name in dir that does not exist yet: prefix, a hex number of `digits` digits, ext. The
/// number starts at random and is counted up past names in use.
std::string MakeUniqueFileName(std::string_view dir, std::string_view prefix, std::string_view ext,
                               int digits);

// Temporary directory.
/// True when a file can be created (and is removed again) in dir.
bool IsDirWritable(std::string_view dir);
/// The first writable of: preferred (or the system's temporary directory), the Windows and system
/// directories, `C:\`, their drives' roots, then the current and the program's directory and the
/// fixed drives; empty when none is.
std::string FindWritableDir(std::string_view preferred);
/// The library's temporary directory: a writable directory, found once per thread and checked again
/// on each call.
std::string GetTmpDir();
/// GetTmpDir into dir, with no allocation once dir has the room.
void GetTmpDir(std::string& dir);

/// The per-thread cache of the temporary directory; only the first pair is used.
struct TTmpDirInfo {
  bool found = false;   ///< path holds the directory found.
  std::string path;     ///< The directory, ending in a backslash.
  bool found2 = false;  ///< Unused.
  std::string path2;    ///< Unused.
  bool found3 = false;  ///< Unused.
  std::string path3;    ///< Unused.
};
TTmpDirInfo* GetTmpDirInfo();  ///< The calling thread's record; null after the library's clean-up.

}  // namespace winutil
