// The module's load notification: the plug-in protocol's window messages are registered once,
// at load. The library's own notifications (thread ends, the clean-up at unload) reach it
// through its DLL glue (diagnostics/dllglue.cpp).
#include <windows.h>

#include "plugin/cTypes.h"

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) RegisterPluginMessages();
  return TRUE;
}
