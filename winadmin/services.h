/// \file
/// Service control through the service control manager, on the local computer or a named one.
///
/// TWindowsAPI has two layers: thin logged wrappers of advapi32's service functions, each of
/// which turns a failure into EWindowsAPIError with a bilingual message naming the service or
/// the machine, and whole jobs that start or stop a service (with its dependents) and wait for
/// it in a wait window. The advapi32 entry points are bound by name on first use, so the class
/// loads on systems that lack them and reports that case as EDLLError.
#pragma once
#include "base/version.h"
#include "base/winsdk.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/objectdbg.h"
#include "runtime/stringlist.h"
#include "text/strings.h"
#include "winadmin/processes.h"
#include "winadmin/waitwnd.h"

// The wrappers carry the Windows names without the "A". <windows.h> defines those names as
// macros; they are set aside while this header declares the class and restored after it, so
// the includer's file keeps them as the SDK made them.
#pragma push_macro("OpenSCManager")
#pragma push_macro("OpenService")
#pragma push_macro("StartService")
#pragma push_macro("QueryServiceConfig")
#pragma push_macro("EnumServicesStatus")
#pragma push_macro("EnumDependentServices")
#undef OpenSCManager
#undef OpenService
#undef StartService
#undef QueryServiceConfig
#undef EnumServicesStatus
#undef EnumDependentServices

namespace winutil {

/// The converted QUERY_SERVICE_CONFIG. Dependencies are the names separated by single NULs,
/// without a terminator; a missing string of the Windows record is empty here.
struct TServiceConfig {
  uint32_t ServiceType = 0;      ///< SERVICE_WIN32_OWN_PROCESS, ...
  uint32_t StartType = 0;        ///< SERVICE_AUTO_START, ...
  uint32_t ErrorControl = 0;     ///< What a start failure does.
  std::string BinaryPathName;    ///< The program's command line.
  std::string LoadOrderGroup;    ///< The load-order group.
  uint32_t TagId = 0;            ///< The tag within the group.
  std::string Dependencies;      ///< What the service depends on.
  std::string ServiceStartName;  ///< The account it runs under.
  std::string DisplayName;       ///< The name shown.
};

/// Access for both the manager and the services in the by-name jobs: GENERIC_READ | GENERIC_EXECUTE.
inline constexpr uint32_t kServiceJobAccess = 0xA0000000u;
/// Own-process and shared-process services, no drivers.
inline constexpr uint32_t kServiceTypeWin32 = 0x30;
inline constexpr uint32_t kServiceStateAll = 3;  ///< SERVICE_STATE_ALL: active and inactive services.
/// The wait used when the caller gives none and the service hints at no longer one.
inline constexpr uint32_t kDefaultServiceWait = 120000;
inline constexpr size_t kServiceStatusSize = sizeof(SERVICE_STATUS);  ///< 28 bytes.
static_assert(kServiceStatusSize == 28);

/// The longest wait for STOPPED that a stop ending a stuck service may be given, in seconds.
inline constexpr uint32_t kKillAfterMaxSeconds = 3600;
/// How long a stuck service's process has, once terminated, to be gone.
inline constexpr uint32_t kProcessEndWait = 10000;
/// The exit code a stuck service's process is terminated with.
inline constexpr uint32_t kKilledServiceExitCode = 1;

/// One entry of EnumServicesStatusEx: the service's name and the process it runs in (0: none).
struct TServiceProcessEntry {
  std::string Name;        ///< The service's name.
  uint32_t ProcessId = 0;  ///< Its process, 0 when it has none.
};
/// Whether a MachineName means this computer: empty, or this computer's name with or without
/// the leading backslashes, in any letter case. Only there is a service's process id one that
/// can be opened.
bool IsLocalMachineName(std::string_view machineName);
/// The services of the list other than `self` (by SameServiceName) that report `processId`,
/// each quoted, separated by blanks; empty when there are none or processId is 0.
std::string ServicesSharingProcess(uint32_t processId, std::string_view self,
                                   const std::vector<TServiceProcessEntry>& services);

/// The programs a service's configured command line (its binary path) may start: of a quoted
/// command line the quoted program; of an unquoted one each part that ends at a blank or at the
/// end, as Windows tries them, from the shortest. A part whose name has no extension comes
/// with ".exe" added as well. A leading `\??\` (the kernel's name of the DOS devices) is dropped.
std::vector<std::string> ServiceProgramCandidates(std::string_view binaryPathName);
/// Whether a process's program (its full path) is the one the service's configured command line
/// starts: one of ServiceProgramCandidates, after environment variables are expanded and both
/// are taken in their long form, compared ignoring case; a candidate without a directory
/// (found on the search path) by its name alone.
bool IsServiceProgramImage(std::string_view image, std::string_view binaryPathName);

/// "STOPPED" .. "PAUSED" for 1..7, else the decimal number.
std::string ServiceStateName(uint32_t state);
/// "STOP" .. "NETBINDDISABLE" for 1..10, else the decimal number.
std::string ControlCodeName(uint32_t code);
/// The wait a job allows: a non-zero timeout as given; else the service's wait hint when it is
/// above the default and not 0xFFFFFFFF; else the default.
uint32_t ServiceWaitTimeout(uint32_t timeout, uint32_t waitHint);
/// A status as the 28 bytes the enumerations store in their lists.
std::string ServiceStatusToRaw(const SERVICE_STATUS& status);
/// A status back from its 28 bytes; false when the text is shorter than a status.
bool RawToServiceStatus(std::string_view raw, SERVICE_STATUS& status);
/// The Windows record converted field by field.
void ConvertServiceConfig(const QUERY_SERVICE_CONFIGA& record, TServiceConfig& config);
/// Whether two service names are the same name: trimmed of codes 0..32, equal ignoring case by
/// the user's locale.
bool SameServiceName(std::string_view a, std::string_view b);

/// A traced client of the service control manager.
class TWindowsAPI : public TObjectDbg, public IServiceStatusSource {
  PK_TRACED_CLASS(TWindowsAPI)
 public:
  /// Binds the service functions of advapi32.dll on first use.
  TWindowsAPI();
  /// Binds the service functions from another library instead of advapi32.dll.
  explicit TWindowsAPI(std::string_view libraryName);
  TWindowsAPI(const TWindowsAPI&) = delete;
  TWindowsAPI& operator=(const TWindowsAPI&) = delete;

