// The module's load and unload notifications.
#include <windows.h>

#include "diagnostics/libinit.h"
#include "plugin/cTypes.h"

using namespace winutil;

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      RegisterPluginMessages();
      break;
    case DLL_THREAD_ATTACH:
    case DLL_THREAD_DETACH:
      LibraryNotify(reason);
      break;
    case DLL_PROCESS_DETACH:
      // The unloading thread's own objects first, then the exit chain and the trace summary.
      LibraryNotify(DLL_PROCESS_DETACH);
      LibraryFinalize();
      break;
  }
  return TRUE;
}
