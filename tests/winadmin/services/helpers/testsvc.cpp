// A service program for the service-control tests. The tests register it several times under
// different names; the service control manager starts it with the registered command line,
// whose words choose its behaviour:
//   name=<service name>   the name it registers its handler under (required); given more
//                         than once, the program runs all those services in its one process,
//                         as a shared service host does (each with the options below)
//   startdelay=<ms>       stays START_PENDING this long, raising the check point as it goes
//   stopdelay=<ms>        stays STOP_PENDING this long after a stop request
//   waithint=<ms>         the wait hint reported while pending (default 2000)
//   nostop                does not accept the stop control
//   refuseif=<file>       gives up at once when started while the file exists: logs
//                         "refuse <name>" and reports STOPPED with a service-specific exit
//                         code, never RUNNING
//   pausable              accepts pause and continue
//   log=<file>            appends "start <name>" / "stop <name>" lines to the file
// The control code 129 stops it whatever it accepts, so the tests can always remove it.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr DWORD kQuitControl = 129;

// One service the process runs: its name, status and stop request.
struct Service {
  std::string name;
  SERVICE_STATUS_HANDLE statusHandle = nullptr;
  SERVICE_STATUS status{};
  HANDLE stopEvent = nullptr;
};

std::vector<Service> g_services;
DWORD g_startDelay = 0;
DWORD g_stopDelay = 0;
DWORD g_waitHint = 2000;
bool g_noStop = false;
std::string g_refuseIf;
bool g_pausable = false;
std::string g_log;

CRITICAL_SECTION g_lock;

