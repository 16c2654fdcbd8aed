/// \file
/// Logged Windows calls: each wrapper makes exactly the Windows call and returns its result,
/// writing an entry before and a "-res" entry after it under the debug class "WAPI". The
/// wrappers live in namespace winutil::wapi and carry the Windows function's name without the
/// "A". The macros of <windows.h> with those names are set aside while this header declares
/// them and restored after it; where they are in force, wapi::LoadLibrary becomes
/// wapi::LoadLibraryA (or W), which this header declares as the same wrapper.
#pragma once
#include "base/version.h"
#include "base/winsdk.h"

#include "base/owners.h"

#pragma push_macro("LoadLibrary")
#pragma push_macro("GetModuleFileName")
#pragma push_macro("PeekMessage")
#undef LoadLibrary
#undef GetModuleFileName
#undef PeekMessage

namespace winutil {

/// The logged Windows calls.
namespace wapi {
///@{
/// The Windows call of the same name (its A form), logged under "WAPI".
DWORD GetLastError();
void SetLastError(DWORD code);
HMODULE LoadLibrary(const char* fileName);
BOOL FreeLibrary(HMODULE module);
DWORD GetModuleFileName(HMODULE module, char* buffer, DWORD size);
FARPROC GetProcAddress(HMODULE module, const char* procName);
BOOL PeekMessage(MSG* msg, HWND window, UINT first, UINT last, UINT remove);
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT interval, TIMERPROC proc);
BOOL KillTimer(HWND window, UINT_PTR id);
BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode);
///@}
///@{
/// The Windows call of the same name, logged under "WAPI": the entry with its arguments, the
/// "-res" entry with its result (a handle or a wait result as a signed decimal, a success
/// flag as 1 or 0). They end the process of a service stuck in STOP_PENDING.
HANDLE OpenProcess(DWORD access, BOOL inheritHandle, DWORD processId);
BOOL TerminateProcess(HANDLE process, UINT exitCode);
DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);
///@}
///@{
/// The wrappers under the names that the macros of <windows.h> turn the plain names into.
inline HMODULE LoadLibraryA(const char* fileName) { return LoadLibrary(fileName); }
inline HMODULE LoadLibraryW(const char* fileName) { return LoadLibrary(fileName); }
inline DWORD GetModuleFileNameA(HMODULE module, char* buffer, DWORD size) { return GetModuleFileName(module, buffer, size); }
inline DWORD GetModuleFileNameW(HMODULE module, char* buffer, DWORD size) { return GetModuleFileName(module, buffer, size); }
inline BOOL PeekMessageA(MSG* msg, HWND window, UINT first, UINT last, UINT remove) {
  return PeekMessage(msg, window, first, last, remove);
}
inline BOOL PeekMessageW(MSG* msg, HWND window, UINT first, UINT last, UINT remove) {
  return PeekMessage(msg, window, first, last, remove);
}
///@}
}  // namespace wapi

/// Keeps the last error through the logged calls, for operations whose calls are all logged.
using LoggedLastErrorKeeper = BasicLastErrorKeeper<&wapi::GetLastError, &wapi::SetLastError>;

}  // namespace winutil

#pragma pop_macro("LoadLibrary")
#pragma pop_macro("GetModuleFileName")
#pragma pop_macro("PeekMessage")
