/// \file
/// The plug-in protocol between the host application and this module: the two records that
/// cross the boundary, the host's callbacks and the protocol's window messages.
#pragma once
#include "base/version.h"
#include "base/winsdk.h"

#include <cstddef>
#include <cstdint>

#include "runtime/forms.h"
#include "runtime/rtlvariant.h"

/// The runtime's register convention: first three arguments in EAX, EDX, ECX, result in EAX.
#define PK_REGISTER __attribute__((regparm(3)))

/// Notification callback the module hands to the host: a value (the callee copies it) and a text.
using TPluginNotify = void(__stdcall*)(const VARIANT* value, const char* text);

/// Filled by GetPluginInfo; allocated by the host. Text fields are runtime strings.
struct TPluginInfo {
  char* Name;              ///< The plug-in's name.
  char* Caption;           ///< The caption the host shows for it.
  int32_t VersionMajor;    ///< Version, first part.
  int32_t VersionMinor;    ///< Version, second part.
  int32_t VersionRelease;  ///< Version, third part.
  int32_t VersionBuild;    ///< Version, fourth part.
  HINSTANCE ModuleHandle;  ///< The module's handle.
  char* AuxText;           ///< Extra text; the module leaves it empty.
  TPluginNotify Notify;    ///< The module's notification callback.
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

/// The host's main window, or null.
using TGetMainWindow = TControl*(PK_REGISTER*)();
/// Hands the host a named value of a module.
using TSetModuleValue = void(PK_REGISTER*)(HINSTANCE module, const char* name, VARIANT* value);

/// The host's services. The host owns the record; the module touches only the three named
/// fields, the other bytes are the host's.
struct THostServices {
  uint8_t HostData0[8];  ///< The host's.
  /// The registry key under which the module keeps its settings; assigned by the module.
  char* RegistryRoot;
  uint8_t HostData1[24];           ///< The host's.
  TGetMainWindow GetMainWindow;    ///< Asks the host for its main window.
  uint8_t HostData2[8];            ///< The host's.
  TSetModuleValue SetModuleValue;  ///< Hands the host a module value.
};
static_assert(offsetof(THostServices, RegistryRoot) == 8);
static_assert(offsetof(THostServices, GetMainWindow) == 36);
static_assert(offsetof(THostServices, SetModuleValue) == 48);

// Entry points as the host binds them by name.
/// GetPluginInfo: fills the host's record; stdcall.
using TGetPluginInfo = int32_t(__stdcall*)(TPluginInfo* info);
/// InitPlugin: the host's application, screen and services; stdcall.
using TInitPlugin = int32_t(__stdcall*)(TApplication* app, void* a2, void* a3, void* a4, TScreen* screen,
                                        void* a6, THostServices* host);
/// DonePlugin, ShowForms, ClosePluginForms, ShowSplashForm.
using TPluginProc = void (*)();
/// ConvertToSimpleUrl, in the register convention.
using TConvertToSimpleUrl = void(PK_REGISTER*)(const VARIANT* url, VARIANT* result);

// The protocol's window messages, registered when the module is loaded.
/// The id of "WMOWRMESSAGEACTIVATECHILDFORM".
extern UINT WMOWRMessageActivateChildForm;
/// The id of "WMOWRMESSAGECREATECHILDFORM".
extern UINT WMOWRMessageCreateChildForm;
/// The id of "WMOWRMESSAGEDESTROYCHILDFORM".
extern UINT WMOWRMessageDestroyChildForm;
/// Registers the three messages by their names.
void RegisterPluginMessages();
