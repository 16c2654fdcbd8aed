// Stands in for advapi32.dll where the tests need to see more than Wine shows:
// - the handles open at this boundary: the opening and closing calls go to advapi32 and are
//   counted (OpenHandleCount), since Wine's GetProcessHandleCount always answers 0 and its
//   service handles are not kernel objects anyway;
// - dependents: Wine records a service's dependencies (the DependOnService value of its key)
//   but its EnumDependentServicesA reports none. This one answers from the recorded
//   dependencies, the way Windows does: every direct and indirect dependent, each listed before
//   the services it depends on, so the list is the order in which they can be stopped.
// The other service functions are advapi32's own (see the .def file).
#include <windows.h>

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

struct Service {
  std::string name, display;
  SERVICE_STATUS status;
};

volatile LONG g_openHandles = 0;

}  // namespace

extern "C" SC_HANDLE WINAPI ProbeOpenSCManager(const char* machine, const char* database, DWORD access) {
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
    services[key] = {entries[i].lpServiceName, entries[i].lpDisplayName, entries[i].ServiceStatus};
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
