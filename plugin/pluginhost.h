// The module as a host binds it: loaded by file name, its entry points looked up by name, and
// unloaded when the binding ends. The demonstration host and the module's tests both bind it
// this way.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "diagnostics/owners.h"
#include "plugin/cTypes.h"

struct PluginModule {
  UniqueModule library;
  DWORD loadError = 0;               // the load's last error when it failed
  std::vector<std::string> missing;  // the entry points the module lacks
  TGetPluginInfo GetPluginInfo = nullptr;
  TInitPlugin InitPlugin = nullptr;
  TPluginProc DonePlugin = nullptr;
  TPluginProc ShowForms = nullptr;
  TPluginProc ClosePluginForms = nullptr;
  TPluginProc ShowSplashForm = nullptr;
  TConvertToSimpleUrl ConvertToSimpleUrl = nullptr;

  explicit PluginModule(const std::string& fileName = "VELDOMirandel.dll")
      : library(LoadLibraryA(fileName.c_str())) {
    if (!library) {
      loadError = GetLastError();
      return;
    }
    Bind(GetPluginInfo, "GetPluginInfo");
    Bind(InitPlugin, "InitPlugin");
    Bind(DonePlugin, "DonePlugin");
    Bind(ShowForms, "ShowForms");
    Bind(ClosePluginForms, "ClosePluginForms");
    Bind(ShowSplashForm, "ShowSplashForm");
    Bind(ConvertToSimpleUrl, "ConvertToSimpleUrl");
  }

  HMODULE Handle() const { return library.get(); }
  bool Complete() const { return library && missing.empty(); }

 private:
  template <class F>
  void Bind(F& f, const char* name) {
    f = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(library.get(), name)));
    if (!f) missing.push_back(name);
  }
};
