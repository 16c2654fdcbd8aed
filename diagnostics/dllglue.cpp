// DLL glue: passes the loader's notifications on to the library in every DLL that links it.
// The layer's link interface forces this object into every DLL that links the library
// (-Wl,-u,_PkDllLibraryGlue, diagnostics/CMakeLists.txt) and into nothing else, so a DLL needs no
// line of its own for the clean-up: the loader calls a DLL's TLS callbacks with each reason
// DllMain gets (thread attach and detach, process detach at FreeLibrary and at the process's
// end), under Windows and under Wine alike. A DllMain that passes the notifications on as well
// (LibraryDllMain, PK_LIBRARY_DLLMAIN) does no harm: the library takes each once.
#include <windows.h>

#include "diagnostics/libinit.h"

namespace winutil {

extern "C" {
char PkDllLibraryGlue = 0;
}

namespace {

void NTAPI DllGlueTlsCallback(PVOID, DWORD reason, PVOID reserved) {
  if (reason != DLL_PROCESS_ATTACH) LibraryDllMain(reason, reserved);
}

}  // namespace

// The loader calls the callbacks listed between .CRT$XLA and .CRT$XLZ of the module.
extern "C" __attribute__((section(".CRT$XLP"), used)) const PIMAGE_TLS_CALLBACK pkDllGlueTlsCallback =
    DllGlueTlsCallback;

}  // namespace winutil
