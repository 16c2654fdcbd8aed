#include "winadmin/processes.h"

#include <shellapi.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "diagnostics/exceptions.h"
#include "diagnostics/language.h"
#include "base/owners.h"
#include "diagnostics/params.h"
#include "diagnostics/winapilog.h"
#include "text/inttext.h"
#include "text/strings.h"

namespace winutil {

namespace {

constexpr DWORD kModuleNameSize = 365;

// How much of an over-long name a message shows.
constexpr size_t kNameShown = 80;

using QueryFullProcessImageNameFn = BOOL(WINAPI*)(HANDLE, DWORD, LPSTR, PDWORD);
using GetModuleFileNameExFn = DWORD(WINAPI*)(HANDLE, HMODULE, LPSTR, DWORD);

// Windows Vista and later name the program of any process the caller may query; before that,
// the process's main module is read through psapi.
QueryFullProcessImageNameFn QueryFullProcessImageNameEntry() {
  static const auto entry = [] {
    QueryFullProcessImageNameFn f = nullptr;
    const FARPROC p = GetProcAddress(GetModuleHandleA("kernel32.dll"), "QueryFullProcessImageNameA");
    static_assert(sizeof(f) == sizeof(p));
    std::memcpy(&f, &p, sizeof(f));
    return f;
  }();
  return entry;
}

std::string ModuleFileName(HMODULE module) {
  char buffer[kModuleNameSize];
  const DWORD n = wapi::GetModuleFileName(module, buffer, kModuleNameSize);
  return std::string(buffer, n < kModuleNameSize ? n : kModuleNameSize);
}

void RunServer(std::string_view fileName, const char* entryName, const std::string& message) {
  HRESULT result;
  {
    // Released before the result is judged; a failed unload is raised unless a step failed first.
    UniqueRaisingClose library(LoadLibraryOrRaise(fileName), &FreeLibraryOrRaise);
    auto server = reinterpret_cast<HRESULT(WINAPI*)()>(
        reinterpret_cast<void*>(GetProcAddressOrRaise(library.get(), entryName)));
    result = server();
  }
  if (FAILED(result))
    RaiseWinAPIError<EOCXError>(FormatMessageArgs(message, {fileName}), static_cast<uint32_t>(result), entryName);
}

}  // namespace

uint32_t RunProgram(std::string_view commandLine, int32_t showCommand, bool wait) {
  if (commandLine.size() > kMaxCommandLine) {
    RaiseWinAPIError<EProcessError>(
        FormatMessageArgs(SErrCommandLineTooLong(), {TextAtMost(ExtractCommandProgram(commandLine), kNameShown),
                                                     UIntToDec(static_cast<int32_t>(commandLine.size())),
                                                     UIntToDec(static_cast<int32_t>(kMaxCommandLine))}),
        ERROR_INVALID_PARAMETER, "CreateProcess");
  }
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = static_cast<WORD>(showCommand);
  // CreateProcessA may write into the command line: give it a copy.
  std::vector<char> line(commandLine.begin(), commandLine.end());
  line.push_back('\0');
  PROCESS_INFORMATION info{};
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
    RaiseWinAPIError<EProcessError>(FormatMessageArgs(SErrLoadApplication(), {ExtractCommandProgram(commandLine)}),
                               GetLastError(), "CreateProcess");
  UniqueHandle process(info.hProcess), thread(info.hThread);
  if (!wait) return 0;
  WaitForSingleObject(process.get(), INFINITE);
  DWORD exitCode = 0;
  if (!wapi::GetExitCodeProcess(process.get(), &exitCode)) exitCode = 0;
  return exitCode;
}

void OpenDocument(std::string_view document, std::string_view parameters) {
  std::string text(document);
  if (!parameters.empty()) text.append(" ").append(parameters);
  const std::string message = FormatMessageArgs(SErrOpenDocument(), {text});
  if (document.empty()) RaiseWinAPIError<EDocumentError>(message, ERROR_FILE_NOT_FOUND, "ShellExecute");
  if (document.size() > kMaxShellDocument) {
    RaiseWinAPIError<EDocumentError>(
        FormatMessageArgs(SErrDocumentNameTooLong(), {TextAtMost(document, kNameShown),
                                                      UIntToDec(static_cast<int32_t>(document.size())),
                                                      UIntToDec(static_cast<int32_t>(kMaxShellDocument))}),
        ERROR_FILENAME_EXCED_RANGE, "ShellExecute");
  }
  const std::string doc(document), params(parameters);
  HINSTANCE result = ShellExecuteA(nullptr, "open", doc.c_str(), params.empty() ? nullptr : params.c_str(),
                                   nullptr, SW_SHOWDEFAULT);
  const auto code = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(result));
  if (code <= 32) RaiseWinAPIError<EDocumentError>(message, code, "ShellExecute");
}

