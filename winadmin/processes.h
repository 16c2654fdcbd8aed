/// \file
/// Strict wrappers of process creation, the shell's "open" and dynamic libraries: each failure
/// becomes an exception of its own class, with the bilingual message, the error code and the
/// failing call's name. Library and entry-point bindings can be cached: a failure sticks, so a
/// missing library or entry point costs one try and every later use raises the same error.
#pragma once
#include "base/version.h"
#include "base/winsdk.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace winutil {

/// A library binding: the handle once loaded, or what the first failed load reported.
struct TDLLLoadInfo {
  HMODULE Handle = nullptr;  ///< The library; null until loaded.
  std::string ErrorMessage;  ///< The failed load's message.
  uint32_t ErrorCode = 0;    ///< The failed load's error code.
  std::string ErrorAPI;      ///< The call that failed.
};

/// An entry-point binding, the same with the entry point's address.
struct TDLLProcInfo {
  FARPROC Address = nullptr;  ///< The entry point; null until found.
  std::string ErrorMessage;   ///< The failed lookup's message.
  uint32_t ErrorCode = 0;     ///< The failed lookup's error code.
  std::string ErrorAPI;       ///< The call that failed.
};

/// The longest command line CreateProcess takes, in characters.
inline constexpr size_t kMaxCommandLine = 32766;
/// The longest document name the shell's "open" takes, in characters: under Wine a longer one
/// makes ShellExecute fault (seen from 984 characters on, whatever the document, its directory
/// or its parameters).
inline constexpr size_t kMaxShellDocument = 983;

/// Starts the command line (the program is found as CreateProcess finds it); with wait, waits
/// for the program to end and returns its exit code (0 when that cannot be read), else 0. A
/// failed start raises EProcessError.
/// \throws EProcessError with CreateProcess's error when the program cannot be started;
///         with ERROR_INVALID_PARAMETER, naming the limit, before any call when the command
///         line is longer than kMaxCommandLine.
uint32_t RunProgram(std::string_view commandLine, int32_t showCommand, bool wait);
/// The shell's "open" of a document, with optional parameters; EDocumentError when it fails.
/// \throws EDocumentError with the shell's error when the document cannot be opened; with
///         ERROR_FILENAME_EXCED_RANGE, naming the limit, before the shell is called when the
///         document's name is longer than kMaxShellDocument.
void OpenDocument(std::string_view document, std::string_view parameters);

/// The access ProcessImageName needs on the process handle.
DWORD ProcessImageAccess();
/// The full path of the program the process runs (QueryFullProcessImageName, or the process's
/// main module before Windows Vista); empty, with the last error set, when it cannot be read.
std::string ProcessImageName(HANDLE process);

/// Loads a library; a failure raises EDLLLoadError.
/// \throws EDLLLoadError naming the file when it cannot be loaded.
HMODULE LoadLibraryOrRaise(std::string_view fileName);
/// Frees a library; raises EDLLError when that fails. Leaves the caller's last-error value
/// as it was, whatever happens.
/// \throws EDLLError when FreeLibrary fails.
void FreeLibraryOrRaise(HMODULE module);
/// An entry point of module; a missing one raises EDLLProcError.
/// \throws EDLLProcError naming the entry point when the module lacks it.
FARPROC GetProcAddressOrRaise(HMODULE module, std::string_view procName);

/// The library of info, loaded on first use; a failure is kept in info and raised again on every
/// later call.
/// \throws EDLLLoadError on the first failure and, with the same message and code, on every
///         later call.
HMODULE LoadLibraryCached(std::string_view fileName, TDLLLoadInfo& info);
/// The entry point of info, looked up on first use; a failure is kept in info and raised again on
/// every later call.
/// \throws EDLLProcError on the first failure and, with the same message and code, on every
///         later call.
FARPROC GetProcAddressCached(HMODULE module, std::string_view procName, TDLLProcInfo& info);
/// An entry point of a library, both bindings cached.
/// \throws EDLLLoadError or EDLLProcError as LoadLibraryCached and GetProcAddressCached.
FARPROC GetLibraryProc(std::string_view fileName, std::string_view procName, TDLLLoadInfo& loadInfo,
                       TDLLProcInfo& procInfo);
