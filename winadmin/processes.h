// Strict wrappers of process creation, the shell's "open" and dynamic libraries: each failure
// becomes an exception of its own class, with the bilingual message, the error code and the
// failing call's name. Library and entry-point bindings can be cached: a failure sticks, so a
// missing library or entry point costs one try and every later use raises the same error.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

// A library binding: the handle once loaded, or what the first failed load reported.
struct TDLLLoadInfo {
  HMODULE Handle = nullptr;
  std::string ErrorMessage;
  uint32_t ErrorCode = 0;
  std::string ErrorAPI;
};

// An entry-point binding, the same with the entry point's address.
struct TDLLProcInfo {
  FARPROC Address = nullptr;
  std::string ErrorMessage;
  uint32_t ErrorCode = 0;
  std::string ErrorAPI;
};

// Starts the command line (the program is found as CreateProcess finds it); with wait, waits
// for the program to end and returns its exit code (0 when that cannot be read), else 0.
uint32_t RunProgram(std::string_view commandLine, int32_t showCommand, bool wait);
// The shell's "open" of a document, with optional parameters.
void OpenDocument(std::string_view document, std::string_view parameters);

HMODULE LoadLibraryOrRaise(std::string_view fileName);
// Leaves the caller's last-error value as it was, whatever happens.
void FreeLibraryOrRaise(HMODULE module);
FARPROC GetProcAddressOrRaise(HMODULE module, std::string_view procName);

HMODULE LoadLibraryCached(std::string_view fileName, TDLLLoadInfo& info);
FARPROC GetProcAddressCached(HMODULE module, std::string_view procName, TDLLProcInfo& info);
FARPROC GetLibraryProc(std::string_view fileName, std::string_view procName, TDLLLoadInfo& loadInfo,
                       TDLLProcInfo& procInfo);
// Clears a bound binding, then frees its library.
void ReleaseDLLLoadInfo(TDLLLoadInfo& info);

// Calls the library's DllRegisterServer / DllUnregisterServer; a failed HRESULT raises EOCXError.
void RegisterOCX(std::string_view fileName);
void UnregisterOCX(std::string_view fileName);
