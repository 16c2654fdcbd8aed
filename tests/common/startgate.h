// The child's half of RunTogether (tests/diagnostics/childrun.h): a program started with PK_GATE
// waits at that event until every copy runs, so that their work overlaps.
#pragma once
#include <windows.h>

#include <cstdlib>

namespace winutil::test {

inline void WaitAtStartGate() {
  const char* name = std::getenv("PK_GATE");
  if (!name) return;
  HANDLE gate = OpenEventA(SYNCHRONIZE, FALSE, name);
  if (!gate) return;
  WaitForSingleObject(gate, 30000);
  CloseHandle(gate);
}

}  // namespace winutil::test
