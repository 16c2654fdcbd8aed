// Stands in for advapi32.dll where the tests need to see more than Wine shows:
// - the handles open at this boundary: the opening and closing calls go to advapi32 and are
//   counted (OpenHandleCount), since Wine's GetProcessHandleCount always answers 0 and its
//   service handles are not kernel objects anyway;
// - dependents: Wine records a service's dependencies (the DependOnService value of its key)
//   but its EnumDependentServicesA reports none. This one answers from the recorded
//   dependencies, the way Windows does: every direct and indirect dependent, each listed before
//   the services it depends on, so the list is the order in which they can be stopped.
// - batches: with PK_ENUM_BATCH=<n> in the environment, EnumServicesStatusA hands out at most n
//   entries per call and asks for the rest with ERROR_MORE_DATA and a resume position, as
//   Windows does when the services do not fit the buffer.
// - processes: with PK_STATUS_PID=<n>, QueryServiceStatusEx reports process id n (a process
//   that cannot be opened, or another program's: an id handed out again); with
//   PK_STATUS_PID=<n1>;<n2>;..., the calls report n1, n2, ... in turn and the last one from
//   then on (the service reports another process after a while); with
//   PK_SAME_PROCESS=<first>;<second>, EnumServicesStatusExA
//   reports the second service in the first one's process, as a shared service host does
//   (Wine runs every service in a process of its own).
// - another computer: with PK_MANAGER_OF=<name>, opening the manager of that computer opens
//   this one's, so that a job on a remote computer runs against the test services.
// The other service functions are advapi32's own (see the .def file).
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

std::string Lower(std::string s) {
  if (!s.empty()) CharLowerBuffA(s.data(), static_cast<DWORD>(s.size()));
  return s;
}

std::vector<std::string> DependOnService(const std::string& service) {
  std::vector<std::string> names;
  HKEY key;
  std::string path = "System\\CurrentControlSet\\Services\\" + service;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return names;
  DWORD type = 0, size = 0;
  if (RegQueryValueExA(key, "DependOnService", nullptr, &type, nullptr, &size) == ERROR_SUCCESS && size > 0) {
    std::vector<char> data(size + 2, '\0');
    if (RegQueryValueExA(key, "DependOnService", nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) ==
        ERROR_SUCCESS) {
      for (const char* p = data.data(); p < data.data() + size && *p; p += std::strlen(p) + 1) names.emplace_back(p);
    }
  }
  RegCloseKey(key);
  return names;
}

// Wine lists a service registered without a display name with a null one.
const char* OrEmpty(const char* s) { return s ? s : ""; }

struct Service {
  std::string name, display;
  SERVICE_STATUS status;
};

volatile LONG g_openHandles = 0;

}  // namespace

extern "C" SC_HANDLE WINAPI ProbeOpenSCManager(const char* machine, const char* database, DWORD access) {
  char other[256];
  if (machine && GetEnvironmentVariableA("PK_MANAGER_OF", other, sizeof(other)) && Lower(machine) == Lower(other))
    machine = nullptr;
  SC_HANDLE h = OpenSCManagerA(machine, database, access);
  if (h) InterlockedIncrement(&g_openHandles);
  return h;
}

extern "C" SC_HANDLE WINAPI ProbeOpenService(SC_HANDLE manager, const char* name, DWORD access) {
  SC_HANDLE h = OpenServiceA(manager, name, access);
  if (h) InterlockedIncrement(&g_openHandles);
  return h;
}

extern "C" BOOL WINAPI ProbeCloseServiceHandle(SC_HANDLE h) {
  BOOL ok = CloseServiceHandle(h);
  if (ok) InterlockedDecrement(&g_openHandles);
  return ok;
}

extern "C" LONG WINAPI ProbeOpenHandleCount() { return g_openHandles; }

