// A consumer with global names of its own that the library also has, building for Windows 7
// with the SDK's macros in force (tests/package/CMakeLists.txt). It must compile without a
// warning and link against the released package.
#include "std_headers.h"

struct Exception {
  int code;
};
enum Msg { MsgNone, MsgSome };
int doBeep(int times) { return times; }
std::string GetTmpDir() { return "the consumer's own"; }

#include <windows.h>
// <windows.h> defines min and max as macros unless NOMINMAX is set. libstdc++ on mingw-w64 sets
// it (and its threads include <windows.h> before this file does), so this consumer makes them as
// the SDK does: the library's headers must work with them.
#undef NOMINMAX
#ifndef min
#define min(a, b) (((a) < (b)) ? (a) : (b))
#endif
#ifndef max
#define max(a, b) (((a) > (b)) ? (a) : (b))
#endif

#include "all_headers.h"

#if _WIN32_WINNT != 0x0601 || WINVER != 0x0601
#error "the headers changed the consumer's _WIN32_WINNT or WINVER"
#endif
#if defined(NOMINMAX) || defined(WIN32_LEAN_AND_MEAN)
#error "the headers defined NOMINMAX or WIN32_LEAN_AND_MEAN"
#endif
#if !defined(OpenService) || !defined(StartService) || !defined(LoadLibrary) || !defined(min) || !defined(max)
#error "the headers removed a macro of the SDK"
#endif

int main(int argc, char**) {
  // The SDK's own names, as <windows.h> made them.
  SC_HANDLE manager = ::OpenSCManager(nullptr, nullptr, SC_MANAGER_CONNECT);
  SC_HANDLE service = manager ? ::OpenService(manager, "NoSuchService", SERVICE_QUERY_STATUS) : nullptr;
  if (service) ::CloseServiceHandle(service);
  if (manager) ::CloseServiceHandle(manager);
  const int smaller = min(3, 4);

  // The consumer's names and the library's side by side.
  Exception mine{smaller};
  const Msg msg = MsgSome;
  const std::string tmp = winutil::GetTmpDir();
  const std::string own = GetTmpDir();
  // The library's wrapper under the SDK's macro: OpenService becomes OpenServiceA here, which
  // the class declares as the same wrapper. Only compiled and linked: the program is not run.
  if (argc > 99) {
    winutil::TWindowsAPI* api = winutil::WindowsAPI();
    api->CloseServiceHandle(api->OpenService(api->OpenSCManager("", "", SC_MANAGER_CONNECT), "x", 0));
  }
  return (mine.code == 3 && msg == MsgSome && !tmp.empty() && own != tmp && doBeep(1) == 1) ? 0 : 1;
}
