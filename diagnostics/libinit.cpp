#include "diagnostics/libinit.h"

#include <windows.h>

#include "diagnostics/objectdbg.h"
#include "files/append.h"
#include "threadstore/threadstore.h"

namespace winutil {

namespace {
volatile LONG g_finalized = 0;
}

void LibraryNotify(uint32_t reason) { CallLibraryNotify(reason); }

void LibraryFinalize() {
  if (InterlockedExchange(&g_finalized, 1) != 0) return;
  RunExitChain();
  TraceRecord(tkAppl, true, "KGLBINFN", 0, nullptr, "");
  // What still waits for a held file is written now, or counted lost.
  FinishAppends();
}

void LibraryDllMain(uint32_t reason, void* reserved) {
  // The glue and a DllMain of the module's own may both pass a notification on; after the
  // clean-up nothing is left to notify.
  if (g_finalized) return;
  switch (reason) {
    case DLL_THREAD_ATTACH:
    case DLL_THREAD_DETACH:
      LibraryNotify(reason);
      break;
    case DLL_PROCESS_DETACH:
      if (reserved) MarkProcessEnding();
      // The detaching thread's own objects first, then the exit chain and the trace summary.
      LibraryNotify(DLL_PROCESS_DETACH);
      LibraryFinalize();
      break;
    default:
      break;
  }
}

}  // namespace winutil
