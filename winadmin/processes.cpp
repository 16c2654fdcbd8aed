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
#include "files/paths.h"
#include "text/inttext.h"
#include "text/strings.h"

namespace winutil {

namespace {

constexpr DWORD kModuleNameSize = 365;

// How much of an over-long name a message shows.
constexpr size_t kNameShown = 80;

using QueryFullProcessImageNameFn = BOOL(WINAPI*)(HANDLE, DWORD, LPSTR, PDWORD);
using GetModuleFileNameExFn = DWORD(WINAPI*)(HANDLE, HMODULE, LPSTR, DWORD);

// An entry point of kernel32 that older Windows lacks, looked up at run time; null without it.
template <class Fn>
Fn Kernel32Entry(const char* name) {
  Fn f = nullptr;
  const FARPROC p = GetProcAddress(GetModuleHandleA("kernel32.dll"), name);
  static_assert(sizeof(f) == sizeof(p));
  std::memcpy(&f, &p, sizeof(f));
  return f;
}

// Windows Vista and later name the program of any process the caller may query; before that,
// the process's main module is read through psapi.
QueryFullProcessImageNameFn QueryFullProcessImageNameEntry() {
  static const auto entry = Kernel32Entry<QueryFullProcessImageNameFn>("QueryFullProcessImageNameA");
  return entry;
}

std::string ModuleFileName(HMODULE module) {
  char buffer[kModuleNameSize];
  // The result is the number of characters copied: 0 on failure, which gives an empty name, and
  // the buffer size when the path was cut.
  const DWORD n = wapi::GetModuleFileName(module, buffer, kModuleNameSize);
  return std::string(buffer, n < kModuleNameSize ? n : kModuleNameSize);
}

void RunServer(std::string_view fileName, const char* entryName, const std::string& message) {
  // Declared outside the block because it is judged after the library has been unloaded.
  HRESULT result;
  {
    // Released before the result is judged; a failed unload is raised unless a step failed first.
    UniqueRaisingClose library(LoadLibraryOrRaise(fileName), &FreeLibraryOrRaise);
    auto server = reinterpret_cast<HRESULT(WINAPI*)()>(
        reinterpret_cast<void*>(GetProcAddressOrRaise(library.get(), entryName)));
    result = server();
  }
  // FAILED tests the sign bit: S_FALSE (1) counts as success, while 0x80004005 raises.
  if (FAILED(result))
    RaiseWinAPIError<EOCXError>(FormatMessageArgs(message, {fileName}), static_cast<uint32_t>(result), entryName);
}

// A library to register: the path this process reads it by, and the path the registrar gets.
struct LibraryFile {
  std::string path;
  std::string registrarPath;
};

// The file LoadLibrary would load for the name, found the way the system finds a file by name.
// Under WOW64 this process sees the 32-bit system folder in place of System32, where 64-bit
// libraries are installed: one missing from this process's view but named by its path in the
// system folder, or by its bare name, is looked for through Sysnative, and the registrar, a
// 64-bit process, gets its System32 path. Empty paths when there is no such file.
LibraryFile FindLibraryFile(std::string_view fileName) {
  const std::string name(fileName);
  std::vector<char> buffer(32768);  // the longest path Windows has
  const auto size = static_cast<DWORD>(buffer.size());
  DWORD n = SearchPathA(nullptr, name.c_str(), nullptr, size, buffer.data(), nullptr);
  if (n > 0 && n < size) return {std::string(buffer.data(), n), std::string(buffer.data(), n)};
  if (name.empty() || !RunsUnderWow64(IsWow64ProcessEntry())) return {};
  const std::string system = GetSystemDirPath();  // System32, with its backslash
  std::string inSystem;
  if (name.find_first_of("\\/:") == std::string::npos) {
    inSystem = system + name;
  } else {
    n = GetFullPathNameA(name.c_str(), size, buffer.data(), nullptr);
    if (n == 0 || n >= size || n <= system.size() || system.size() < 2 ||
        UpperAscii(std::string_view(buffer.data(), system.size())) != UpperAscii(system))
      return {};
    inSystem.assign(buffer.data(), n);
  }
  const std::string native = Wow64NativeSystemDir() + inSystem.substr(system.size());
  const DWORD attributes = GetFileAttributesA(native.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return {};
  return {native, inSystem};
}

// The exit codes of regsvr32 (the same on every Windows since NT 4, and under Wine).
constexpr uint32_t kRegistrarLoadFailed = 3;
constexpr uint32_t kRegistrarEntryMissing = 4;

// A 64-bit library, registered by the system's 64-bit registrar. The path goes to it quoted, as
// one argument: a Windows file name holds no double quote, and no shell reads the line.
void RunServer64(std::string_view fileName, const std::string& registrarPath, const char* entryName,
                 const std::string& message, bool unregister) {
  const std::string commandLine =
      "\"" + Wow64RegistrarPath() + "\" /s " + (unregister ? "/u " : "") + "\"" + registrarPath + "\"";
  const uint32_t code = RunProgram(commandLine, SW_HIDE, true);
  switch (code) {
    case 0: return;
    case kRegistrarLoadFailed:
      RaiseWinAPIError<EDLLLoadError>(FormatMessageArgs(SErrLoadLibrary(), {fileName}), static_cast<uint32_t>(E_FAIL),
                                      "LoadLibrary");
    case kRegistrarEntryMissing:
      RaiseWinAPIError<EDLLProcError>(FormatMessageArgs(SErrProcNotFound(), {entryName, registrarPath}), ERROR_PROC_NOT_FOUND,
                                      "GetProcAddress");
    default:
      RaiseWinAPIError<EOCXError>(FormatMessageArgs(message, {fileName}), static_cast<uint32_t>(E_FAIL), entryName);
  }
}

void RegisterServer(std::string_view fileName, bool unregister) {
  const char* entryName = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  const std::string message = unregister ? SErrUnregisterActiveX() : SErrRegisterActiveX();
  const LibraryFile file = FindLibraryFile(fileName);
  if (file.path.empty() || ImageMachineOfFile(file.path) != ImageMachine::X64) {
    RunServer(fileName, entryName, message);
    return;
  }
  if (!IsWindows64Bit(IsWow64ProcessEntry()))
    RaiseWinAPIError<EDLLLoadError>(FormatMessageArgs(SErrLoadLibrary(), {fileName}), ERROR_EXE_MACHINE_TYPE_MISMATCH,
                                    "LoadLibrary");
  RunServer64(fileName, file.registrarPath, entryName, message, unregister);
}

// The PE layout: the DOS header's e_lfanew (at 0x3C) points to "PE\0\0", then the file header,
// whose first field is the machine.
constexpr size_t kNewHeaderOffset = 0x3C;
constexpr uint16_t kMachineI386 = 0x014C;
constexpr uint16_t kMachineAmd64 = 0x8664;

uint32_t ReadLittleEndian(std::string_view bytes, size_t at, size_t width) {
  uint32_t v = 0;
  for (size_t i = width; i-- > 0;) v = (v << 8) | static_cast<uint8_t>(bytes[at + i]);
  return v;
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
  // Cleared so that an older error code is not taken for this call's; a failure that sets no code
  // is let pass below.
  wapi::SetLastError(0);
  if (wapi::FreeLibrary(module)) return;
  // Read before ModuleFileName, whose own Windows call could replace it. GetProcAddressOrRaise
  // keeps the same order.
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

// The record is not compared with fileName: once it holds a handle or a failure, the name is
// ignored. Use one record per library.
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

// As with the library cache, neither module nor procName is checked against the record, so each
// pair needs a record of its own.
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
  // The load runs first; when it raises, procInfo stays untouched.
  return GetProcAddressCached(LoadLibraryCached(fileName, loadInfo), procName, procInfo);
}

void ReleaseDLLLoadInfo(TDLLLoadInfo& info) {
  if (!info.Handle) return;
  HMODULE module = info.Handle;
  // Cleared before the unload, so a failed unload still leaves an empty record. Addresses kept in
  // TDLLProcInfo records are not cleared here and must not be called once the library is gone.
  info = TDLLLoadInfo{};
  FreeLibraryOrRaise(module);
}

IsWow64ProcessFn IsWow64ProcessEntry() {
  static const auto entry = Kernel32Entry<IsWow64ProcessFn>("IsWow64Process");
  return entry;
}

bool RunsUnderWow64(IsWow64ProcessFn entry) {
  BOOL wow64 = FALSE;
  return entry && entry(GetCurrentProcess(), &wow64) && wow64;
}

bool IsWindows64Bit(IsWow64ProcessFn entry) {
#if defined(_WIN64)
  (void)entry;
  return true;
#else
  return RunsUnderWow64(entry);
#endif
}

ImageMachine ImageMachineOfImage(std::string_view bytes) {
  if (bytes.size() < kNewHeaderOffset + 4 || bytes.substr(0, 2) != "MZ") return ImageMachine::Unknown;
  const size_t peHeader = ReadLittleEndian(bytes, kNewHeaderOffset, 4);
  // Compared so that no sum can wrap: the signature and the machine field are 6 bytes.
  if (peHeader > bytes.size() || bytes.size() - peHeader < 6) return ImageMachine::Unknown;
  if (bytes.substr(peHeader, 4) != std::string_view("PE\0\0", 4)) return ImageMachine::Unknown;
  switch (ReadLittleEndian(bytes, peHeader + 4, 2)) {
    case kMachineI386: return ImageMachine::X86;
    case kMachineAmd64: return ImageMachine::X64;
    default: return ImageMachine::Other;
  }
}

ImageMachine ImageMachineOfFile(std::string_view path) {
  const std::string name(path);
  UniqueHandle file(CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return ImageMachine::Unknown;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size) || size.QuadPart <= 0 || size.QuadPart > 0x7FFFFFFF)
    return ImageMachine::Unknown;
  UniqueHandle mapping(CreateFileMappingA(file.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
  if (!mapping) return ImageMachine::Unknown;
  UniqueView view(MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0));
  if (!view) return ImageMachine::Unknown;
  return ImageMachineOfImage(
      std::string_view(static_cast<const char*>(view.get()), static_cast<size_t>(size.QuadPart)));
}

std::string Wow64NativeSystemDir() {
  return QueryWithGrowingBuffer([](char* b, uint32_t c) {
           return static_cast<int32_t>(GetSystemWindowsDirectoryA(b, c));
         }) +
         "Sysnative\\";
}

std::string Wow64RegistrarPath() { return Wow64NativeSystemDir() + "regsvr32.exe"; }

void RegisterOCX(std::string_view fileName) { RegisterServer(fileName, false); }

void UnregisterOCX(std::string_view fileName) { RegisterServer(fileName, true); }

}  // namespace winutil
