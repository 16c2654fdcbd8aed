// The debug log: entries under named debug classes, enabled by the command-line option
// "DebuggingClasses", written to the console, the monthly log file in the temporary directory,
// a beep and interactive debug messages, as the calling thread's TDebugInfo says.
//
// Call sites test the class first and render arguments only when it is enabled:
//   PK_DEBUG_LOG("WAPI", "LoadLibrary", fileName);
#pragma once
#include <windows.h>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "text/valuetext.h"

// The calling thread's debug settings and state (a per-thread singleton).
struct TDebugInfo {
  uint8_t Disabled = 0;
  uint8_t OutputFlags = 0;  // doBeep 1, doMessageEach 2, doNoConsole 4, doNoFile 8, doNoWaitMarker 16
  uint8_t StyleFlags = 0;   // dsRawJoin 1, dsNoStamp 2, dsNoElapsed 4, dsNoQuestions 8, dsMessagesStopped 16
  uint8_t NameFlags = 0;    // dnAddClass 1, dnNoYear 2, dnNoMonth 4, dnAddDay 8
  uint32_t OwnerWindow = 0;
  std::string Caption;
  std::string LogFileName;
  std::string WaitFileName;
  std::string RequestFileName;
  std::string AnswerFileName;
  int32_t SkipCount = 0;
  std::string DeclaredClasses;
  std::string EnabledClasses;
};

enum : uint8_t { doBeep = 1, doMessageEach = 2, doNoConsole = 4, doNoFile = 8, doNoWaitMarker = 16 };
enum : uint8_t { dsRawJoin = 1, dsNoStamp = 2, dsNoElapsed = 4, dsNoQuestions = 8, dsMessagesStopped = 16 };
enum : uint8_t { dnAddClass = 1, dnNoYear = 2, dnNoMonth = 4, dnAddDay = 8 };

TDebugInfo* GetDebugInfo();  // null once the library's clean-up has run
bool DebugClassEnabled(std::string_view name);
void DeclareDebugClass(std::string_view name);
// Writes one entry; returns its blank-separated text. Never fails towards the caller and keeps
// its last-error value; only an abort asked for in a debug message leaves by ABORTED_BY_USER.
void DebugLog(std::initializer_list<TArg> args, std::string& text);
void DebugLog(std::initializer_list<TArg> args);
std::string DebugFileName(std::string_view configured, std::string_view extension, uint8_t nameFlags,
                          const SYSTEMTIME& time, std::string_view entryClass);

#define PK_DEBUG_LOG(cls, ...)                        \
  do {                                                \
    if (DebugClassEnabled(cls)) DebugLog({cls, __VA_ARGS__}); \
  } while (0)