void AppendLog(const Service& svc, const char* what) {
  if (g_log.empty()) return;
  HANDLE f = CreateFileA(g_log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  std::string line = std::string(what) + " " + svc.name + "\r\n";
  DWORD written = 0;
  WriteFile(f, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(f);
}

DWORD AcceptedWhenRunning() {
  DWORD accepted = g_noStop ? 0 : SERVICE_ACCEPT_STOP;
  if (g_pausable) accepted |= SERVICE_ACCEPT_PAUSE_CONTINUE;
  return accepted;
}

DWORD ServiceType() { return g_services.size() > 1 ? SERVICE_WIN32_SHARE_PROCESS : SERVICE_WIN32_OWN_PROCESS; }

void Report(Service& svc, DWORD state, DWORD accepted, DWORD checkPoint, DWORD waitHint) {
  EnterCriticalSection(&g_lock);
  svc.status.dwServiceType = ServiceType();
  svc.status.dwCurrentState = state;
  svc.status.dwControlsAccepted = accepted;
  svc.status.dwWin32ExitCode = NO_ERROR;
  svc.status.dwServiceSpecificExitCode = 0;
  svc.status.dwCheckPoint = checkPoint;
  svc.status.dwWaitHint = waitHint;
  SetServiceStatus(svc.statusHandle, &svc.status);
  LeaveCriticalSection(&g_lock);
}

// Holds a pending state for `delay` ms, raising the check point every 100 ms as a well-behaved
// service does.
void HoldPending(Service& svc, DWORD state, DWORD delay) {
  DWORD start = GetTickCount();
  DWORD checkPoint = 1;
  Report(svc, state, 0, checkPoint, g_waitHint);
  while (GetTickCount() - start < delay) {
    Sleep(100);
    Report(svc, state, 0, ++checkPoint, g_waitHint);
  }
}

DWORD WINAPI Handler(DWORD control, DWORD, void*, void* context) {
  Service& svc = *static_cast<Service*>(context);
  switch (control) {
    case SERVICE_CONTROL_STOP:
      if (g_noStop) return ERROR_INVALID_SERVICE_CONTROL;
      Report(svc, SERVICE_STOP_PENDING, 0, 1, g_waitHint);
      SetEvent(svc.stopEvent);
      return NO_ERROR;
    case SERVICE_CONTROL_PAUSE:
      if (!g_pausable) return ERROR_INVALID_SERVICE_CONTROL;
      Report(svc, SERVICE_PAUSED, AcceptedWhenRunning(), 0, 0);
      return NO_ERROR;
    case SERVICE_CONTROL_CONTINUE:
      if (!g_pausable) return ERROR_INVALID_SERVICE_CONTROL;
      Report(svc, SERVICE_RUNNING, AcceptedWhenRunning(), 0, 0);
      return NO_ERROR;
    case kQuitControl:
      Report(svc, SERVICE_STOP_PENDING, 0, 1, g_waitHint);
      SetEvent(svc.stopEvent);
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
      EnterCriticalSection(&g_lock);
      SetServiceStatus(svc.statusHandle, &svc.status);
      LeaveCriticalSection(&g_lock);
      return NO_ERROR;
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

// The service the manager starts: argument 0 is its name.
Service* FindService(const char* name) {
  for (Service& svc : g_services)
    if (name && _stricmp(svc.name.c_str(), name) == 0) return &svc;
  return nullptr;
}

void WINAPI ServiceMain(DWORD argc, char** argv) {
  Service* found = FindService(argc > 0 ? argv[0] : nullptr);
  if (!found) return;
  Service& svc = *found;
  svc.statusHandle = RegisterServiceCtrlHandlerExA(svc.name.c_str(), Handler, &svc);
  if (!svc.statusHandle) return;
  if (!g_refuseIf.empty() && GetFileAttributesA(g_refuseIf.c_str()) != INVALID_FILE_ATTRIBUTES) {
    AppendLog(svc, "refuse");
    EnterCriticalSection(&g_lock);
    svc.status = {ServiceType(), SERVICE_STOPPED, 0, ERROR_SERVICE_SPECIFIC_ERROR, 1, 0, 0};
    SetServiceStatus(svc.statusHandle, &svc.status);
    LeaveCriticalSection(&g_lock);
    return;
  }
  HoldPending(svc, SERVICE_START_PENDING, g_startDelay);
  // The line is written before the state is reported, so whoever sees the service running
  // finds its line too.
  AppendLog(svc, "start");
  Report(svc, SERVICE_RUNNING, AcceptedWhenRunning(), 0, 0);
  WaitForSingleObject(svc.stopEvent, INFINITE);
  ResetEvent(svc.stopEvent);
  HoldPending(svc, SERVICE_STOP_PENDING, g_stopDelay);
  AppendLog(svc, "stop");
  Report(svc, SERVICE_STOPPED, 0, 0, 0);
}

bool TakeValue(const char* arg, const char* key, std::string& value) {
  size_t n = std::strlen(key);
  if (_strnicmp(arg, key, n) != 0) return false;
  value = arg + n;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string v;
    if (TakeValue(argv[i], "name=", v)) g_services.push_back(Service{v});
    else if (TakeValue(argv[i], "startdelay=", v)) g_startDelay = std::strtoul(v.c_str(), nullptr, 10);
    else if (TakeValue(argv[i], "stopdelay=", v)) g_stopDelay = std::strtoul(v.c_str(), nullptr, 10);
    else if (TakeValue(argv[i], "waithint=", v)) g_waitHint = std::strtoul(v.c_str(), nullptr, 10);
    else if (TakeValue(argv[i], "log=", v)) g_log = v;
    else if (TakeValue(argv[i], "refuseif=", v)) g_refuseIf = v;
    else if (_stricmp(argv[i], "nostop") == 0) g_noStop = true;
    else if (_stricmp(argv[i], "pausable") == 0) g_pausable = true;
  }
  if (g_services.empty()) {
    std::fprintf(stderr, "testsvc: name=<service name> is required\n");
    return 2;
  }
  InitializeCriticalSection(&g_lock);
  std::vector<SERVICE_TABLE_ENTRYA> table;
  for (Service& svc : g_services) {
    svc.stopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    table.push_back({svc.name.data(), ServiceMain});
  }
  table.push_back({nullptr, nullptr});
  if (!StartServiceCtrlDispatcherA(table.data())) return static_cast<int>(GetLastError());
  return 0;
}
