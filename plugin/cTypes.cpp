/*
 * Holds the protocol's message ids, zero until DllMain registers them at process attach.
 */
#include "plugin/cTypes.h"

UINT WMOWRMessageActivateChildForm = 0;
UINT WMOWRMessageCreateChildForm = 0;
UINT WMOWRMessageDestroyChildForm = 0;

void RegisterPluginMessages() {
  // Equal strings yield equal ids session-wide, so changing one breaks the match with the host;
  // zero means failure.
  WMOWRMessageActivateChildForm = RegisterWindowMessageA("WMOWRMESSAGEACTIVATECHILDFORM");
  WMOWRMessageCreateChildForm = RegisterWindowMessageA("WMOWRMESSAGECREATECHILDFORM");
  WMOWRMessageDestroyChildForm = RegisterWindowMessageA("WMOWRMESSAGEDESTROYCHILDFORM");
}
