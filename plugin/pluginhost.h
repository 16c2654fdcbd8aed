/// \file
/// The module as a host binds it: loaded by file name, its entry points looked up by name, and
/// unloaded when the binding ends. The demonstration host and the module's tests both bind it
/// this way.
#pragma once
#include "base/version.h"
#include "base/winsdk.h"

#include <string>
#include <vector>

#include "base/owners.h"
#include "plugin/cTypes.h"

/// The module loaded and its entry points bound; unloaded when the record goes.
struct PluginModule {
  winutil::UniqueModule library;                              ///< The loaded module; empty when the load failed.
  DWORD loadError = 0;                               ///< The load's last error when it failed.
  std::vector<std::string> missing;                  ///< The entry points the module lacks.
  TGetPluginInfo GetPluginInfo = nullptr;            ///< GetPluginInfo, or null.
  TInitPlugin InitPlugin = nullptr;                  ///< InitPlugin, or null.
  TPluginProc DonePlugin = nullptr;                  ///< DonePlugin, or null.
  TPluginProc ShowForms = nullptr;                   ///< ShowForms, or null.
  TPluginProc ClosePluginForms = nullptr;            ///< ClosePluginForms, or null.
  TPluginProc ShowSplashForm = nullptr;              ///< ShowSplashForm, or null.
  TConvertToSimpleUrl ConvertToSimpleUrl = nullptr;  ///< ConvertToSimpleUrl, or null.

  /// Loads the module by file name and binds every entry point it has.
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

  /// The module's handle; null when the load failed.
  HMODULE Handle() const { return library.get(); }
  /// True when the module loaded and has every entry point.
  bool Complete() const { return library && missing.empty(); }

 private:
  template <class F>
  void Bind(F& f, const char* name) {
    f = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(library.get(), name)));
    if (!f) missing.push_back(name);
  }
};
