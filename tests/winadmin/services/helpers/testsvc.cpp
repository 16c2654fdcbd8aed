// A service program for the service-control tests. The tests register it several times under
// different names; the service control manager starts it with the registered command line,
// whose words choose its behaviour:
//   name=<service name>   the name it registers its handler under (required)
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

namespace {

constexpr DWORD kQuitControl = 129;

std::string g_name;
DWORD g_startDelay = 0;
DWORD g_stopDelay = 0;
DWORD g_waitHint = 2000;
bool g_noStop = false;
std::string g_refuseIf;
bool g_pausable = false;
std::string g_log;

SERVICE_STATUS_HANDLE g_statusHandle = nullptr;
SERVICE_STATUS g_status{};
CRITICAL_SECTION g_lock;
HANDLE g_stopEvent = nullptr;

void AppendLog(const char* what) {
  if (g_log.empty()) return;
  HANDLE f = CreateFileA(g_log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  std::string line = std::string(what) + " " + g_name + "\r\n";
  DWORD written = 0;
  WriteFile(f, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(f);
}

DWORD AcceptedWhenRunning() {
  DWORD accepted = g_noStop ? 0 : SERVICE_ACCEPT_STOP;
  if (g_pausable) accepted |= SERVICE_ACCEPT_PAUSE_CONTINUE;
  return accepted;
}

void Report(DWORD state, DWORD accepted, DWORD checkPoint, DWORD waitHint) {
  EnterCriticalSection(&g_lock);
  g_status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  g_status.dwCurrentState = state;
  g_status.dwControlsAccepted = accepted;
  g_status.dwWin32ExitCode = NO_ERROR;
  g_status.dwServiceSpecificExitCode = 0;
  g_status.dwCheckPoint = checkPoint;
  g_status.dwWaitHint = waitHint;
  SetServiceStatus(g_statusHandle, &g_status);
  LeaveCriticalSection(&g_lock);
}

// Holds a pending state for `delay` ms, raising the check point every 100 ms as a well-behaved
// service does.
void HoldPending(DWORD state, DWORD delay) {
  DWORD start = GetTickCount();
  DWORD checkPoint = 1;
  Report(state, 0, checkPoint, g_waitHint);
  while (GetTickCount() - start < delay) {
    Sleep(100);
    Report(state, 0, ++checkPoint, g_waitHint);
  }
}

DWORD WINAPI Handler(DWORD control, DWORD, void*, void*) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
      if (g_noStop) return ERROR_INVALID_SERVICE_CONTROL;
      Report(SERVICE_STOP_PENDING, 0, 1, g_waitHint);
      SetEvent(g_stopEvent);
      return NO_ERROR;
    case SERVICE_CONTROL_PAUSE:
      if (!g_pausable) return ERROR_INVALID_SERVICE_CONTROL;
      Report(SERVICE_PAUSED, AcceptedWhenRunning(), 0, 0);
      return NO_ERROR;
    case SERVICE_CONTROL_CONTINUE:
      if (!g_pausable) return ERROR_INVALID_SERVICE_CONTROL;
      Report(SERVICE_RUNNING, AcceptedWhenRunning(), 0, 0);
      return NO_ERROR;
    case kQuitControl:
      Report(SERVICE_STOP_PENDING, 0, 1, g_waitHint);
      SetEvent(g_stopEvent);
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
      EnterCriticalSection(&g_lock);
      SetServiceStatus(g_statusHandle, &g_status);
      LeaveCriticalSection(&g_lock);
      return NO_ERROR;
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

void WINAPI ServiceMain(DWORD, char**) {
  g_statusHandle = RegisterServiceCtrlHandlerExA(g_name.c_str(), Handler, nullptr);
  if (!g_statusHandle) return;
  if (!g_refuseIf.empty() && GetFileAttributesA(g_refuseIf.c_str()) != INVALID_FILE_ATTRIBUTES) {
    AppendLog("refuse");
    EnterCriticalSection(&g_lock);
    g_status = {SERVICE_WIN32_OWN_PROCESS, SERVICE_STOPPED, 0, ERROR_SERVICE_SPECIFIC_ERROR, 1, 0, 0};
    SetServiceStatus(g_statusHandle, &g_status);
    LeaveCriticalSection(&g_lock);
    return;
  }
  HoldPending(SERVICE_START_PENDING, g_startDelay);
  // The line is written before the state is reported, so whoever sees the service running
  // finds its line too.
  AppendLog("start");
  Report(SERVICE_RUNNING, AcceptedWhenRunning(), 0, 0);
  WaitForSingleObject(g_stopEvent, INFINITE);
  HoldPending(SERVICE_STOP_PENDING, g_stopDelay);
  AppendLog("stop");
  Report(SERVICE_STOPPED, 0, 0, 0);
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
    if (TakeValue(argv[i], "name=", v)) g_name = v;
    else if (TakeValue(argv[i], "startdelay=", v)) g_startDelay = std::strtoul(v.c_str(), nullptr, 10);
    else if (TakeValue(argv[i], "stopdelay=", v)) g_stopDelay = std::strtoul(v.c_str(), nullptr, 10);
    else if (TakeValue(argv[i], "waithint=", v)) g_waitHint = std::strtoul(v.c_str(), nullptr, 10);
    else if (TakeValue(argv[i], "log=", v)) g_log = v;
    else if (TakeValue(argv[i], "refuseif=", v)) g_refuseIf = v;
    else if (_stricmp(argv[i], "nostop") == 0) g_noStop = true;
    else if (_stricmp(argv[i], "pausable") == 0) g_pausable = true;
  }
  if (g_name.empty()) {
    std::fprintf(stderr, "testsvc: name=<service name> is required\n");
    return 2;
  }
  InitializeCriticalSection(&g_lock);
  g_stopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  SERVICE_TABLE_ENTRYA table[] = {{g_name.data(), ServiceMain}, {nullptr, nullptr}};
  if (!StartServiceCtrlDispatcherA(table)) return static_cast<int>(GetLastError());
  return 0;
}
