// Stands in for advapi32.dll in the binding tests: it has the manager's entry point, and the
// manager always refuses access, as a locked-down system would. The .def file exports these
// under advapi32's names.
#include <windows.h>

extern "C" SC_HANDLE WINAPI RefuseOpenSCManager(const char*, const char*, DWORD) {
  SetLastError(ERROR_ACCESS_DENIED);
  return nullptr;
}

extern "C" BOOL WINAPI AcceptCloseServiceHandle(SC_HANDLE) { return TRUE; }