DWORD ProcessImageAccess() {
  return QueryFullProcessImageNameEntry() ? PROCESS_QUERY_LIMITED_INFORMATION
                                          : PROCESS_QUERY_INFORMATION | PROCESS_VM_READ;
}

std::string ProcessImageName(HANDLE process) {
  std::vector<char> buffer(32768);  // the longest path Windows has
  if (const QueryFullProcessImageNameFn query = QueryFullProcessImageNameEntry()) {
    DWORD size = static_cast<DWORD>(buffer.size());
    if (!query(process, 0, buffer.data(), &size)) return {};
    return std::string(buffer.data(), size);
  }
  UniqueModule psapi(LoadLibraryA("psapi.dll"));
  const FARPROC p = psapi.valid() ? GetProcAddress(psapi.get(), "GetModuleFileNameExA") : nullptr;
  if (!p) return {};
  GetModuleFileNameExFn moduleFileName = nullptr;
  std::memcpy(&moduleFileName, &p, sizeof(moduleFileName));
  const DWORD n = moduleFileName(process, nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  return std::string(buffer.data(), n < buffer.size() ? n : 0);
}

HMODULE LoadLibraryOrRaise(std::string_view fileName) {
  const std::string name(fileName);
  HMODULE module = wapi::LoadLibrary(name.c_str());
  if (!module)
    RaiseWinAPIError<EDLLLoadError>(FormatMessageArgs(SErrLoadLibrary(), {fileName}), wapi::GetLastError(),
                               "LoadLibrary");
  return module;
}

void FreeLibraryOrRaise(HMODULE module) {
  LoggedLastErrorKeeper keep;
  wapi::SetLastError(0);
  if (wapi::FreeLibrary(module)) return;
  const DWORD error = wapi::GetLastError();
  if (error == 0) return;
  RaiseWinAPIError<EDLLError>(FormatMessageArgs(SErrUnloadLibrary(), {ModuleFileName(module)}), error,
                         "FreeLibrary");
}

FARPROC GetProcAddressOrRaise(HMODULE module, std::string_view procName) {
  const std::string name(procName);
  FARPROC proc = wapi::GetProcAddress(module, name.c_str());
  if (!proc) {
    const DWORD error = wapi::GetLastError();
    RaiseWinAPIError<EDLLProcError>(FormatMessageArgs(SErrProcNotFound(), {procName, ModuleFileName(module)}),
                               error, "GetProcAddress");
  }
  return proc;
}

HMODULE LoadLibraryCached(std::string_view fileName, TDLLLoadInfo& info) {
  if (info.Handle) return info.Handle;
  if (!info.ErrorMessage.empty() || info.ErrorCode != 0 || !info.ErrorAPI.empty())
    RaiseWinAPIError<EDLLLoadError>(info.ErrorMessage, info.ErrorCode, info.ErrorAPI);
  try {
    info.Handle = LoadLibraryOrRaise(fileName);
  } catch (const EDLLLoadError& e) {
    info.ErrorMessage = e.CallerMessage;
    info.ErrorCode = e.ErrorCode;
    info.ErrorAPI = e.APIName;
    throw;
  }
  return info.Handle;
}

FARPROC GetProcAddressCached(HMODULE module, std::string_view procName, TDLLProcInfo& info) {
  if (info.Address) return info.Address;
  if (!info.ErrorMessage.empty() || info.ErrorCode != 0 || !info.ErrorAPI.empty())
    RaiseWinAPIError<EDLLProcError>(info.ErrorMessage, info.ErrorCode, info.ErrorAPI);
  try {
    info.Address = GetProcAddressOrRaise(module, procName);
  } catch (const EDLLProcError& e) {
    info.ErrorMessage = e.CallerMessage;
    info.ErrorCode = e.ErrorCode;
    info.ErrorAPI = e.APIName;
    throw;
  }
  return info.Address;
}

FARPROC GetLibraryProc(std::string_view fileName, std::string_view procName, TDLLLoadInfo& loadInfo,
                       TDLLProcInfo& procInfo) {
  return GetProcAddressCached(LoadLibraryCached(fileName, loadInfo), procName, procInfo);
}

void ReleaseDLLLoadInfo(TDLLLoadInfo& info) {
  if (!info.Handle) return;
  HMODULE module = info.Handle;
  info = TDLLLoadInfo{};
  FreeLibraryOrRaise(module);
}

void RegisterOCX(std::string_view fileName) { RunServer(fileName, "DllRegisterServer", SErrRegisterActiveX()); }

void UnregisterOCX(std::string_view fileName) {
  RunServer(fileName, "DllUnregisterServer", SErrUnregisterActiveX());
}

}  // namespace winutil