 protected:
  ~TWindowsAPI() override;

 public:

  /// Windows error of the most recent failed call of this object.
  uint32_t LastError = 0;
  /// The computer the by-name jobs work on; empty for the local one.
  std::string MachineName;

  // ---- logged wrappers; handles are owned by the caller ----
  /// Opens the service control manager; an empty machine or database name is passed to
  /// Windows as none.
  /// Returns the manager's handle (close it with CloseServiceHandle).
  /// \throws EWindowsAPIError when Windows refuses ("Error opening service manager", naming the
  ///         machine when one is given); EDLLError when advapi32 lacks the function.
  uint32_t OpenSCManager(std::string_view machineName, std::string_view databaseName, uint32_t access);
  /// Opens a service of the manager.
  /// Returns the service's handle.
  /// \throws EWindowsAPIError naming the service when it cannot be opened (missing, access
  ///         denied); EDLLError when the function cannot be bound.
  uint32_t OpenService(uint32_t manager, std::string_view serviceName, uint32_t access);
  /// Closes a manager or service handle.
  /// \throws EWindowsAPIError when Windows refuses (an invalid handle).
  void CloseServiceHandle(uint32_t handle);
  /// Starts the service with the arguments.
  /// \throws EWindowsAPIError naming the service when it does not start (running already,
  ///         disabled, access denied).
  void StartService(uint32_t service, uint32_t argCount, const char** args);
  /// Sends the control code; status receives the service's status.
  /// \throws EWindowsAPIError naming the service and the control (stop, pause, continue or the
  ///         code) when the service does not accept it.
  void ControlService(uint32_t service, uint32_t code, SERVICE_STATUS& status);
  /// The service's status.
  /// \throws EWindowsAPIError naming the service when it cannot be queried.
  void QueryServiceStatus(uint32_t service, SERVICE_STATUS& status);
  /// The service's configuration.
  /// \throws EWindowsAPIError when it cannot be read.
  void QueryServiceConfig(uint32_t service, TServiceConfig& config);
  /// Clears the config and fills it when the handle is not 0; a Windows failure only leaves it
  /// empty (false).
  bool TryQueryServiceConfig(uint32_t service, TServiceConfig& config);
  /// The services of the manager: appends one entry per service to each list given (name,
  /// display name, 28-byte status), in Windows' order; the lists are not cleared. Returns the
  /// number of services.
  /// \throws EWindowsAPIError when the manager cannot list them.
  uint32_t EnumServicesStatus(uint32_t manager, uint32_t serviceType, uint32_t stateFilter, TStringList* names,
                              TStringList* displayNames, TStringList* statuses);
  /// The service's status with the process it runs in (QueryServiceStatusEx).
  /// \throws EWindowsAPIError naming the service when it cannot be queried; EDLLError when
  ///         advapi32 lacks the function.
  void QueryServiceStatusEx(uint32_t service, SERVICE_STATUS_PROCESS& status);
  /// The services of the manager with the processes they run in: EnumServicesStatusExA, logged
  /// as "EnumServicesStatusEx" and read in batches as EnumServicesStatus. Appends to the list
  /// and returns the number of services.
  /// \throws EWindowsAPIError when the manager cannot list them; EDLLError when advapi32 lacks
  ///         the function.
  uint32_t EnumServiceProcesses(uint32_t manager, uint32_t serviceType, uint32_t stateFilter,
                                std::vector<TServiceProcessEntry>& services);
  /// The dependents of the service, listed as EnumServicesStatus lists.
  /// \throws EWindowsAPIError naming the service when they cannot be listed.
  uint32_t EnumDependentServices(uint32_t service, uint32_t stateFilter, TStringList* names,
                                 TStringList* displayNames, TStringList* statuses);

