// Paths and file names in Windows syntax: the backslash is the only separator and a colon
// ends a drive prefix. The string operations never touch the disk; the lookups ask the system.
// Directory paths returned here end in one backslash; an empty result means "not available".
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Pure string operations.
std::string IncludeBackslash(std::string_view path);
std::string ExcludeBackslash(std::string_view path);
std::string ExcludeBackslashNotRoot(std::string_view path);
std::string ReplaceExt(std::string_view path, std::string_view ext);
std::string ExtractPath(std::string_view path);
std::string ExtractName(std::string_view path);
std::string ExtractExt(std::string_view path);
std::string ExtractDrive(std::string_view path);

// The size protocol of the Windows directory lookups: `call(buffer, capacity)` answers the
// length written, or the size it needs when the buffer is too small. A first call gets a
// capacity of 365; a larger answer is asked once more with that size. A negative answer, or
// one that still does not fit, gives an empty string.
std::string QueryWithGrowingBuffer(const std::function<int32_t(char* buffer, uint32_t capacity)>& call);

// Lookups (Windows).
std::string GetWindowsDirPath();
std::string GetSystemDirPath();
std::string GetSysTempDirPath();
std::string GetCurrentDirPath();
std::string GetExeDirPath();
std::string GetOwnFileName();   // the module that contains this code; no trailing backslash
std::string GetOwnBaseName();   // its name without directory and extension
std::string GetShortName(std::string_view path);
std::string GetShortPath(std::string_view path);
