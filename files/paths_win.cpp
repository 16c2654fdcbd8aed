// Directory and module lookups through the Windows ANSI calls.
#include <windows.h>

#include "base/ownmodule.h"
#include "base/owners.h"
#include "threadstore/threadstore.h"
#include "files/paths.h"
#include "text/strings.h"

namespace winutil {

namespace {

// The name as GetModuleFileNameA gives it in a buffer of size characters, cut to the returned
// length: a longer name comes back cut (without a terminator, or with one in the last place).
std::string ModuleFileName(HMODULE module, DWORD size) {
  std::string buf(size, '\0');
  const DWORD n = GetModuleFileNameA(module, buf.data(), size);
  buf.resize(n < size ? n : size);
  buf.resize(buf.find('\0') == std::string::npos ? buf.size() : buf.find('\0'));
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

std::string GetExeDirPath() {
  // A cut name has no trustworthy directory part: the directory is then not available.
  const std::string exe = ModuleFileName(nullptr, 1024);
  return exe.size() >= 1023 ? std::string() : IncludeBackslash(ExtractPath(exe));
}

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
  UniqueFindHandle find(FindFirstFileA(full.c_str(), &data));
  if (!find) return result;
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

}  // namespace winutil
