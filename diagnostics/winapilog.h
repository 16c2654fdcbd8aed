/// \file
/// Logged Windows calls: each wrapper makes exactly the Windows call and returns its result,
/// writing an entry before and a "-res" entry after it under the debug class "WAPI". The
/// wrappers live in namespace wapi and carry the Windows function's name without the "A"; the
/// ANSI macros of <windows.h> with those names are undefined here so that wapi::LoadLibrary
/// means the wrapper. Call the Windows functions by their A names elsewhere.
#pragma once
#include <windows.h>

#include "base/owners.h"

#undef LoadLibrary
#undef GetModuleFileName
#undef PeekMessage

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
}  // namespace wapi

/// Keeps the last error through the logged calls, for operations whose calls are all logged.
using LoggedLastErrorKeeper = BasicLastErrorKeeper<&wapi::GetLastError, &wapi::SetLastError>;
