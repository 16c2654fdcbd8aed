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

// libstdc++'s release of its own process-wide memory, and the static thread library's (winpthreads)
// TLS callback (see RuntimeMemoryOwner below).
namespace __gnu_cxx {
void __freeres() noexcept;
}
extern "C" const PIMAGE_TLS_CALLBACK __xl_f;
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace winutil {

extern "C" {
char PkDllLibraryGlue = 0;
}

namespace {

void NTAPI DllGlueTlsCallback(PVOID, DWORD reason, PVOID reserved) {
  if (reason != DLL_PROCESS_ATTACH) LibraryDllMain(reason, reserved);
}

// winpthreads, linked statically, keeps a record for each thread that used it in the DLL (with a
// duplicate of the thread's handle and an event) under a TLS index of its own. It releases a
// record when its thread ends, but nothing at the DLL's unload, and never frees the index: a host
// that loaded and unloaded the DLL ran out of TLS indexes after about 1085 rounds, and the next
// load ended the process (abort, exit code 3). The unloading thread's record is released here
// as at that thread's end, by the library's own TLS callback, which empties its slot; that one
// slot is its index. When not exactly one slot was emptied, no index is freed.
void ReleaseThreadLibraryRecord() {
  constexpr DWORD kTlsSlots = TLS_MINIMUM_AVAILABLE + 1024;  // the expansion slots included
  static void* values[kTlsSlots];  // at the DLL's unload only the unloading thread is in here
  LastErrorKeeper keep;
  for (DWORD i = 0; i < kTlsSlots; ++i) values[i] = TlsGetValue(i);
  __xl_f(&__ImageBase, DLL_THREAD_DETACH, nullptr);
  DWORD emptied = 0, count = 0;
  for (DWORD i = 0; i < kTlsSlots; ++i) {
    if (values[i] && !TlsGetValue(i)) {
      emptied = i;
      ++count;
    }
  }
  if (count == 1) TlsFree(emptied);
}

// What the static GCC runtime keeps for the life of a DLL and never gives back at its unload.
// libstdc++ gives every DLL a copy of its own and with it an emergency pool for exceptions
// thrown when memory runs out: 18944 bytes taken from the heap when the DLL is loaded, so each
// load and unload of the DLL left them behind; winpthreads keeps its TLS index (above). The
// owner is made before every other static object of the DLL, so it is destroyed after all of
// them, at the DLL's detach, when no code of the DLL runs any more. At the process's end
// nothing needs to be given back.
struct RuntimeMemoryOwner {
  ~RuntimeMemoryOwner() {
    if (ProcessEnding()) return;
    __gnu_cxx::__freeres();
    ReleaseThreadLibraryRecord();
  }
};
__attribute__((init_priority(101))) RuntimeMemoryOwner g_runtimeMemoryOwner;

}  // namespace

// The loader calls the callbacks listed between .CRT$XLA and .CRT$XLZ of the module.
extern "C" __attribute__((section(".CRT$XLP"), used)) const PIMAGE_TLS_CALLBACK pkDllGlueTlsCallback =
    DllGlueTlsCallback;

}  // namespace winutil
