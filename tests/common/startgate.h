// The child's half of RunTogether (tests/common/childrun.h): a program started with PK_GATE
// waits at that event until every copy runs, so that their work overlaps.
#pragma once
#include <windows.h>

#include <cstdlib>

#include "base/owners.h"

namespace winutil::test {

inline void WaitAtStartGate() {
  const char* name = std::getenv("PK_GATE");
  if (!name) return;
  const UniqueHandle gate(OpenEventA(SYNCHRONIZE, FALSE, name));
  if (gate) WaitForSingleObject(gate.get(), 30000);
}

}  // namespace winutil::test
