// The module's load and unload notifications.
#include <windows.h>

#include "diagnostics/libinit.h"
#include "plugin/cTypes.h"

using namespace winutil;

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) RegisterPluginMessages();
  // Thread ends release their objects; at unload the unloading thread's own objects go first,
  // then the exit chain and the trace summary.
  LibraryDllMain(reason, reserved);
  return TRUE;
}
