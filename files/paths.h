/// \file
/// Paths and file names in Windows syntax: the backslash is the only separator and a colon
/// ends a drive prefix. The string operations never touch the disk; the lookups ask the system.
/// Directory paths returned here end in one backslash; an empty result means "not available".
#pragma once
#include "base/version.h"
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace winutil {

// Pure string operations.
/// The path with one trailing backslash; empty stays empty.
std::string IncludeBackslash(std::string_view path);
/// The path without its trailing backslash (a lone `\` and a UNC `\\` stay).
std::string ExcludeBackslash(std::string_view path);
/// ExcludeBackslash, except that a drive root keeps its backslash (`C:\`).
std::string ExcludeBackslashNotRoot(std::string_view path);
/// The path with its extension (from the last dot of the name) replaced by ext, or ext appended.
std::string ReplaceExt(std::string_view path, std::string_view ext);
/// The directory part, up to and including the last backslash or colon.
std::string ExtractPath(std::string_view path);
/// The name part, after the last backslash or colon.
std::string ExtractName(std::string_view path);
/// The extension of the name, with its dot; empty when it has none.
std::string ExtractExt(std::string_view path);
/// The drive prefix: `C:` or the `\\server\share` of a UNC path; empty when there is none.
std::string ExtractDrive(std::string_view path);

/// The size protocol of the Windows directory lookups: `call(buffer, capacity)` answers the
/// length written, or the size it needs when the buffer is too small. A first call gets a
/// capacity of 365; a larger answer is asked once more with that size. A negative answer, or
/// one that still does not fit, gives an empty string.
std::string QueryWithGrowingBuffer(const std::function<int32_t(char* buffer, uint32_t capacity)>& call);

// Lookups (Windows).
/// The Windows directory.
std::string GetWindowsDirPath();
/// The system directory.
std::string GetSystemDirPath();
/// The system's temporary directory (GetTempPathA).
std::string GetSysTempDirPath();
/// The current directory.
std::string GetCurrentDirPath();
/// The directory of the program the process runs.
std::string GetExeDirPath();
std::string GetOwnFileName();   ///< The file of the module that contains this code; no trailing backslash.
std::string GetOwnBaseName();   ///< Its name without directory and extension.
/// The short (8.3) name of the path's last part, or its long name when it has none; the name as
/// given when it does not exist.
std::string GetShortName(std::string_view path);
/// The path with every part after the first replaced by its short name.
std::string GetShortPath(std::string_view path);

}  // namespace winutil