  ///@{
  /// The wrappers under the names that the macros of <windows.h> turn the plain names into, so
  /// that a call spelt `OpenService` reaches the wrapper in a file where those macros are in
  /// force. Both forms take the same byte strings as the plain names.
  uint32_t OpenSCManagerA(std::string_view machineName, std::string_view databaseName, uint32_t access) {
    return OpenSCManager(machineName, databaseName, access);
  }
  uint32_t OpenSCManagerW(std::string_view machineName, std::string_view databaseName, uint32_t access) {
    return OpenSCManager(machineName, databaseName, access);
  }
  uint32_t OpenServiceA(uint32_t manager, std::string_view serviceName, uint32_t access) {
    return OpenService(manager, serviceName, access);
  }
  uint32_t OpenServiceW(uint32_t manager, std::string_view serviceName, uint32_t access) {
    return OpenService(manager, serviceName, access);
  }
  void StartServiceA(uint32_t service, uint32_t argCount, const char** args) { StartService(service, argCount, args); }
  void StartServiceW(uint32_t service, uint32_t argCount, const char** args) { StartService(service, argCount, args); }
  void QueryServiceConfigA(uint32_t service, TServiceConfig& config) { QueryServiceConfig(service, config); }
  void QueryServiceConfigW(uint32_t service, TServiceConfig& config) { QueryServiceConfig(service, config); }
  uint32_t EnumServicesStatusA(uint32_t manager, uint32_t serviceType, uint32_t stateFilter, TStringList* names,
                               TStringList* displayNames, TStringList* statuses) {
    return EnumServicesStatus(manager, serviceType, stateFilter, names, displayNames, statuses);
  }
  uint32_t EnumServicesStatusW(uint32_t manager, uint32_t serviceType, uint32_t stateFilter, TStringList* names,
                               TStringList* displayNames, TStringList* statuses) {
    return EnumServicesStatus(manager, serviceType, stateFilter, names, displayNames, statuses);
  }
  uint32_t EnumDependentServicesA(uint32_t service, uint32_t stateFilter, TStringList* names,
                                  TStringList* displayNames, TStringList* statuses) {
    return EnumDependentServices(service, stateFilter, names, displayNames, statuses);
  }
  uint32_t EnumDependentServicesW(uint32_t service, uint32_t stateFilter, TStringList* names,
                                  TStringList* displayNames, TStringList* statuses) {
    return EnumDependentServices(service, stateFilter, names, displayNames, statuses);
  }
  ///@}

