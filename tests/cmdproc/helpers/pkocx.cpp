// A self-registering test library: each registration call appends a line to "<library>.log"
// beside the library. Built twice; the failing build refuses both calls with E_FAIL.
#include <windows.h>

#include <string>

#include "base/owners.h"

namespace {
HMODULE g_self = nullptr;

void Note(const char* what) {
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(g_self, path, MAX_PATH);
  const std::string log = std::string(path, n) + ".log";
  const winutil::UniqueHandle f(CreateFileA(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr));
  if (!f) return;
  DWORD written = 0;
  const std::string line = std::string(what) + "\n";
  WriteFile(f.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}
}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) g_self = instance;
  return TRUE;
}

extern "C" __declspec(dllexport) HRESULT WINAPI DllRegisterServer() {
  Note("register");
#ifdef PK_OCX_FAIL
  return E_FAIL;
#else
  return S_OK;
#endif
}

extern "C" __declspec(dllexport) HRESULT WINAPI DllUnregisterServer() {
  Note("unregister");
#ifdef PK_OCX_FAIL
  return E_FAIL;
#else
  return S_OK;
#endif
}
