// The plug-in protocol between the host application and this module: the two records that
// cross the boundary, the host's callbacks and the protocol's window messages.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "runtime/forms.h"
#include "runtime/rtlvariant.h"

// The runtime's register convention: first three arguments in EAX, EDX, ECX, result in EAX.
#define PK_REGISTER __attribute__((regparm(3)))

// Notification callback the module hands to the host: a value (the callee copies it) and a text.
using TPluginNotify = void(__stdcall*)(const VARIANT* value, const char* text);

// Filled by GetPluginInfo; allocated by the host. Text fields are runtime strings.
struct TPluginInfo {
  char* Name;
  char* Caption;
  int32_t VersionMajor;
  int32_t VersionMinor;
  int32_t VersionRelease;
  int32_t VersionBuild;
  HINSTANCE ModuleHandle;
  char* AuxText;
  TPluginNotify Notify;
};
static_assert(offsetof(TPluginInfo, Name) == 0);
static_assert(offsetof(TPluginInfo, Caption) == 4);
static_assert(offsetof(TPluginInfo, VersionMajor) == 8);
static_assert(offsetof(TPluginInfo, VersionMinor) == 12);
static_assert(offsetof(TPluginInfo, VersionRelease) == 16);
static_assert(offsetof(TPluginInfo, VersionBuild) == 20);
static_assert(offsetof(TPluginInfo, ModuleHandle) == 24);
static_assert(offsetof(TPluginInfo, AuxText) == 28);
static_assert(offsetof(TPluginInfo, Notify) == 32);
static_assert(sizeof(TPluginInfo) == 36);

using TGetMainWindow = TControl*(PK_REGISTER*)();
using TSetModuleValue = void(PK_REGISTER*)(HINSTANCE module, const char* name, VARIANT* value);

// The host's services. The host owns the record; the module touches only the three named
// fields, the other bytes are the host's.
struct THostServices {
  uint8_t HostData0[8];
  char* RegistryRoot;
  uint8_t HostData1[24];
  TGetMainWindow GetMainWindow;
  uint8_t HostData2[8];
  TSetModuleValue SetModuleValue;
};
static_assert(offsetof(THostServices, RegistryRoot) == 8);
static_assert(offsetof(THostServices, GetMainWindow) == 36);
static_assert(offsetof(THostServices, SetModuleValue) == 48);

// Entry points as the host binds them by name.
using TGetPluginInfo = int32_t(__stdcall*)(TPluginInfo* info);
using TInitPlugin = int32_t(__stdcall*)(TApplication* app, void* a2, void* a3, void* a4, TScreen* screen,
                                        void* a6, THostServices* host);
using TPluginProc = void (*)();
using TConvertToSimpleUrl = void(PK_REGISTER*)(const VARIANT* url, VARIANT* result);

// The protocol's window messages, registered when the module is loaded.
extern UINT WMOWRMessageActivateChildForm;
extern UINT WMOWRMessageCreateChildForm;
extern UINT WMOWRMessageDestroyChildForm;
void RegisterPluginMessages();