  /// The state poll of a service wait.
  uint32_t QueryServiceStatus(uint32_t service) override;

  // ---- waiting jobs; onWait receives the wait window, about every 50 ms ----
  /// Starts (unless noStart) and waits until the service runs; out status is the status read
  /// right after the start. A timeout of 0 selects ServiceWaitTimeout's default.
  /// Returns true once the service runs.
  /// \throws EWindowsAPIError when the start or a status query fails, and, with the call name
  ///         TimeoutStartService and code 0, when the service does not run within the timeout.
  bool StartServiceAndWait(uint32_t service, uint32_t argCount, const char** args, uint32_t timeout, bool noStart,
                           MethodCallback onWait, SERVICE_STATUS& status);
  /// Sends the code (unless noSend) and, for stop, pause and continue, waits for the matching
  /// state.
  /// Returns true once the state is reached (at once for other codes).
  /// \throws EWindowsAPIError when the control or a status query fails, and, with the call name
  ///         TimeoutControlService and code 0, when the state is not reached within the timeout.
  bool ControlServiceAndWait(uint32_t service, uint32_t code, uint32_t timeout, bool noSend, MethodCallback onWait,
                             SERVICE_STATUS& status);

  // ---- by-name jobs on MachineName; every handle they open is closed before they return ----
  /// Whether service control is there: false only when the service functions cannot be bound;
  /// asks the local computer.
  /// \throws EWindowsAPIError when the local manager refuses for another reason (access denied).
  bool ServicesSupported();
  /// True when a Win32 service of the name (SameServiceName) is listed on MachineName.
  /// \throws EWindowsAPIError when the manager cannot be opened or the services cannot be listed.
  bool ServiceExists(std::string_view serviceName);
  /// The same, giving the name as the manager lists it (empty when there is none): the name to
  /// use for what follows, as the by-name jobs do.
  /// \throws EWindowsAPIError as the other form.
  bool ServiceExists(std::string_view serviceName, std::string& foundName);
  /// True when the service is stopped.
  /// \throws EWindowsAPIError when the manager or the service cannot be opened or queried (a
  ///         missing service too).
  bool IsServiceStopped(std::string_view serviceName);
  /// Starts the service, then those of the quoted list startAfter that are stopped.
  /// A service already running or paused is left as it is; with allowPending a service that is
  /// starting is waited for instead of counted as a failure. Returns false, starting nothing
  /// more, when the service is missing or in another state (STOP_PENDING included), and false
  /// after the others when one of startAfter is missing or cannot be started for its state.
  /// \throws EWindowsAPIError when a Windows call fails or a start is not done within the timeout.
  bool StartServiceByName(std::string_view serviceName, uint32_t timeout, bool allowPending,
                          std::string_view startAfter, MethodCallback onWait);
  /// Stops the running dependents first, then the service. stoppedDependents receives the
  /// quoted list of the dependents stopped, the most recent first, as soon as each has stopped.
  ///
  /// With killAfter (seconds, 1..kKillAfterMaxSeconds) each stop waits that long for STOPPED
  /// in place of the timeout; a service still STOP_PENDING then has its process terminated and
  /// counts as stopped once the process has gone (within kProcessEndWait). The process is
  /// opened first and checked through that handle, which alone is terminated: the service must
  /// still report it and STOP_PENDING, and it must run the service's configured program
  /// (IsServiceProgramImage); otherwise the id has been handed to another process, which is
  /// left alone, and that raises. A process that other active services report as theirs is not
  /// terminated: that raises, naming them; nor is the process of a service on another computer
  /// (MachineName not IsLocalMachineName).
  ///
  /// Returns true when the service is stopped or missing; false when its state (pending, unless
  /// allowPending lets it be waited for) or its list entry keeps it from being stopped.
  /// \throws EWindowsAPIError when a Windows call fails, a stop is not done within the timeout,
  ///         or killAfter would end a process that other services share, one on another
  ///         computer or one that is no longer the service's, or the ended process does not go.
  bool StopServiceByName(std::string_view serviceName, uint32_t timeout, bool allowPending,
                         std::string& stoppedDependents, MethodCallback onWait, uint32_t killAfter = 0);
  /// Stops the service with its running dependents, starts it again, then starts the dependents
  /// it stopped, the most recently stopped first, so that each starts after what it depends
  /// on; a service that was stopped already is just started. A dependent that fails to start
  /// does not keep the others from being tried; the first Windows failure among them is raised
  /// once all have been tried. notRestarted receives, before the result or an exception, the
  /// quoted list of the services the job left stopped, in the order they would have started.
  /// killAfter ends stuck services on the way down as StopServiceByName does; a service whose
  /// process the job has ended is started again even though it may still report STOP_PENDING
  /// (Wine's manager does, with the old process id, and starts it all the same).
  /// Returns false when the service cannot be stopped or started for its state (as the jobs
  /// above).
  /// \throws EWindowsAPIError as StopServiceByName and StartServiceByName.
  bool RestartServiceByName(std::string_view serviceName, uint32_t timeout, bool allowPending,
                            std::string& notRestarted, MethodCallback onWait, uint32_t killAfter = 0);

