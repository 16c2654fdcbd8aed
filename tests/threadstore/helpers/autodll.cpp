// Test DLL built from the library that has no DllMain and passes no notification on itself: the
// library's own glue must still release what the DLL's use made and write the trace summary at
// each unload. Use() takes the thread's traced service object, tests a class, writes a debug-log
// entry and looks the temporary directory up.
#include <windows.h>

#include "diagnostics/debuglog.h"
#include "files/fileops.h"
#include "winadmin/services.h"

using namespace winutil;

extern "C" __declspec(dllexport) int Use() {
  if (!WindowsAPI()) return 0;
  PK_DEBUG_LOG("INFO", "autodll", GetTmpDir());
  return 1;
}

// For the memory probe (bench/dllrounds_probe_win.cpp): nothing of the library, and one class
// test alone.
extern "C" __declspec(dllexport) int Nothing() { return 1; }
extern "C" __declspec(dllexport) int ClassTest() { return DebugClassEnabled("INFO") ? 1 : 2; }
