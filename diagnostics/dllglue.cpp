// DLL glue: passes the loader's notifications on to the library in every DLL that links it.
// The layer's link interface forces this object into every DLL that links the library
// (-Wl,-u,_PkDllLibraryGlue, diagnostics/CMakeLists.txt) and into nothing else, so a DLL needs no
// line of its own for the clean-up: the loader calls a DLL's TLS callbacks with each reason
// DllMain gets (thread attach and detach, process detach at FreeLibrary and at the process's
// end), under Windows and under Wine alike. A DllMain that passes the notifications on as well
// (LibraryDllMain, PK_LIBRARY_DLLMAIN) does no harm: the library takes each once.
#include <windows.h>

#include "diagnostics/libinit.h"
#include "threadstore/threadstore.h"

// libstdc++'s release of its own process-wide memory (see RuntimeMemoryOwner below).
namespace __gnu_cxx {
void __freeres() noexcept;
}

namespace winutil {

extern "C" {
char PkDllLibraryGlue = 0;
}

namespace {

void NTAPI DllGlueTlsCallback(PVOID, DWORD reason, PVOID reserved) {
  if (reason != DLL_PROCESS_ATTACH) LibraryDllMain(reason, reserved);
}

// libstdc++, linked statically, gives every DLL a copy of its own and with it an emergency
// pool for exceptions thrown when memory runs out: 18944 bytes taken from the heap when the DLL
// is loaded and never given back, so each load and unload of the DLL left them behind. The
// owner is made before every other static object of the DLL, so it is destroyed after all of
// them, at the DLL's detach, when no code of the DLL can throw any more. At the process's end
// nothing needs to be given back.
struct RuntimeMemoryOwner {
  ~RuntimeMemoryOwner() {
    if (!ProcessEnding()) __gnu_cxx::__freeres();
  }
};
__attribute__((init_priority(101))) RuntimeMemoryOwner g_runtimeMemoryOwner;

}  // namespace

// The loader calls the callbacks listed between .CRT$XLA and .CRT$XLZ of the module.
extern "C" __attribute__((section(".CRT$XLP"), used)) const PIMAGE_TLS_CALLBACK pkDllGlueTlsCallback =
    DllGlueTlsCallback;

}  // namespace winutil
