#include "winadmin/services.h"

#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

#include "diagnostics/debuglog.h"
#include "diagnostics/exceptions.h"
#include "diagnostics/language.h"
#include "base/owners.h"
#include "diagnostics/winapilog.h"
#include "files/paths.h"
#include "threadstore/threadstore.h"
#include "text/inttext.h"
#include "text/quoting.h"
#include "winadmin/tracedlists.h"

// This file defines the wrappers under their plain names; the macros of <windows.h> would rename
// the definitions.
#undef OpenSCManager
#undef OpenService
#undef StartService
#undef QueryServiceConfig
#undef EnumServicesStatus
#undef EnumDependentServices

namespace winutil {

// GCC does not pair a class's operator new with its destroying delete and warns wrongly.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

constexpr const char* kAdvapi = "advapi32.dll";
constexpr const char* kEntryNames[] = {
    "OpenSCManagerA",      "OpenServiceA",       "CloseServiceHandle",  "StartServiceA",         "ControlService",
    "QueryServiceStatus",  "QueryServiceConfigA", "EnumServicesStatusA", "EnumDependentServicesA",
    "QueryServiceStatusEx", "EnumServicesStatusExA",
};

using OpenSCManagerFn = SC_HANDLE(WINAPI*)(LPCSTR, LPCSTR, DWORD);
using OpenServiceFn = SC_HANDLE(WINAPI*)(SC_HANDLE, LPCSTR, DWORD);
using CloseServiceHandleFn = BOOL(WINAPI*)(SC_HANDLE);
using StartServiceFn = BOOL(WINAPI*)(SC_HANDLE, DWORD, LPCSTR*);
using ControlServiceFn = BOOL(WINAPI*)(SC_HANDLE, DWORD, LPSERVICE_STATUS);
using QueryServiceStatusFn = BOOL(WINAPI*)(SC_HANDLE, LPSERVICE_STATUS);
using QueryServiceConfigFn = BOOL(WINAPI*)(SC_HANDLE, LPQUERY_SERVICE_CONFIGA, DWORD, LPDWORD);
using EnumServicesStatusFn = BOOL(WINAPI*)(SC_HANDLE, DWORD, DWORD, LPENUM_SERVICE_STATUSA, DWORD, LPDWORD,
                                           LPDWORD, LPDWORD);
using EnumDependentServicesFn = BOOL(WINAPI*)(SC_HANDLE, DWORD, LPENUM_SERVICE_STATUSA, DWORD, LPDWORD, LPDWORD);
using QueryServiceStatusExFn = BOOL(WINAPI*)(SC_HANDLE, SC_STATUS_TYPE, LPBYTE, DWORD, LPDWORD);
using EnumServicesStatusExFn = BOOL(WINAPI*)(SC_HANDLE, SC_ENUM_TYPE, DWORD, DWORD, LPBYTE, DWORD, LPDWORD, LPDWORD,
                                             LPDWORD, LPCSTR);

// Copies the bits of the generic procedure pointer into the typed one; the assertion stops the
// build if the two sizes ever differ.
template <class F>
F As(FARPROC p) {
  F f;
  static_assert(sizeof(f) == sizeof(p));
  std::memcpy(&f, &p, sizeof(f));
  return f;
}

SC_HANDLE ToHandle(uint32_t h) { return reinterpret_cast<SC_HANDLE>(static_cast<uintptr_t>(h)); }
uint32_t FromHandle(SC_HANDLE h) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(h)); }

// Windows may leave string fields null, and building a std::string from null is undefined.
std::string CStrOrEmpty(const char* s) { return s ? std::string(s) : std::string(); }

// A buffer of DWORDs, so the records Windows writes into it are aligned.
class RecordBuffer {
 public:
  explicit RecordBuffer(DWORD bytes) { Resize(bytes); }
  void Resize(DWORD bytes) {
    // Rounded up to whole DWORDs: 10 bytes take 3 words, while Size still reports 10. The old
    // contents are lost and pointers from As become invalid, so records must be copied out before
    // a resize.
    words_.assign((bytes + 3) / 4, 0);
    bytes_ = bytes;
  }
  DWORD Size() const { return bytes_; }
  template <class T>
  T* As() {
    return reinterpret_cast<T*>(words_.data());
  }

 private:
  std::vector<DWORD> words_;
  DWORD bytes_ = 0;
};

// Runs an enumeration that Windows hands out in batches: as many entries as fit in the buffer,
// and how much more the rest needs. `call(needed, returned)` asks for the next batch into
// `buffer`, and `take(returned)` takes the entries it holds, before the buffer is resized for
// the next batch. Each batch after the first is logged as `<api>-mid`. Returns the error of the
// last call (0 once all were handed out) and adds every entry taken to `total`.
template <class Call, class Take>
DWORD EnumerateInBatches(const char* api, RecordBuffer& buffer, uint32_t& total, Call call, Take take) {
  DWORD needed = 0, returned = 0;
  BOOL ok = call(needed, returned);
  DWORD error = ok ? 0 : GetLastError();
  while (!ok && error == ERROR_MORE_DATA && needed > 0) {
    PK_DEBUG_LOG(kWapi, std::string(api) + "-mid", "ReturnedCnt=" + UIntToDec(static_cast<int32_t>(returned)),
                 "BytesNeed=" + UIntToDec(static_cast<int32_t>(needed)));
    take(returned);
    total += returned;
    buffer.Resize(needed);
    ok = call(needed, returned);
    error = ok ? 0 : GetLastError();
  }
  if (ok) {
    take(returned);
    total += returned;
  }
  return error;
}

// Appends one item per entry to each list that is wanted, so lists filled together match by index;
// ServiceSnapshot::Find relies on that. The strings are copied because the entries point into a
// buffer that is reused.
void AddEnumEntries(const ENUM_SERVICE_STATUSA* entries, DWORD count, TStringList* names, TStringList* displayNames,
                    TStringList* statuses) {
  for (DWORD i = 0; i < count; ++i) {
    if (names) names->Add(CStrOrEmpty(entries[i].lpServiceName));
    if (displayNames) displayNames->Add(CStrOrEmpty(entries[i].lpDisplayName));
    if (statuses) statuses->Add(ServiceStatusToRaw(entries[i].ServiceStatus));
  }
}

