// Directory and module lookups through the Windows ANSI calls.
#include <windows.h>

#include "diagnostics/threadstore.h"
#include "files/paths.h"
#include "text/strings.h"

namespace {

// Closes a find handle on every way out.
struct FindHandle {
  HANDLE h;
  ~FindHandle() {
    if (h != INVALID_HANDLE_VALUE) FindClose(h);
  }
};

HMODULE OwnModule() {
  HMODULE module = nullptr;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCSTR>(&OwnModule), &module))
    return nullptr;
  return module;
}

std::string ModuleFileName(HMODULE module, DWORD size) {
  std::string buf(size, '\0');
  DWORD n = GetModuleFileNameA(module, buf.data(), size);
  if (n >= size) n = 0;  // truncated: no usable name
  buf.resize(n);
  return buf;
}

std::string LookUpOwnFileName() {
  HMODULE own = OwnModule();
  if (own && own != GetModuleHandleA(nullptr)) {
    std::string name = ModuleFileName(own, 1024);
    if (!name.empty()) return name;
  }
  return ModuleFileName(nullptr, 1024);
}

// A loaded module keeps its file name, so the name is looked up once per process (a failed
// lookup is tried again next time) and kept until the library's clean-up; after that every
// call looks it up itself.
LazyGlobal g_ownFileName;  // value: std::string*
void ReleaseOwnFileName(uintptr_t v) { delete reinterpret_cast<std::string*>(v); }
void CleanupOwnFileName() { FinalizeLazyGlobal(g_ownFileName, &ReleaseOwnFileName); }

}  // namespace

std::string GetWindowsDirPath() {
  return QueryWithGrowingBuffer([](char* b, uint32_t c) { return static_cast<int32_t>(GetWindowsDirectoryA(b, c)); });
}

std::string GetSystemDirPath() {
  return QueryWithGrowingBuffer([](char* b, uint32_t c) { return static_cast<int32_t>(GetSystemDirectoryA(b, c)); });
}

std::string GetSysTempDirPath() {
  return QueryWithGrowingBuffer([](char* b, uint32_t c) { return static_cast<int32_t>(GetTempPathA(c, b)); });
}

std::string GetCurrentDirPath() {
  return QueryWithGrowingBuffer(
      [](char* b, uint32_t c) { return static_cast<int32_t>(GetCurrentDirectoryA(c, b)); });
}

std::string GetExeDirPath() { return IncludeBackslash(ExtractPath(ModuleFileName(nullptr, 1024))); }

std::string GetOwnFileName() {
  if (const uintptr_t cached = g_ownFileName.value.load(std::memory_order_acquire))
    return *reinterpret_cast<const std::string*>(cached);
  // Looked up before the process lock is taken: the lookup takes the system's loader lock,
  // which a thread that ends holds while it waits for the process lock.
  std::string name = LookUpOwnFileName();
  if (name.empty()) return name;
  const uintptr_t cached =
      LazyGlobalValue(g_ownFileName, &CleanupOwnFileName, ProcessLockProvider(), [&]() -> uintptr_t {
        return reinterpret_cast<uintptr_t>(new std::string(name));
      });
  return cached ? *reinterpret_cast<const std::string*>(cached) : name;
}

std::string GetOwnBaseName() { return ReplaceExt(ExtractName(GetOwnFileName()), ""); }

std::string GetShortName(std::string_view path) {
  std::string result = ExtractName(path);
  if (TrimBlanks(result).empty()) return result;
  std::string full(path);
  WIN32_FIND_DATAA data;
  FindHandle find{FindFirstFileA(full.c_str(), &data)};
  if (find.h == INVALID_HANDLE_VALUE) return result;
  std::string alt = CStrToStrMax(data.cAlternateFileName, 14);
  if (!alt.empty()) return alt;
  std::string name = CStrToStrMax(data.cFileName, 260);
  if (!name.empty()) return name;
  return result;
}

std::string GetShortPath(std::string_view path) {
  std::string copy(path);
  std::string result;
  for (size_t sep; (sep = copy.rfind('\\')) != std::string::npos;) {
    result = "\\" + GetShortName(copy) + result;
    copy.resize(sep);
  }
  return copy + result;
}
