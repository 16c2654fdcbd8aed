// Test peer: a self-registering library, built both 32-bit and 64-bit, that registers by writing
// its own bitness as the value "Bitness" of HKEY_LOCAL_MACHINE\<PK_OCX_KEY> (the key named by
// that environment variable, which the registrar inherits) and unregisters by deleting the key.
// A 32-bit process's write lands in the 32-bit view, a 64-bit one's in the 64-bit view.
// Variants: PK_OCX_RESULT (what both entry points return when they have done their work),
// PK_OCX_NO_ENTRY (no entry points), PK_OCX_INIT_FAILS (DllMain refuses the load).
#include <windows.h>

#ifndef PK_OCX_RESULT
#define PK_OCX_RESULT 0
#endif

#ifndef PK_OCX_NO_ENTRY
namespace {

bool KeyName(char* name, DWORD size) {
  const DWORD n = GetEnvironmentVariableA("PK_OCX_KEY", name, size);
  return n > 0 && n < size;
}

}  // namespace
#endif

extern "C" {

#ifdef PK_OCX_INIT_FAILS
BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) { return reason != DLL_PROCESS_ATTACH; }
#endif

#ifndef PK_OCX_NO_ENTRY
__declspec(dllexport) HRESULT __stdcall DllRegisterServer() {
  char name[512];
  if (!KeyName(name, sizeof name)) return E_INVALIDARG;
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, name, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return E_ACCESSDENIED;
  const DWORD bitness = sizeof(void*) * 8;
  const LONG set = RegSetValueExA(key, "Bitness", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&bitness), sizeof bitness);
  RegCloseKey(key);
  return set == ERROR_SUCCESS ? static_cast<HRESULT>(PK_OCX_RESULT) : E_ACCESSDENIED;
}

__declspec(dllexport) HRESULT __stdcall DllUnregisterServer() {
  char name[512];
  if (!KeyName(name, sizeof name)) return E_INVALIDARG;
  const LONG deleted = RegDeleteKeyA(HKEY_LOCAL_MACHINE, name);
  return deleted == ERROR_SUCCESS || deleted == ERROR_FILE_NOT_FOUND ? static_cast<HRESULT>(PK_OCX_RESULT)
                                                                      : E_ACCESSDENIED;
}
#endif
}