// A service or manager handle, closed through the wrapper on every way out: a close that fails
// on the normal way out raises, one during another failure is dropped.
auto ServiceHandle(TWindowsAPI& api, uint32_t handle) {
  // The closer keeps a reference to api, so the handle must not outlive the wrapper. Declared
  // after its manager, a service handle is closed before it.
  return UniqueRaisingClose(handle, [&api](uint32_t h) { api.CloseServiceHandle(h); });
}

// The by-name jobs' view of all Win32 services, taken once at their start.
struct ServiceSnapshot {
  TStringListDbg names;
  TStringListDbg statuses;
  // Short means that the name is listed but has no complete status at its index; status is then
  // left unchanged.
  enum Lookup { Missing, Short, Found };
  // The service's entry under the service-name comparison: its listed name and status.
  Lookup Find(std::string_view name, std::string& listedName, SERVICE_STATUS& status) const {
    for (int32_t i = 0; i < names.Count(); ++i) {
      // The first match wins, and callers go on with the listed spelling instead of the one they
      // were given.
      if (!SameServiceName(names[i], name)) continue;
      listedName = names[i];
      if (i >= statuses.Count() || !RawToServiceStatus(statuses[i], status)) return Short;
      return Found;
    }
    return Missing;
  }
};

bool AcceptsStop(const SERVICE_STATUS& s) { return (s.dwControlsAccepted & SERVICE_ACCEPT_STOP) != 0; }

}  // namespace

namespace {

void AddProcessEntries(const ENUM_SERVICE_STATUS_PROCESSA* entries, DWORD count,
                       std::vector<TServiceProcessEntry>& services) {
  for (DWORD i = 0; i < count; ++i)
    services.push_back({CStrOrEmpty(entries[i].lpServiceName), entries[i].ServiceStatusProcess.dwProcessId});
}

}  // namespace

