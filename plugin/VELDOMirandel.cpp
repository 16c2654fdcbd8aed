// The module's exports: identification, binding to the host's application, and the forms.
#include <windows.h>

#include "base/ownmodule.h"
#include "base/version.h"
#include "plugin/cTypes.h"
#include "plugin/simpleurl.h"
#include "plugin/ufSplash.h"

using namespace winutil;

namespace {

constexpr RtlConstStr kPluginName{"Mirandel"};
constexpr RtlConstStr kPluginCaption{"TALVEN: VELDO Tools"};
constexpr RtlConstStr kRegistryRoot{"Software\\TALVEN group\\VELDO\\"};
constexpr RtlConstStr kModuleValueName{"RODIVIVEDO"};

// The application and screen that were current before InitPlugin; DonePlugin puts them back.
TApplication* SavedApplication = nullptr;
TScreen* SavedScreen = nullptr;
// The host's services, kept from InitPlugin on.
THostServices* HostServices = nullptr;

// The host may tell the module about a value; the module has nothing to do with it. It holds
// its own references for the duration of the call, which leaves the caller's as they were.
void __stdcall PluginNotify(const VARIANT* value, const char* text) {
  RtlVariant own;
  RtlVarCopy(own.get(), value);
  RtlString ownText = RtlString::Ref(text);
}

}  // namespace

extern "C" {

int32_t __stdcall GetPluginInfo(TPluginInfo* info) {
  RtlStrAssign(&info->Name, kPluginName.c_str());
  RtlStrAssign(&info->Caption, kPluginCaption.c_str());
  // The module's version is the library's (base/version.h), as its version resource says.
  info->VersionMajor = WINUTIL_VERSION_MAJOR;
  info->VersionMinor = WINUTIL_VERSION_MINOR;
  info->VersionRelease = WINUTIL_VERSION_PATCH;
  info->VersionBuild = WINUTIL_VERSION_TWEAK;
  RtlStrClear(&info->AuxText);
  info->ModuleHandle = OwnModule();
  info->Notify = PluginNotify;
  return 1;
}

int32_t __stdcall InitPlugin(TApplication* app, void*, void*, void*, TScreen* screen, void*, THostServices* host) {
  SavedScreen = Screen;
  SavedApplication = Application;
  HostServices = host;
  Application = app;
  Screen = screen;
  RtlStrAssign(&HostServices->RegistryRoot, kRegistryRoot.c_str());

  // Released by its owner on every way out, exceptions from the host included.
  RtlVariant value;
  V_VT(value.get()) = VT_UI1;
  V_UI1(value.get()) = 1;
  HostServices->SetModuleValue(OwnModule(), kModuleValueName.c_str(), value.get());
  Application->SetTitle(kPluginCaption.c_str());
  HostServices->GetMainWindow()->SetText(kPluginCaption.c_str());
  return 1;
}

void DonePlugin() {
  // The host unloads the module next. A splash still on screen would run the module's code
  // (its timer and close handlers) from the host's loop after that, so it goes now. Not at
  // unload: destroying windows sends messages and may load libraries, which must not happen
  // under the loader lock, and the windows belong to this thread, the host's UI thread.
  FreeSplashForms();
  Screen = SavedScreen;
  Application = SavedApplication;
}

void ShowForms() {}

void ClosePluginForms() {}

void ShowSplashForm() {
  // The form frees itself when its timer has closed it.
  auto* splash = new TfSplash(nullptr);
  splash->Show();
  splash->Update();
  Application->ProcessMessages();
}

}  // extern "C"
