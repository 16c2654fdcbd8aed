// Test peer: a self-registering library whose DllRegisterServer and DllUnregisterServer return
// PK_SERVER_RESULT and count their calls in the exported PkServerCalls.
#include <windows.h>

extern "C" {
__declspec(dllexport) LONG PkServerCalls = 0;

__declspec(dllexport) HRESULT __stdcall DllRegisterServer() {
  InterlockedIncrement(&PkServerCalls);
  return static_cast<HRESULT>(PK_SERVER_RESULT);
}

__declspec(dllexport) HRESULT __stdcall DllUnregisterServer() {
  InterlockedIncrement(&PkServerCalls);
  return static_cast<HRESULT>(PK_SERVER_RESULT);
}
}
