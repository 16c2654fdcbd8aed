// Test peer: makes and frees one of each traced administration object, in this order, and
// prints "<address> <size>" of each on a line of its own. Run with the trace marker present,
// its trace file shows what the objects reported.
#include <windows.h>

#include <cstdio>
#include <memory>

#include "winadmin/registry.h"
#include "winadmin/tracedlists.h"
#include "winadmin/waitwnd.h"

using namespace winutil;

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
void Show(const void* p, unsigned size) {
  std::printf("%08X %u\n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)), size);
}
}  // namespace

int main() {
  auto* list = new TStringListDbg;
  Show(list, sizeof(TStringListDbg));
  delete list;
  auto* ini = new TIniFileDbg("pk_traceprobe.ini");
  Show(ini, sizeof(TIniFileDbg));
  delete ini;
  auto reg = std::make_unique<TRegistryStd>();
  Show(reg.get(), sizeof(TRegistryStd));
  reg.reset();
  return 0;
}