extern "C" BOOL WINAPI ProbeEnumServicesStatus(SC_HANDLE manager, DWORD type, DWORD state,
                                               ENUM_SERVICE_STATUSA* buffer, DWORD size, DWORD* needed,
                                               DWORD* returned, DWORD* resume) {
  char batchText[16];
  DWORD batch = GetEnvironmentVariableA("PK_ENUM_BATCH", batchText, sizeof(batchText)) ? atoi(batchText) : 0;
  if (batch == 0) return EnumServicesStatusA(manager, type, state, buffer, size, needed, returned, resume);
  std::vector<DWORD> all(65536);
  DWORD allNeed = 0, count = 0, from = 0;
  if (!EnumServicesStatusA(manager, type, state, reinterpret_cast<ENUM_SERVICE_STATUSA*>(all.data()),
                           all.size() * 4, &allNeed, &count, &from))
    return FALSE;
  auto* entries = reinterpret_cast<ENUM_SERVICE_STATUSA*>(all.data());
  auto bytesOf = [&](DWORD i) {
    return static_cast<DWORD>(sizeof(ENUM_SERVICE_STATUSA) + std::strlen(entries[i].lpServiceName) + 1 +
                              std::strlen(OrEmpty(entries[i].lpDisplayName)) + 1);
  };
  DWORD start = resume ? *resume : 0;
  DWORD end = start + batch < count ? start + batch : count;
  DWORD used = 0;
  for (DWORD i = start; i < end; ++i) used += bytesOf(i);
  *returned = 0;
  if (used > size) {
    *needed = used;
    SetLastError(ERROR_MORE_DATA);
    return FALSE;
  }
  char* strings = reinterpret_cast<char*>(buffer) + size;
  for (DWORD i = start; i < end; ++i) {
    ENUM_SERVICE_STATUSA& out = buffer[i - start];
    size_t n = std::strlen(entries[i].lpServiceName) + 1;
    strings -= n;
    std::memcpy(strings, entries[i].lpServiceName, n);
    out.lpServiceName = strings;
    n = std::strlen(OrEmpty(entries[i].lpDisplayName)) + 1;
    strings -= n;
    std::memcpy(strings, OrEmpty(entries[i].lpDisplayName), n);
    out.lpDisplayName = strings;
    out.ServiceStatus = entries[i].ServiceStatus;
  }
  *returned = end - start;
  if (end < count) {
    DWORD rest = 0;
    for (DWORD i = end; i < count; ++i) rest += bytesOf(i);
    *needed = rest;
    if (resume) *resume = end;
    SetLastError(ERROR_MORE_DATA);
    return FALSE;
  }
  *needed = 0;
  if (resume) *resume = 0;
  return TRUE;
}

extern "C" BOOL WINAPI FixtureEnumDependentServices(SC_HANDLE service, DWORD state, ENUM_SERVICE_STATUSA* buffer,
                                                    DWORD size, DWORD* needed, DWORD* returned) {
  *needed = 0;
  *returned = 0;
  std::vector<DWORD> cfgBuf(2048);
  DWORD cfgNeed = 0;
  if (!QueryServiceConfigA(service, reinterpret_cast<QUERY_SERVICE_CONFIGA*>(cfgBuf.data()), 8192, &cfgNeed))
    return FALSE;
  SC_HANDLE scm = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE);
  if (!scm) return FALSE;
  char self[257];
  DWORD selfLen = sizeof(self);
  BOOL ok = GetServiceKeyNameA(scm, reinterpret_cast<QUERY_SERVICE_CONFIGA*>(cfgBuf.data())->lpDisplayName, self,
                               &selfLen);
  std::vector<DWORD> all(65536);
  DWORD allNeed = 0, allCount = 0, resume = 0;
  ok = ok && EnumServicesStatusA(scm, SERVICE_WIN32, SERVICE_STATE_ALL,
                                 reinterpret_cast<ENUM_SERVICE_STATUSA*>(all.data()), all.size() * 4, &allNeed,
                                 &allCount, &resume);
  CloseServiceHandle(scm);
  if (!ok) return FALSE;

  // Who depends directly on whom, by lower-cased name.
  std::map<std::string, Service> services;
  std::map<std::string, std::vector<std::string>> dependents;
  auto* entries = reinterpret_cast<ENUM_SERVICE_STATUSA*>(all.data());
  for (DWORD i = 0; i < allCount; ++i) {
    std::string key = Lower(entries[i].lpServiceName);
    services[key] = {entries[i].lpServiceName, OrEmpty(entries[i].lpDisplayName), entries[i].ServiceStatus};
    for (const auto& d : DependOnService(entries[i].lpServiceName)) dependents[Lower(d)].push_back(key);
  }
  // Dependents of dependents come first.
  std::vector<std::string> order;
  std::set<std::string> seen;
  std::function<void(const std::string&)> visit = [&](const std::string& name) {
    for (const auto& d : dependents[name]) {
      if (!seen.insert(d).second) continue;
      visit(d);
      order.push_back(d);
    }
  };
  visit(Lower(self));

  std::vector<const Service*> listed;
  for (const auto& n : order) {
    const Service& s = services[n];
    bool active = s.status.dwCurrentState != SERVICE_STOPPED;
    if ((active && (state & SERVICE_ACTIVE)) || (!active && (state & SERVICE_INACTIVE))) listed.push_back(&s);
  }
  DWORD bytes = 0;
  for (const Service* s : listed) bytes += sizeof(ENUM_SERVICE_STATUSA) + s->name.size() + 1 + s->display.size() + 1;
  if (bytes > size) {
    *needed = bytes;
    SetLastError(ERROR_MORE_DATA);
    return FALSE;
  }
  char* strings = reinterpret_cast<char*>(buffer) + size;
  for (size_t i = 0; i < listed.size(); ++i) {
    strings -= listed[i]->name.size() + 1;
    std::memcpy(strings, listed[i]->name.c_str(), listed[i]->name.size() + 1);
    buffer[i].lpServiceName = strings;
    strings -= listed[i]->display.size() + 1;
    std::memcpy(strings, listed[i]->display.c_str(), listed[i]->display.size() + 1);
    buffer[i].lpDisplayName = strings;
    buffer[i].ServiceStatus = listed[i]->status;
  }
  *returned = static_cast<DWORD>(listed.size());
  return TRUE;
}

