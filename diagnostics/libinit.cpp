#include "diagnostics/libinit.h"

#include <windows.h>

#include "diagnostics/objectdbg.h"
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
}

}  // namespace winutil
