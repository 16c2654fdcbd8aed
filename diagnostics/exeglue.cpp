// Executable glue (see exeglue.h). This object is linked only when an executable refers to
// PkExeLibraryGlue, so it is never active inside a DLL built from the library.
#include <windows.h>

#include <cstdlib>

#include "diagnostics/libinit.h"

namespace winutil {

extern "C" {
char PkExeLibraryGlue = 0;
}

namespace {

void NTAPI ExeGlueTlsCallback(PVOID, DWORD reason, PVOID) {
  if (reason == DLL_THREAD_ATTACH || reason == DLL_THREAD_DETACH) LibraryNotify(reason);
}

void ExeGlueAtExit() {
  LibraryNotify(DLL_PROCESS_DETACH);
  LibraryFinalize();
}

struct ExeGlueRegistration {
  ExeGlueRegistration() { std::atexit(&ExeGlueAtExit); }
} g_registration;

}  // namespace

// The loader calls the callbacks listed between .CRT$XLA and .CRT$XLZ of the executable.
extern "C" __attribute__((section(".CRT$XLP"), used)) const PIMAGE_TLS_CALLBACK pkExeGlueTlsCallback =
    ExeGlueTlsCallback;

}  // namespace winutil