// The id a call of QueryServiceStatusEx reports under PK_STATUS_PID: the list's next one, the
// last one once all have been reported. A new list starts again from its first id.
DWORD NextStatusPid(const std::string& list) {
  static std::string current;
  static size_t calls = 0;
  if (list != current) {
    current = list;
    calls = 0;
  }
  std::vector<DWORD> ids;
  for (const char* p = list.c_str(); *p;) {
    char* end = nullptr;
    ids.push_back(std::strtoul(p, &end, 10));
    p = *end == ';' ? end + 1 : end + std::strlen(end);
  }
  const size_t at = calls < ids.size() ? calls : ids.size() - 1;
  ++calls;
  return ids.empty() ? 0 : ids[at];
}

extern "C" BOOL WINAPI ProbeQueryServiceStatusEx(SC_HANDLE service, SC_STATUS_TYPE level, BYTE* buffer, DWORD size,
                                                 DWORD* needed) {
  if (!QueryServiceStatusEx(service, level, buffer, size, needed)) return FALSE;
  char pid[256];
  if (level == SC_STATUS_PROCESS_INFO && GetEnvironmentVariableA("PK_STATUS_PID", pid, sizeof(pid)))
    reinterpret_cast<SERVICE_STATUS_PROCESS*>(buffer)->dwProcessId = NextStatusPid(pid);
  return TRUE;
}

extern "C" BOOL WINAPI ProbeEnumServicesStatusEx(SC_HANDLE manager, SC_ENUM_TYPE level, DWORD type, DWORD state,
                                                 BYTE* buffer, DWORD size, DWORD* needed, DWORD* returned,
                                                 DWORD* resume, const char* group) {
  if (!EnumServicesStatusExA(manager, level, type, state, buffer, size, needed, returned, resume, group))
    return FALSE;
  char pair[512];
  if (!GetEnvironmentVariableA("PK_SAME_PROCESS", pair, sizeof(pair))) return TRUE;
  const std::string both(pair);
  const size_t semicolon = both.find(';');
  if (semicolon == std::string::npos) return TRUE;
  const std::string first = Lower(both.substr(0, semicolon)), second = Lower(both.substr(semicolon + 1));
  auto* entries = reinterpret_cast<ENUM_SERVICE_STATUS_PROCESSA*>(buffer);
  DWORD pid = 0;
  for (DWORD i = 0; i < *returned; ++i)
    if (Lower(entries[i].lpServiceName) == first) pid = entries[i].ServiceStatusProcess.dwProcessId;
  for (DWORD i = 0; i < *returned; ++i)
    if (pid != 0 && Lower(entries[i].lpServiceName) == second) entries[i].ServiceStatusProcess.dwProcessId = pid;
  return TRUE;
}