 private:
  enum Entry {
    epOpenSCManager, epOpenService, epCloseServiceHandle, epStartService, epControlService,
    epQueryServiceStatus, epQueryServiceConfig, epEnumServicesStatus, epEnumDependentServices,
    epQueryServiceStatusEx, epEnumServicesStatusEx, epCount
  };
  FARPROC Bind(Entry entry);
  [[noreturn]] void RaiseFailure(const std::string& message, std::string_view apiName);
  std::string DisplayNameOf(uint32_t service);
  /// Waits for the state unless it is already there; raises the timeout message when it is not
  /// reached.
  void WaitForState(uint32_t service, uint32_t target, uint32_t waitHint, uint32_t timeout, MethodCallback onWait,
                    const std::string& timeoutMessage, std::string_view apiName);
  /// Waits in a wait window until the state is there or the wait (ms) has passed.
  void WaitInWindow(uint32_t service, uint32_t target, uint32_t wait, MethodCallback onWait);
  /// Stops one service of a by-name stop (STOP sent unless noSend): with killAfter, waits that
  /// many seconds and then ends a service still STOP_PENDING; without it, as
  /// ControlServiceAndWait.
  /// The name goes into `ended` (when given) once its process has been ended, or found gone.
  void StopOne(uint32_t manager, uint32_t service, const std::string& name, uint32_t timeout, bool noSend,
               MethodCallback onWait, uint32_t killAfter, std::vector<std::string>* ended);
  /// StopServiceByName, noting in `ended` (when given) the services whose process it ended.
  bool StopByName(std::string_view serviceName, uint32_t timeout, bool allowPending, std::string& stoppedDependents,
                  MethodCallback onWait, uint32_t killAfter, std::vector<std::string>* ended);
  /// StartServiceByName; a service of endedHere (whose process this job has ended) is started
  /// from STOP_PENDING as well.
  bool StartByName(std::string_view serviceName, uint32_t timeout, bool allowPending, std::string_view startAfter,
                   MethodCallback onWait, const std::vector<std::string>& endedHere);
  /// Terminates the process of a service stuck in STOP_PENDING, unless other services share it
  /// or it is no longer the service's (checked through the handle that is terminated), and
  /// waits until it has gone. Returns at once when it has gone already.
  void EndServiceProcess(uint32_t manager, uint32_t service, const std::string& name);

  std::string libraryName_;
  TDLLLoadInfo library_;
  TDLLProcInfo entries_[epCount];
};

/// The calling thread's instance, made on first use in the thread.
/// Null after the library's clean-up.
TWindowsAPI* WindowsAPI();

}  // namespace winutil

#pragma pop_macro("OpenSCManager")
#pragma pop_macro("OpenService")
#pragma pop_macro("StartService")
#pragma pop_macro("QueryServiceConfig")
#pragma pop_macro("EnumServicesStatus")
#pragma pop_macro("EnumDependentServices")