bool IsLocalMachineName(std::string_view machineName) {
  while (!machineName.empty() && machineName.front() == '\\') machineName.remove_prefix(1);
  if (machineName.empty()) return true;
  char own[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD size = sizeof own;
  if (!GetComputerNameA(own, &size)) return false;
  return CompareStrings(machineName, std::string_view(own, size), csIgnoreCase | csLocale | csTrim) == 0;
}

std::string ServicesSharingProcess(uint32_t processId, std::string_view self,
                                   const std::vector<TServiceProcessEntry>& services) {
  std::string sharing;
  if (processId == 0) return sharing;
  for (const TServiceProcessEntry& s : services)
    if (s.ProcessId == processId && !SameServiceName(s.Name, self)) sharing = AppendQuoted(sharing, s.Name);
  return sharing;
}

std::vector<std::string> ServiceProgramCandidates(std::string_view binaryPathName) {
  std::string_view line = binaryPathName;
  while (!line.empty() && static_cast<unsigned char>(line.front()) <= ' ') line.remove_prefix(1);
  std::vector<std::string> candidates;
  auto add = [&](std::string_view program) {
    if (program.substr(0, 4) == "\\??\\") program.remove_prefix(4);
    if (program.empty()) return;
    candidates.emplace_back(program);
    if (ExtractExt(program).empty()) candidates.push_back(std::string(program) + ".exe");
  };
  if (!line.empty() && line.front() == '"') {
    const size_t close = line.find('"', 1);
    add(line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    return candidates;
  }
  for (size_t at = 0; at <= line.size(); ++at)
    if (at == line.size() || line[at] == ' ' || line[at] == '\t') add(line.substr(0, at));
  return candidates;
}

namespace {

std::string ExpandEnvironment(const std::string& text) {
  DWORD size = ExpandEnvironmentStringsA(text.c_str(), nullptr, 0);
  if (size == 0) return text;
  std::string expanded(size, '\0');
  size = ExpandEnvironmentStringsA(text.c_str(), expanded.data(), size);
  if (size == 0 || size > expanded.size()) return text;
  expanded.resize(size - 1);  // the count includes the terminating NUL
  return expanded;
}

// The path with every part in its long form, in the letter case of the disk; as given when it
// does not exist.
std::string LongPath(const std::string& path) {
  std::vector<char> buffer(MAX_PATH + 1);
  DWORD n = GetLongPathNameA(path.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
  if (n >= buffer.size()) {  // too small: the size needed, NUL included
    buffer.resize(n);
    n = GetLongPathNameA(path.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
  }
  if (n == 0 || n >= buffer.size()) return path;
  return std::string(buffer.data(), n);
}

}  // namespace

bool IsServiceProgramImage(std::string_view image, std::string_view binaryPathName) {
  if (image.empty()) return false;
  const std::string program = UpperAnsi(LongPath(std::string(image)));
  const std::string programName = UpperAnsi(ExtractName(program));
  for (const std::string& candidate : ServiceProgramCandidates(ExpandEnvironment(std::string(binaryPathName)))) {
    const bool bare = candidate.find_first_of("\\:/") == std::string::npos;
    if (bare ? UpperAnsi(candidate) == programName : UpperAnsi(LongPath(candidate)) == program) return true;
  }
  return false;
}

std::string ServiceStateName(uint32_t state) {
  static const char* const names[] = {"STOPPED",          "START_PENDING",  "STOP_PENDING", "RUNNING",
                                      "CONTINUE_PENDING", "PAUSE_PENDING", "PAUSED"};
  // States are numbered from 1: state 4 reads names[3], "RUNNING". Anything outside the table, 0
  // included, is shown as a number.
  if (state >= 1 && state <= 7) return names[state - 1];
  return UIntToDec(static_cast<int32_t>(state));
}

std::string ControlCodeName(uint32_t code) {
  static const char* const names[] = {"STOP",        "PAUSE",         "CONTINUE",      "INTERROGATE",
                                      "SHUTDOWN",    "PARAMCHANGE",   "NETBINDADD",    "NETBINDREMOVE",
                                      "NETBINDENABLE", "NETBINDDISABLE"};
  // Codes above 10, such as the user-defined ones from 128 on, are shown as numbers.
  if (code >= 1 && code <= 10) return names[code - 1];
  return UIntToDec(static_cast<int32_t>(code));
}

// The caller's timeout wins whatever its size. With 0, the service's hint is used only to lengthen
// the default, never to shorten it, and a hint of 0xFFFFFFFF is ignored because it would mean an
// endless wait.
uint32_t ServiceWaitTimeout(uint32_t timeout, uint32_t waitHint) {
  if (timeout != 0) return timeout;
  if (waitHint > kDefaultServiceWait && waitHint != 0xFFFFFFFFu) return waitHint;
  return kDefaultServiceWait;
}

std::string ServiceStatusToRaw(const SERVICE_STATUS& status) {
  // The structure's bytes, zeros included, become one list item, so a status can travel in a
  // string list beside its name. RawToServiceStatus is the way back.
  return std::string(reinterpret_cast<const char*>(&status), sizeof(status));
}

bool RawToServiceStatus(std::string_view raw, SERVICE_STATUS& status) {
  // Too short a record is refused with status untouched; extra bytes at the end are ignored.
  if (raw.size() < sizeof(status)) return false;
  std::memcpy(&status, raw.data(), sizeof(status));
  return true;
}

// The record's strings point into the query buffer, so they are copied to let config outlive it.
// Dependencies are a list of NUL-separated names and need their own conversion; a plain string
// copy would stop after the first name.
void ConvertServiceConfig(const QUERY_SERVICE_CONFIGA& r, TServiceConfig& config) {
  config.ServiceType = r.dwServiceType;
  config.StartType = r.dwStartType;
  config.ErrorControl = r.dwErrorControl;
  config.BinaryPathName = CStrOrEmpty(r.lpBinaryPathName);
  config.LoadOrderGroup = CStrOrEmpty(r.lpLoadOrderGroup);
  config.TagId = r.dwTagId;
  config.Dependencies = r.lpDependencies ? MultiSzToStr(r.lpDependencies) : std::string();
  config.ServiceStartName = CStrOrEmpty(r.lpServiceStartName);
  config.DisplayName = CStrOrEmpty(r.lpDisplayName);
}

bool SameServiceName(std::string_view a, std::string_view b) {
  // The flags ask for a comparison that ignores case, follows the locale and trims. The by-name
  // jobs match against the listing with it.
  return CompareStrings(a, b, csIgnoreCase | csLocale | csTrim) == 0;
}

// ---- TWindowsAPI ----

TWindowsAPI::TWindowsAPI() : TWindowsAPI(kAdvapi) {}

TWindowsAPI::TWindowsAPI(std::string_view libraryName) : TObjectDbg(TracedAs<TWindowsAPI>{}), libraryName_(libraryName) {
  DeclareDebugClass(kWapi);
}

TWindowsAPI::~TWindowsAPI() {
  // ReleaseDLLLoadInfo can raise, and an exception leaving a destructor would end the program.
  try {
    ReleaseDLLLoadInfo(library_);
  } catch (...) {
    // A library that will not unload is no reason to fail the thread's clean-up.
  }
}

// After the first success this only returns the stored address. A failed lookup is stored too and
// raised again, so calling once more does not retry it.
FARPROC TWindowsAPI::Bind(Entry entry) {
  return GetLibraryProc(libraryName_, kEntryNames[entry], library_, entries_[entry]);
}

void TWindowsAPI::RaiseFailure(const std::string& message, std::string_view apiName) {
  // Takes the code from LastError, so a wrapper must store it there before calling.
  RaiseWinAPIError<EWindowsAPIError>(message, LastError, apiName);
}

std::string TWindowsAPI::DisplayNameOf(uint32_t service) {
  // The lookup must not replace the code of the call that failed.
  uint32_t saved = LastError;
  TServiceConfig config;
  // A failed lookup gives an empty display name instead of a second exception, so the original
  // failure is still the one reported.
  TryQueryServiceConfig(service, config);
  LastError = saved;
  return config.DisplayName;
}

uint32_t TWindowsAPI::OpenSCManager(std::string_view machineName, std::string_view databaseName, uint32_t access) {
  PK_DEBUG_LOG(kWapi, "OpenSCManager", machineName, databaseName, access);
  auto fn = As<OpenSCManagerFn>(Bind(epOpenSCManager));
  std::string machine(machineName), database(databaseName);
  SC_HANDLE h = fn(machine.empty() ? nullptr : machine.c_str(), database.empty() ? nullptr : database.c_str(), access);
  if (!h) {
    LastError = GetLastError();
    if (machine.empty()) RaiseFailure(SErrOpenSCManager(), "OpenSCManager");
    RaiseFailure(FormatMessageArgs(SErrOpenSCManagerOfMachine(), {machine}), "OpenSCManager");
  }
  PK_DEBUG_LOG(kWapi, "OpenSCManager-res", FromHandle(h));
  return FromHandle(h);
}

uint32_t TWindowsAPI::OpenService(uint32_t manager, std::string_view serviceName, uint32_t access) {
  PK_DEBUG_LOG(kWapi, "OpenService", manager, serviceName, access);
  auto fn = As<OpenServiceFn>(Bind(epOpenService));
  std::string name(serviceName);
  SC_HANDLE h = fn(ToHandle(manager), name.c_str(), access);
  if (!h) {
    LastError = GetLastError();
    RaiseFailure(FormatMessageArgs(SErrOpenService(), {name}), "OpenService");
  }
  PK_DEBUG_LOG(kWapi, "OpenService-res", FromHandle(h));
  return FromHandle(h);
}

void TWindowsAPI::CloseServiceHandle(uint32_t handle) {
  PK_DEBUG_LOG(kWapi, "CloseServiceHandle", handle);
  auto fn = As<CloseServiceHandleFn>(Bind(epCloseServiceHandle));
  if (!fn(ToHandle(handle))) {
    LastError = GetLastError();
    RaiseFailure(SErrCloseServiceHandle(), "CloseServiceHandle");
  }
}

void TWindowsAPI::StartService(uint32_t service, uint32_t argCount, const char** args) {
  PK_DEBUG_LOG(kWapi, "StartService", service, argCount, static_cast<const void*>(args));
  auto fn = As<StartServiceFn>(Bind(epStartService));
  if (!fn(ToHandle(service), argCount, args)) {
    LastError = GetLastError();
    RaiseFailure(FormatMessageArgs(SErrStartService(), {DisplayNameOf(service)}), "StartService");
  }
}

void TWindowsAPI::ControlService(uint32_t service, uint32_t code, SERVICE_STATUS& status) {
  PK_DEBUG_LOG(kWapi, "ControlService", service, ControlCodeName(code));
  auto fn = As<ControlServiceFn>(Bind(epControlService));
  if (!fn(ToHandle(service), code, &status)) {
    LastError = GetLastError();
    std::string display = DisplayNameOf(service);
    switch (code) {
      case SERVICE_CONTROL_STOP: RaiseFailure(FormatMessageArgs(SErrStopService(), {display}), "ControlService");
      case SERVICE_CONTROL_PAUSE: RaiseFailure(FormatMessageArgs(SErrPauseService(), {display}), "ControlService");
      case SERVICE_CONTROL_CONTINUE: RaiseFailure(FormatMessageArgs(SErrContinueService(), {display}), "ControlService");
      default: RaiseFailure(FormatMessageArgs(SErrControlService(), {ControlCodeName(code), display}), "ControlService");
    }
  }
  PK_DEBUG_LOG(kWapi, "ControlService-res", status.dwServiceType, ServiceStateName(status.dwCurrentState),
               status.dwControlsAccepted, status.dwWin32ExitCode, status.dwServiceSpecificExitCode,
               status.dwCheckPoint, status.dwWaitHint);
}

void TWindowsAPI::QueryServiceStatus(uint32_t service, SERVICE_STATUS& status) {
  PK_DEBUG_LOG(kWapi, "QueryServiceStatus", service);
  auto fn = As<QueryServiceStatusFn>(Bind(epQueryServiceStatus));
  if (!fn(ToHandle(service), &status)) {
    LastError = GetLastError();
    RaiseFailure(FormatMessageArgs(SErrQueryServiceStatus(), {DisplayNameOf(service)}), "QueryServiceStatus");
  }
  PK_DEBUG_LOG(kWapi, "QueryServiceStatus-res", status.dwServiceType, ServiceStateName(status.dwCurrentState),
               status.dwControlsAccepted, status.dwWin32ExitCode, status.dwServiceSpecificExitCode,
               status.dwCheckPoint, status.dwWaitHint);
}

// Shorthand for callers that need only the state; a failed query raises just as in the full form.
uint32_t TWindowsAPI::QueryServiceStatus(uint32_t service) {
  SERVICE_STATUS status{};
  QueryServiceStatus(service, status);
  return status.dwCurrentState;
}

void TWindowsAPI::QueryServiceStatusEx(uint32_t service, SERVICE_STATUS_PROCESS& status) {
  PK_DEBUG_LOG(kWapi, "QueryServiceStatusEx", service);
  auto fn = As<QueryServiceStatusExFn>(Bind(epQueryServiceStatusEx));
  status = SERVICE_STATUS_PROCESS{};
  DWORD needed = 0;
  if (!fn(ToHandle(service), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof(status), &needed)) {
    LastError = GetLastError();
    RaiseFailure(FormatMessageArgs(SErrQueryServiceStatus(), {DisplayNameOf(service)}), "QueryServiceStatusEx");
  }
  PK_DEBUG_LOG(kWapi, "QueryServiceStatusEx-res", status.dwServiceType, ServiceStateName(status.dwCurrentState),
               status.dwControlsAccepted, status.dwWin32ExitCode, status.dwServiceSpecificExitCode,
               status.dwCheckPoint, status.dwWaitHint, status.dwProcessId, status.dwServiceFlags);
}

uint32_t TWindowsAPI::EnumServiceProcesses(uint32_t manager, uint32_t serviceType, uint32_t stateFilter,
                                           std::vector<TServiceProcessEntry>& services) {
  PK_DEBUG_LOG(kWapi, "EnumServicesStatusEx", manager);
  auto fn = As<EnumServicesStatusExFn>(Bind(epEnumServicesStatusEx));
  RecordBuffer buffer(65520);
  DWORD resume = 0;
  uint32_t total = 0;
  DWORD error = EnumerateInBatches(
      "EnumServicesStatusEx", buffer, total,
      [&](DWORD& needed, DWORD& returned) {
        return fn(ToHandle(manager), SC_ENUM_PROCESS_INFO, serviceType, stateFilter, buffer.As<BYTE>(), buffer.Size(),
                  &needed, &returned, &resume, nullptr);
      },
      [&](DWORD returned) { AddProcessEntries(buffer.As<ENUM_SERVICE_STATUS_PROCESSA>(), returned, services); });
  if (error != 0) {
    LastError = error;
    RaiseFailure(SErrEnumServices(), "EnumServicesStatusEx");
  }
  PK_DEBUG_LOG(kWapi, "EnumServicesStatusEx-res", UIntToDec(static_cast<int32_t>(total)));
  return total;
}

void TWindowsAPI::QueryServiceConfig(uint32_t service, TServiceConfig& config) {
  PK_DEBUG_LOG(kWapi, "QueryServiceConfig", service);
  auto fn = As<QueryServiceConfigFn>(Bind(epQueryServiceConfig));
  RecordBuffer buffer(std::max<DWORD>(sizeof(QUERY_SERVICE_CONFIGA), 8192));
  DWORD needed = 0;
  BOOL ok = fn(ToHandle(service), buffer.As<QUERY_SERVICE_CONFIGA>(), buffer.Size(), &needed);
  if (!ok && GetLastError() == ERROR_INSUFFICIENT_BUFFER && buffer.Size() < needed) {
    buffer.Resize(needed);
    ok = fn(ToHandle(service), buffer.As<QUERY_SERVICE_CONFIGA>(), buffer.Size(), &needed);
  }
  if (!ok) {
    LastError = GetLastError();
    RaiseFailure(SErrQueryServiceConfig(), "QueryServiceConfig");
  }
  ConvertServiceConfig(*buffer.As<QUERY_SERVICE_CONFIGA>(), config);
  PK_DEBUG_LOG(kWapi, "QueryServiceConfig-res", config.ServiceType, config.StartType, config.ErrorControl,
               config.BinaryPathName, config.LoadOrderGroup, config.TagId, config.Dependencies,
               config.ServiceStartName, config.DisplayName);
}

bool TWindowsAPI::TryQueryServiceConfig(uint32_t service, TServiceConfig& config) {
  config = TServiceConfig{};
  // A zero handle is answered without calling Windows, so LastError does not change.
  if (service == 0) return false;
  try {
    QueryServiceConfig(service, config);
    return true;
  } catch (const EWinAPIError&) {
    // Cleared again so that a failed query hands back no half-filled record.
    config = TServiceConfig{};
    return false;
  }
}

uint32_t TWindowsAPI::EnumServicesStatus(uint32_t manager, uint32_t serviceType, uint32_t stateFilter,
                                         TStringList* names, TStringList* displayNames, TStringList* statuses) {
  PK_DEBUG_LOG(kWapi, "EnumServicesStatus", manager);
  auto fn = As<EnumServicesStatusFn>(Bind(epEnumServicesStatus));
  RecordBuffer buffer(65520);
  DWORD resume = 0;
  uint32_t total = 0;
  DWORD error = EnumerateInBatches(
      "EnumServicesStatus", buffer, total,
      [&](DWORD& needed, DWORD& returned) {
        return fn(ToHandle(manager), serviceType, stateFilter, buffer.As<ENUM_SERVICE_STATUSA>(), buffer.Size(),
                  &needed, &returned, &resume);
      },
      [&](DWORD returned) {
        AddEnumEntries(buffer.As<ENUM_SERVICE_STATUSA>(), returned, names, displayNames, statuses);
      });
  if (error != 0) {
    LastError = error;
    RaiseFailure(SErrEnumServices(), "EnumServicesStatus");
  }
  PK_DEBUG_LOG(kWapi, "EnumServicesStatus-res", UIntToDec(static_cast<int32_t>(total)));
  return total;
}

uint32_t TWindowsAPI::EnumDependentServices(uint32_t service, uint32_t stateFilter, TStringList* names,
                                            TStringList* displayNames, TStringList* statuses) {
  PK_DEBUG_LOG(kWapi, "EnumDependentServices", service);
  auto fn = As<EnumDependentServicesFn>(Bind(epEnumDependentServices));
  RecordBuffer buffer(16384);
  DWORD needed = 0, returned = 0;
  BOOL ok = fn(ToHandle(service), stateFilter, buffer.As<ENUM_SERVICE_STATUSA>(), buffer.Size(), &needed, &returned);
  if (!ok && GetLastError() == ERROR_MORE_DATA && buffer.Size() < needed) {
    buffer.Resize(needed);
    needed = returned = 0;
    ok = fn(ToHandle(service), stateFilter, buffer.As<ENUM_SERVICE_STATUSA>(), buffer.Size(), &needed, &returned);
  }
  if (!ok) {
    LastError = GetLastError();
    RaiseFailure(FormatMessageArgs(SErrEnumDependentServices(), {DisplayNameOf(service)}), "EnumDependentServices");
  }
  AddEnumEntries(buffer.As<ENUM_SERVICE_STATUSA>(), returned, names, displayNames, statuses);
  return returned;
}

void TWindowsAPI::WaitForState(uint32_t service, uint32_t target, uint32_t waitHint, uint32_t timeout,
                               MethodCallback onWait, const std::string& timeoutMessage, std::string_view apiName) {
  WaitInWindow(service, target, ServiceWaitTimeout(timeout, waitHint), onWait);
  SERVICE_STATUS now{};
  QueryServiceStatus(service, now);
  if (now.dwCurrentState != target) {
    RaiseWinAPIError<EWindowsAPIError>(FormatMessageArgs(timeoutMessage, {DisplayNameOf(service)}), 0, apiName);
  }
}

void TWindowsAPI::WaitInWindow(uint32_t service, uint32_t target, uint32_t wait, MethodCallback onWait) {
  std::unique_ptr<TWaitWnd> window(new TWaitWnd);
  window->OnWait = onWait;
  // The wait window takes a signed timeout and treats a negative one as already over; a
  // longer wait is held at the largest it can express instead.
  window->WaitForService(wait > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(wait), this, service, target);
}

void TWindowsAPI::EndServiceProcess(uint32_t manager, uint32_t service, const std::string& name) {
  SERVICE_STATUS_PROCESS status{};
  QueryServiceStatusEx(service, status);
  if (status.dwCurrentState == SERVICE_STOPPED) return;
  const std::string display = DisplayNameOf(service);
  // The process id is the other computer's: opened here it would name some process of this one.
  if (!IsLocalMachineName(MachineName)) {
    RaiseWinAPIError<EWindowsAPIError>(FormatMessageArgs(SErrEndRemoteServiceProcess(), {display, MachineName}), 0,
                                       "RemoteServiceProcess");
  }
  const DWORD processId = status.dwProcessId;
  const std::string processIdText = UIntToDec(static_cast<int32_t>(processId));
  const std::string failure = FormatMessageArgs(SErrEndServiceProcess(), {processIdText, display});
  // The id may have been handed to another process since the service reported it (a process
  // that is stopping is about to end; under Wine the manager even goes on reporting the id of
  // one that has ended). So the process is opened first and everything below is checked
  // through that handle: while it is held, the id names that process and no other, and only
  // that handle is ever terminated.
  UniqueHandle process(wapi::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE | ProcessImageAccess(), FALSE, processId));
  if (!process.valid()) {
    LastError = GetLastError();
    RaiseFailure(failure, "OpenProcess");
  }
  // The service still reports this process, and is still stopping.
  QueryServiceStatusEx(service, status);
  if (status.dwCurrentState == SERVICE_STOPPED) return;
  if (status.dwCurrentState != SERVICE_STOP_PENDING) {
    RaiseWinAPIError<EWindowsAPIError>(FormatMessageArgs(SErrStopServiceTimeout(), {display}), 0,
                                       "TimeoutControlService");
  }
  if (status.dwProcessId != processId) {
    RaiseWinAPIError<EWindowsAPIError>(FormatMessageArgs(SErrNotServiceProcess(), {processIdText, display}), 0,
                                       "ServiceProcessId");
  }
  // Whatever process has the id now, the service's own has ended if it has: nothing to end.
  // (Under Wine the manager keeps reporting STOP_PENDING for a process that has ended.)
  if (wapi::WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0) return;
  // Ending a shared host would end every service in it: refused, nothing is terminated.
  std::vector<TServiceProcessEntry> active;
  EnumServiceProcesses(manager, kServiceTypeWin32, SERVICE_ACTIVE, active);
  const std::string sharing = ServicesSharingProcess(processId, name, active);
  if (!sharing.empty()) {
    RaiseWinAPIError<EWindowsAPIError>(
        FormatMessageArgs(SErrSharedServiceProcess(), {display, processIdText, sharing}), 0,
        "SharedServiceProcess");
  }
  // The process runs the service's configured program, or it is not the service's.
  TServiceConfig config;
  QueryServiceConfig(service, config);
  PK_DEBUG_LOG(kWapi, "ProcessImageName", static_cast<int32_t>(reinterpret_cast<uintptr_t>(process.get())));
  const std::string image = ProcessImageName(process.get());
  const DWORD imageError = image.empty() ? GetLastError() : 0;
  PK_DEBUG_LOG(kWapi, "ProcessImageName-res", image);
  if (image.empty()) {
    LastError = imageError;
    RaiseFailure(failure, "ProcessImageName");
  }
  if (!IsServiceProgramImage(image, config.BinaryPathName)) {
    RaiseWinAPIError<EWindowsAPIError>(FormatMessageArgs(SErrNotServiceProcess(), {processIdText, display}), 0,
                                       "ServiceProcessImage");
  }
  if (!wapi::TerminateProcess(process.get(), kKilledServiceExitCode)) {
    LastError = GetLastError();
    // A process that ended on its own just now refuses to be terminated, and is gone all the same.
    if (wapi::WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0) return;
    RaiseFailure(failure, "TerminateProcess");
  }
  // The process handle is the test: Windows reports the service STOPPED once it has gone, Wine
  // goes on reporting STOP_PENDING.
  const DWORD waited = wapi::WaitForSingleObject(process.get(), kProcessEndWait);
  if (waited == WAIT_OBJECT_0) return;
  if (waited == WAIT_FAILED) {
    LastError = GetLastError();
    RaiseFailure(failure, "WaitForSingleObject");
  }
  RaiseWinAPIError<EWindowsAPIError>(FormatMessageArgs(SErrEndServiceProcessTimeout(), {processIdText, display}),
                                     0, "TimeoutTerminateProcess");
}

void TWindowsAPI::StopOne(uint32_t manager, uint32_t service, const std::string& name, uint32_t timeout, bool noSend,
                          MethodCallback onWait, uint32_t killAfter, std::vector<std::string>* ended) {
  SERVICE_STATUS status{};
  if (killAfter == 0) {
    ControlServiceAndWait(service, SERVICE_CONTROL_STOP, timeout, noSend, onWait, status);
    return;
  }
  if (!noSend) ControlService(service, SERVICE_CONTROL_STOP, status);
  QueryServiceStatus(service, status);
  if (status.dwCurrentState != SERVICE_STOPPED) {
    const uint64_t wait = static_cast<uint64_t>(killAfter) * 1000;
    WaitInWindow(service, SERVICE_STOPPED, wait > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(wait), onWait);
    QueryServiceStatus(service, status);
  }
  if (status.dwCurrentState == SERVICE_STOPPED) return;
  // Only a stop that hangs is ended; a service that went back to running failed to stop.
  if (status.dwCurrentState != SERVICE_STOP_PENDING) {
    RaiseWinAPIError<EWindowsAPIError>(FormatMessageArgs(SErrStopServiceTimeout(), {DisplayNameOf(service)}), 0,
                                       "TimeoutControlService");
  }
  EndServiceProcess(manager, service, name);
  if (ended) ended->push_back(name);
}

bool TWindowsAPI::StartServiceAndWait(uint32_t service, uint32_t argCount, const char** args, uint32_t timeout,
                                      bool noStart, MethodCallback onWait, SERVICE_STATUS& status) {
  status = SERVICE_STATUS{};
  // With noStart the service is already starting, and a second start request would fail; only the
  // wait is done.
  if (!noStart) StartService(service, argCount, args);
  QueryServiceStatus(service, status);
  // A service that is already running needs no wait window. Otherwise the hint from this reading
  // can lengthen the default time-out, and status keeps this reading from before the wait.
  if (status.dwCurrentState == SERVICE_RUNNING) return true;
  WaitForState(service, SERVICE_RUNNING, status.dwWaitHint, timeout, onWait, SErrStartServiceTimeout(),
               "TimeoutStartService");
  return true;
}

bool TWindowsAPI::ControlServiceAndWait(uint32_t service, uint32_t code, uint32_t timeout, bool noSend,
                                        MethodCallback onWait, SERVICE_STATUS& status) {
  status = SERVICE_STATUS{};
  // Fills status with the service's reply to the request, which can still be a pending state such
  // as STOP_PENDING.
  if (!noSend) ControlService(service, code, status);
  uint32_t target = 0;
  std::string message;
  switch (code) {
    case SERVICE_CONTROL_STOP: target = SERVICE_STOPPED; message = SErrStopServiceTimeout(); break;
    case SERVICE_CONTROL_PAUSE: target = SERVICE_PAUSED; message = SErrPauseServiceTimeout(); break;
    case SERVICE_CONTROL_CONTINUE: target = SERVICE_RUNNING; message = SErrContinueServiceTimeout(); break;
    // Other codes have no state to wait for, so they are finished once sent.
    default: return true;
  }
  SERVICE_STATUS now{};
  // Queried again because the service may have moved on since its reply: if it is already STOPPED
  // after a stop, no window appears.
  QueryServiceStatus(service, now);
  // Nothing was sent, so there is no reply to report, and the current reading takes its place.
  if (noSend) status = now;
  if (now.dwCurrentState != target) {
    WaitForState(service, target, now.dwWaitHint, timeout, onWait, message, "TimeoutControlService");
  }
  return true;
}

bool TWindowsAPI::ServicesSupported() {
  try {
    // Opening and at once closing the local manager is the test; MachineName is not used.
    // EDLLError, from the binding, means "not supported", while an error such as refused access
    // goes to the caller.
    auto manager = ServiceHandle(*this, OpenSCManager("", "", kServiceJobAccess));
  } catch (const EDLLError&) {
    return false;
  }
  return true;
}

bool TWindowsAPI::ServiceExists(std::string_view serviceName) {
  std::string foundName;
  return ServiceExists(serviceName, foundName);
}

bool TWindowsAPI::ServiceExists(std::string_view serviceName, std::string& foundName) {
  foundName.clear();
  auto manager = ServiceHandle(*this, OpenSCManager(MachineName, "", kServiceJobAccess));
  TStringListDbg names;
  // The names are listed and compared here instead of opening the service, so the match follows
  // SameServiceName and the caller gets the listed spelling.
  EnumServicesStatus(manager.get(), kServiceTypeWin32, kServiceStateAll, &names, nullptr, nullptr);
  for (int32_t i = 0; i < names.Count(); ++i) {
    if (SameServiceName(names[i], serviceName)) {
      foundName = names[i];
      return true;
    }
  }
  return false;
}

bool TWindowsAPI::IsServiceStopped(std::string_view serviceName) {
  auto manager = ServiceHandle(*this, OpenSCManager(MachineName, "", kServiceJobAccess));
  // The name goes to Windows as given; an unknown service raises instead of returning false.
  auto service = ServiceHandle(*this, OpenService(manager.get(), serviceName, kServiceJobAccess));
  SERVICE_STATUS status{};
  QueryServiceStatus(service.get(), status);
  return status.dwCurrentState == SERVICE_STOPPED;
}

bool TWindowsAPI::StartServiceByName(std::string_view serviceName, uint32_t timeout, bool allowPending,
                                     std::string_view startAfter, MethodCallback onWait) {
  return StartByName(serviceName, timeout, allowPending, startAfter, onWait, {});
}

bool TWindowsAPI::StartByName(std::string_view serviceName, uint32_t timeout, bool allowPending,
                              std::string_view startAfter, MethodCallback onWait,
                              const std::vector<std::string>& endedHere) {
  auto manager = ServiceHandle(*this, OpenSCManager(MachineName, "", kServiceJobAccess));
  ServiceSnapshot snapshot;
  EnumServicesStatus(manager.get(), kServiceTypeWin32, kServiceStateAll, &snapshot.names, nullptr,
                     &snapshot.statuses);

  auto startOne = [&](const std::string& name, bool noStart) {
    auto service = ServiceHandle(*this, OpenService(manager.get(), name, kServiceJobAccess));
    SERVICE_STATUS status{};
    StartServiceAndWait(service.get(), 0, nullptr, timeout, noStart, onWait, status);
  };
  // STOP_PENDING left behind by a process that this job has ended itself: Wine's manager goes
  // on reporting it, yet starts the service again. Any other STOP_PENDING is not started.
  auto endedByThisJob = [&](const std::string& name) {
    for (const std::string& e : endedHere)
      if (SameServiceName(e, name)) return true;
    return false;
  };

  std::string name;
  SERVICE_STATUS status{};
  if (snapshot.Find(serviceName, name, status) != ServiceSnapshot::Found) return false;
  switch (status.dwCurrentState) {
    case SERVICE_RUNNING:
    case SERVICE_PAUSED: break;
    case SERVICE_STOPPED: startOne(name, false); break;
    case SERVICE_START_PENDING:
      if (!allowPending) return false;
      startOne(name, true);
      break;
    case SERVICE_STOP_PENDING:
      if (!endedByThisJob(name)) return false;
      startOne(name, false);
      break;
    default: return false;
  }

  bool result = true;
  struct Pending {
    std::string name;
    bool noStart;
  };
  std::vector<Pending> toStart;
  std::string rest(startAfter);
  while (!rest.empty()) {
    std::string next = TakeQuoted(rest, "");
    if (next.empty()) continue;
    std::string listed;
    SERVICE_STATUS s{};
    if (snapshot.Find(next, listed, s) != ServiceSnapshot::Found) {
      result = false;
      continue;
    }
    uint32_t state = s.dwCurrentState;
    if (state == SERVICE_RUNNING || state == SERVICE_PAUSED) continue;
    if (state == SERVICE_STOPPED || (state == SERVICE_START_PENDING && allowPending) ||
        (state == SERVICE_STOP_PENDING && endedByThisJob(listed))) {
      toStart.push_back({listed, state == SERVICE_START_PENDING});
    } else {
      result = false;
    }
  }
  for (const Pending& p : toStart) startOne(p.name, p.noStart);
  return result;
}

bool TWindowsAPI::StopServiceByName(std::string_view serviceName, uint32_t timeout, bool allowPending,
                                    std::string& stoppedDependents, MethodCallback onWait, uint32_t killAfter) {
  return StopByName(serviceName, timeout, allowPending, stoppedDependents, onWait, killAfter, nullptr);
}

bool TWindowsAPI::StopByName(std::string_view serviceName, uint32_t timeout, bool allowPending,
                             std::string& stoppedDependents, MethodCallback onWait, uint32_t killAfter,
                             std::vector<std::string>* ended) {
  stoppedDependents.clear();
  auto manager = ServiceHandle(*this, OpenSCManager(MachineName, "", kServiceJobAccess));
  ServiceSnapshot snapshot;
  EnumServicesStatus(manager.get(), kServiceTypeWin32, kServiceStateAll, &snapshot.names, nullptr,
                     &snapshot.statuses);

  std::string name;
  SERVICE_STATUS status{};
  switch (snapshot.Find(serviceName, name, status)) {
    case ServiceSnapshot::Missing: return true;
    case ServiceSnapshot::Short: return false;
    case ServiceSnapshot::Found: break;
  }
  bool alreadyPending = false;
  switch (status.dwCurrentState) {
    case SERVICE_STOPPED: return true;
    case SERVICE_RUNNING:
    case SERVICE_PAUSED:
      if (!AcceptsStop(status)) return false;
      break;
    case SERVICE_STOP_PENDING:
      if (!allowPending) return false;
      alreadyPending = true;
      break;
    default: return false;
  }

  auto service = ServiceHandle(*this, OpenService(manager.get(), name, kServiceJobAccess));
  TStringListDbg depNames, depStatuses;
  EnumDependentServices(service.get(), kServiceStateAll, &depNames, nullptr, &depStatuses);

  // Every dependent is checked before anything is stopped, so a refusal leaves all running.
  std::vector<bool> depPending(static_cast<size_t>(depNames.Count()), false);
  for (int32_t i = 0; i < depNames.Count(); ++i) {
    if (depNames[i].empty()) continue;
    SERVICE_STATUS s{};
    if (i >= depStatuses.Count() || !RawToServiceStatus(depStatuses[i], s)) return false;
    switch (s.dwCurrentState) {
      case SERVICE_STOPPED: depNames.Put(i, ""); break;
      case SERVICE_RUNNING:
      case SERVICE_PAUSED:
        if (!AcceptsStop(s)) return false;
        break;
      case SERVICE_STOP_PENDING:
        if (!allowPending) return false;
        depPending[static_cast<size_t>(i)] = true;
        break;
      default: return false;
    }
  }

  std::string stopped;
  for (int32_t i = 0; i < depNames.Count(); ++i) {
    if (depNames[i].empty()) continue;
    auto dependent = ServiceHandle(*this, OpenService(manager.get(), depNames[i], kServiceJobAccess));
    StopOne(manager.get(), dependent.get(), depNames[i], timeout, depPending[static_cast<size_t>(i)], onWait, killAfter,
            ended);
    std::string quoted = AppendQuoted("", depNames[i]);
    stopped = stopped.empty() ? quoted : quoted + " " + stopped;
    stoppedDependents = stopped;
  }

  StopOne(manager.get(), service.get(), name, timeout, alreadyPending, onWait, killAfter, ended);
  return true;
}

bool TWindowsAPI::RestartServiceByName(std::string_view serviceName, uint32_t timeout, bool allowPending,
                                       std::string& notRestarted, MethodCallback onWait, uint32_t killAfter) {
  notRestarted.clear();
  // The dependents it stopped, the most recent first: the order in which they can start.
  std::string stopped;
  // The services whose process this job ends: they may start again from STOP_PENDING.
  std::vector<std::string> ended;
  try {
    if (!StopByName(serviceName, timeout, allowPending, stopped, onWait, killAfter, &ended)) {
      notRestarted = stopped;
      return false;
    }
  } catch (...) {
    notRestarted = stopped;
    throw;
  }

  // Without the service its dependents cannot run: they stay stopped with it.
  const std::string self = AppendQuoted("", serviceName);
  bool started = false;
  try {
    started = StartByName(serviceName, timeout, allowPending, "", onWait, ended);
  } catch (...) {
    notRestarted = stopped.empty() ? self : self + " " + stopped;
    throw;
  }
  if (!started) {
    notRestarted = stopped.empty() ? self : self + " " + stopped;
    return false;
  }

  bool result = true;
  std::exception_ptr firstFailure;
  std::string rest = stopped;
  while (!rest.empty()) {
    const std::string name = TakeQuoted(rest, "");
    if (name.empty()) continue;
    bool ok = false;
    try {
      ok = StartByName(name, timeout, allowPending, "", onWait, ended);
    } catch (const EWindowsAPIError&) {
      // A failed start or a time-out of this one service; the next ones are still tried.
      if (!firstFailure) firstFailure = std::current_exception();
    } catch (...) {
      // Anything else (a cancelled wait, an abort) ends the job here.
      notRestarted = AppendQuoted(notRestarted, name);
      while (!rest.empty())
        if (const std::string next = TakeQuoted(rest, ""); !next.empty()) notRestarted = AppendQuoted(notRestarted, next);
      throw;
    }
    if (!ok) {
      notRestarted = AppendQuoted(notRestarted, name);
      result = false;
    }
  }
  if (firstFailure) std::rethrow_exception(firstFailure);
  return result;
}

// One wrapper per thread: LastError, MachineName and the cached bindings are plain members without
// a lock. A MachineName set on one thread therefore does not carry over to another.
TWindowsAPI* WindowsAPI() { return ThreadSingleton<TWindowsAPI>::Get(); }

}  // namespace winutil