/// Clears a bound binding, then frees its library.
/// \throws EDLLError when the library cannot be freed (the binding is cleared all the same).
void ReleaseDLLLoadInfo(TDLLLoadInfo& info);

/// IsWow64Process's signature.
using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, PBOOL);
/// kernel32's IsWow64Process, looked up once at run time: null on the systems that lack it
/// (Windows XP before its second service pack, and older).
IsWow64ProcessFn IsWow64ProcessEntry();
/// Whether this process is a 32-bit one on 64-bit Windows (WOW64), asked through entry; false
/// when entry is null or the call fails.
bool RunsUnderWow64(IsWow64ProcessFn entry);
/// Whether Windows is 64-bit: always for a 64-bit program, else when this process runs under
/// WOW64 (asked through entry, as RunsUnderWow64).
bool IsWindows64Bit(IsWow64ProcessFn entry);

/// The processor an image (a program or a library) is built for, by the machine field of its
/// PE file header.
enum class ImageMachine : uint8_t {
  Unknown = 0,  ///< Not a PE image, or one cut short before its file header.
  X86 = 1,      ///< IMAGE_FILE_MACHINE_I386: loads in this 32-bit process.
  X64 = 2,      ///< IMAGE_FILE_MACHINE_AMD64: only a 64-bit process loads it.
  Other = 3,    ///< Any other machine (ARM64, Itanium, ...).
};
/// The machine of an image held in bytes (from its start: the DOS header, whose e_lfanew points
/// to the PE signature and file header); Unknown when the bytes are not a PE image's or end
/// before its machine field. Reads nothing outside bytes.
ImageMachine ImageMachineOfImage(std::string_view bytes);
/// The machine of an image file, read through a read-only mapping; Unknown when the file cannot
/// be opened or mapped, or is not a PE image.
ImageMachine ImageMachineOfFile(std::string_view path);

/// The 64-bit system folder as a 32-bit process reaches it under WOW64, which shows it the
/// 32-bit one as `System32`: the system Windows directory's `Sysnative\`, with the backslash.
std::string Wow64NativeSystemDir();
/// The system's 64-bit registrar as a 32-bit process reaches it: `regsvr32.exe` in
/// Wow64NativeSystemDir.
std::string Wow64RegistrarPath();

// A 32-bit library (and any file whose machine cannot be read) is loaded and its
// DllRegisterServer / DllUnregisterServer called in this process. A 64-bit one cannot be loaded
// here: on 64-bit Windows it goes to the system's 64-bit registrar, `regsvr32 /s` (`/s /u`),
// whose exit code becomes the same exceptions; on 32-bit Windows it is refused. Under WOW64 a
// library that this process cannot see but the 64-bit system folder holds (named by its path in
// System32, or by its bare name) counts as there.
/// Registers an ActiveX library (DllRegisterServer).
/// \throws EDLLLoadError or EDLLProcError when the library or its entry point is missing;
///         EOCXError with the entry point's HRESULT when the registration fails. For a 64-bit
///         library on 64-bit Windows, from the registrar's exit code: 3 EDLLLoadError with E_FAIL,
///         4 EDLLProcError with ERROR_PROC_NOT_FOUND, any other code but 0 EOCXError with E_FAIL
///         (the registrar reports neither the load error nor the HRESULT); EProcessError when
///         the registrar cannot be started. For a 64-bit library on 32-bit Windows:
///         EDLLLoadError with ERROR_EXE_MACHINE_TYPE_MISMATCH, before anything is loaded.
void RegisterOCX(std::string_view fileName);
/// Unregisters an ActiveX library (DllUnregisterServer), as RegisterOCX does.
/// \throws as RegisterOCX, for DllUnregisterServer.
void UnregisterOCX(std::string_view fileName);

}  // namespace winutil
