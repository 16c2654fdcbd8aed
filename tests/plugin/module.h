// The module as a host sees it: loaded by file name, entry points bound by name.
#pragma once
#include "plugin/cTypes.h"

// Holds one reference to the loaded module for as long as the object lives. The entry points
// dangle once it is destroyed, so copies of them must not be kept. Check Complete() before calling
// one, as a failed load or a missing export leaves null pointers.
struct PluginModule {
  HMODULE handle = nullptr;
  TGetPluginInfo GetPluginInfo = nullptr;
  TInitPlugin InitPlugin = nullptr;
  TPluginProc DonePlugin = nullptr;
  TPluginProc ShowForms = nullptr;
  TPluginProc ClosePluginForms = nullptr;
  TPluginProc ShowSplashForm = nullptr;
  TConvertToSimpleUrl ConvertToSimpleUrl = nullptr;

  PluginModule() {
    handle = LoadLibraryA("VELDOMirandel.dll");
    if (!handle) return;
    Bind(GetPluginInfo, "GetPluginInfo");
    Bind(InitPlugin, "InitPlugin");
    Bind(DonePlugin, "DonePlugin");
    Bind(ShowForms, "ShowForms");
    Bind(ClosePluginForms, "ClosePluginForms");
    Bind(ShowSplashForm, "ShowSplashForm");
    Bind(ConvertToSimpleUrl, "ConvertToSimpleUrl");
  }
  ~PluginModule() {
    if (handle) FreeLibrary(handle);
  }
  // A copy would free the same handle a second time.
  PluginModule(const PluginModule&) = delete;
  PluginModule& operator=(const PluginModule&) = delete;

  bool Complete() const {
    return handle && GetPluginInfo && InitPlugin && DonePlugin && ShowForms && ClosePluginForms &&
           ShowSplashForm && ConvertToSimpleUrl;
  }

 private:
  template <class F>
  void Bind(F& f, const char* name) {
    // The step through void* avoids the compiler's warning about casting between unlike function
    // types. A missing export stores null.
    f = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(handle, name)));
  }
};
