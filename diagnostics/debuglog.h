/// \file
/// The debug log: entries under named debug classes, enabled by the command-line option
/// "DebuggingClasses", written to the console, the monthly log file in the temporary directory,
/// a beep and interactive debug messages, as the calling thread's TDebugInfo says.
///
/// Call sites test the class first and render arguments only when it is enabled:
///   PK_DEBUG_LOG(kWapi, "LoadLibrary", fileName);
#pragma once
#include "base/version.h"
#include "base/winsdk.h"
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "text/valuetext.h"

// TDebugInfo, the calling thread's debug settings and state (a per-thread singleton), and its
// flags are declared in debugsettings.h.
#include "diagnostics/debugsettings.h"

namespace winutil {

/// The debug classes of the library's own entries.
inline constexpr const char* kWapi = "WAPI";  ///< Windows and administration calls.
inline constexpr const char* kInfo = "INFO";  ///< System information: CPU, memory, BIOS.

/// The calling thread's debug settings; null once the library's clean-up has run.
TDebugInfo* GetDebugInfo();
/// True when the debug class is enabled for the thread ("*" enables all); the thread's first test
/// reads "DebuggingClasses".
bool DebugClassEnabled(std::string_view name);
/// Adds a class to the thread's declared classes, once.
void DeclareDebugClass(std::string_view name);
/// Writes one entry; returns its blank-separated text. Never fails towards the caller and keeps
/// its last-error value; only an abort asked for in a debug message leaves by ABORTED_BY_USER.
void DebugLog(std::initializer_list<TArg> args, std::string& text);
/// Writes one entry (see above), the text not wanted.
void DebugLog(std::initializer_list<TArg> args);
/// The log file's path: the configured name, or in the temporary directory the module's base name
/// with the class, year, month and day as nameFlags ask, and extension.
std::string DebugFileName(std::string_view configured, std::string_view extension, uint8_t nameFlags,
                          const SYSTEMTIME& time, std::string_view entryClass);

/// The entries this process has lost since it started: log entries and trace records that
/// could not be written (a full disk, a missing folder, the queue of a held file full, or the
/// library's end while another program still held the file; see files/append.h). The files
/// carry no trace of them, so this count is where a loss shows.
uint32_t LostDebugEntries();
/// Counts one lost entry; the debug log and the object trace call it.
void CountLostDebugEntry();

/// Where the elapsed part of a file entry (the milliseconds since the thread's previous one)
/// reads the time: GetTickCount unless replaced, as a test does to give entries known times.
using DebugTickSource = DWORD(WINAPI*)();
/// Replaces the tick source (null: GetTickCount); returns the one it replaces, null for GetTickCount.
DebugTickSource SetDebugTickSource(DebugTickSource source);

/// Writes the entry {cls, ...} when the class cls is enabled; the arguments are not even made
/// otherwise.
#define PK_DEBUG_LOG(cls, ...)                                                    \
  do {                                                                            \
    if (::winutil::DebugClassEnabled(cls)) ::winutil::DebugLog({cls, __VA_ARGS__}); \
  } while (0)

}  // namespace winutil
