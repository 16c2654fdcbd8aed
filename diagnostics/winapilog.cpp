#include "diagnostics/winapilog.h"

#include <string>

#include "diagnostics/debuglog.h"
#include "diagnostics/exceptions.h"
#include "text/inttext.h"

// This file defines the wrappers under their plain names; the macros of <windows.h> would rename
// the definitions.
#undef LoadLibrary
#undef GetModuleFileName
#undef PeekMessage

namespace winutil {

namespace {

// Only the low 32 bits are kept, so in a 64-bit build two different addresses can log alike.
std::string Addr(const void* p) { return IntToHex8(static_cast<int32_t>(reinterpret_cast<uintptr_t>(p))); }
template <class F>
std::string FnAddr(F* f) { return Addr(reinterpret_cast<const void*>(f)); }
// Signed decimal of the low 32 bits: INVALID_HANDLE_VALUE, all bits set, becomes -1.
std::string Handle(const void* h) { return IntToDec(static_cast<int32_t>(reinterpret_cast<uintptr_t>(h))); }
// Unsigned values are cast by the callers, so 0xFFFFFFFF arrives here as -1.
std::string Int(int32_t v) { return IntToDec(v); }
std::string Flag(BOOL b) { return BoolToDigit(b != 0); }
std::string CodeHex(DWORD code) { return IntToHex8(static_cast<int32_t>(code)) + "h"; }

// The code and, when it is not 0, its system text.
void LogCode(const char* tag, DWORD code) {
  if (code != 0)
    DebugLog({kWapi, tag, CodeHex(code), SysErrorText(code)});
  else
    DebugLog({kWapi, tag, CodeHex(code)});
}

}  // namespace

namespace wapi {

DWORD GetLastError() {
  if (DebugClassEnabled(kWapi)) DebugLog({kWapi, "GetLastError"});
  // Held in a local so that logging the result cannot alter what is returned.
  DWORD code = ::GetLastError();
  if (DebugClassEnabled(kWapi)) LogCode("GetLastError-res", code);
  return code;
}

void SetLastError(DWORD code) {
  // Logged first, so that the system call comes last and nothing done by the logging can replace
  // the code just set.
  if (DebugClassEnabled(kWapi)) LogCode("SetLastError", code);
  ::SetLastError(code);
}

HMODULE LoadLibrary(const char* fileName) {
  PK_DEBUG_LOG(kWapi, "LoadLibrary", fileName ? fileName : "");
  HMODULE h = ::LoadLibraryA(fileName);
  PK_DEBUG_LOG(kWapi, "LoadLibrary-res", Handle(h));
  return h;
}

BOOL FreeLibrary(HMODULE module) {
  PK_DEBUG_LOG(kWapi, "FreeLibrary", Handle(module));
  BOOL ok = ::FreeLibrary(module);
  PK_DEBUG_LOG(kWapi, "FreeLibrary-res", Flag(ok));
  return ok;
}

// The logged name is cut by count, not by a terminator: with size 4, a result of 3 logs 3 bytes
// and a result of 4 logs 4. A failed call returns 0 and logs an empty name.
DWORD GetModuleFileName(HMODULE module, char* buffer, DWORD size) {
  PK_DEBUG_LOG(kWapi, "GetModuleFileName", Handle(module), Int(static_cast<int32_t>(size)));
  DWORD n = ::GetModuleFileNameA(module, buffer, size);
  // The name as the call left it: n bytes, which is the truncated name when the buffer was short.
  PK_DEBUG_LOG(kWapi, "GetModuleFileName-res", Int(static_cast<int32_t>(n)),
               std::string(buffer ? buffer : "", buffer ? (n < size ? n : size) : 0));
  return n;
}

FARPROC GetProcAddress(HMODULE module, const char* procName) {
  PK_DEBUG_LOG(kWapi, "GetProcAddress", Handle(module), procName ? procName : "");
  FARPROC p = ::GetProcAddress(module, procName);
  PK_DEBUG_LOG(kWapi, "GetProcAddress-res", FnAddr(p));
  return p;
}

BOOL PeekMessage(MSG* msg, HWND window, UINT first, UINT last, UINT remove) {
  PK_DEBUG_LOG(kWapi, "PeekMessage", Handle(window), Int(static_cast<int32_t>(first)),
               Int(static_cast<int32_t>(last)), Int(static_cast<int32_t>(remove)));
  BOOL found = ::PeekMessageA(msg, window, first, last, remove);
  if (DebugClassEnabled(kWapi)) {
    // A null msg is logged as zeros. When the flag is 0 no message was fetched, and the fields
    // show what the structure already held.
    MSG m = msg ? *msg : MSG{};
    DebugLog({kWapi, "PeekMessage-res", Flag(found), Handle(m.hwnd), Int(static_cast<int32_t>(m.message)),
              Int(static_cast<int32_t>(m.wParam)), Int(static_cast<int32_t>(m.lParam)),
              Int(static_cast<int32_t>(m.time)), Int(m.pt.x), Int(m.pt.y)});
  }
  return found;
}

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT interval, TIMERPROC proc) {
  PK_DEBUG_LOG(kWapi, "SetTimer", Handle(window), Int(static_cast<int32_t>(id)),
               Int(static_cast<int32_t>(interval)), FnAddr(proc));
  // With a null window Windows picks the id itself, so KillTimer needs this result rather than the
  // id passed in.
  UINT_PTR r = ::SetTimer(window, id, interval, proc);
  PK_DEBUG_LOG(kWapi, "SetTimer-res", Int(static_cast<int32_t>(r)));
  return r;
}

BOOL KillTimer(HWND window, UINT_PTR id) {
  PK_DEBUG_LOG(kWapi, "KillTimer", Handle(window), Int(static_cast<int32_t>(id)));
  BOOL ok = ::KillTimer(window, id);
  PK_DEBUG_LOG(kWapi, "KillTimer-res", Flag(ok));
  return ok;
}

BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode) {
  PK_DEBUG_LOG(kWapi, "GetExitCodeProcess", Handle(process));
  BOOL ok = ::GetExitCodeProcess(process, exitCode);
  // An exit code of 259 (STILL_ACTIVE) normally means the process is still running. After a failed
  // call the number carries no meaning.
  PK_DEBUG_LOG(kWapi, "GetExitCodeProcess-res", Flag(ok), Int(exitCode ? static_cast<int32_t>(*exitCode) : 0));
  return ok;
}

HANDLE OpenProcess(DWORD access, BOOL inheritHandle, DWORD processId) {
  PK_DEBUG_LOG(kWapi, "OpenProcess", Int(static_cast<int32_t>(access)), Flag(inheritHandle),
               Int(static_cast<int32_t>(processId)));
  HANDLE h = ::OpenProcess(access, inheritHandle, processId);
  PK_DEBUG_LOG(kWapi, "OpenProcess-res", Handle(h));
  return h;
}

BOOL TerminateProcess(HANDLE process, UINT exitCode) {
  PK_DEBUG_LOG(kWapi, "TerminateProcess", Handle(process), Int(static_cast<int32_t>(exitCode)));
  BOOL ok = ::TerminateProcess(process, exitCode);
  PK_DEBUG_LOG(kWapi, "TerminateProcess-res", Flag(ok));
  return ok;
}

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) {
  PK_DEBUG_LOG(kWapi, "WaitForSingleObject", Handle(object), Int(static_cast<int32_t>(milliseconds)));
  DWORD result = ::WaitForSingleObject(object, milliseconds);
  PK_DEBUG_LOG(kWapi, "WaitForSingleObject-res", Int(static_cast<int32_t>(result)));
  return result;
}

}  // namespace wapi

}  // namespace winutil
