// A program that uses the installed library as any other project would: it logs through the
// debug log, reads a registry value, asks for the Windows version, raises and catches one of the
// library's errors (its text comes from the message table this program carries) and makes a
// string of the runtime DLL. The library's names are in namespace winutil; the runtime DLL's
// keep their own prefix (Rtl).
#include <cstdio>
#include <string>

#include "diagnostics/debuglog.h"
#include "diagnostics/exceptions.h"
#include "diagnostics/language.h"
#include "runtime/rtlstring.h"
#include "sysinfo/winver.h"
#include "winadmin/registry.h"

int main() {
  // Written only when the command line carries /DebuggingClasses=INFO (or *).
  PK_DEBUG_LOG("INFO", "consumer", "started");

  std::string product;
  winutil::ReadRegistryValue("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProductName",
                             "(unknown)", nullptr, product);
  std::printf("Product name: %s\n", product.c_str());

  const OSVERSIONINFOA v = winutil::QueryWindowsVersion("consumer");
  std::printf("Windows version: %lu.%lu build %lu\n", v.dwMajorVersion, v.dwMinorVersion, v.dwBuildNumber);

  try {
    winutil::RaiseWinAPIError<winutil::EWindowsAPIError>(winutil::SErrOpenSCManager(), ERROR_ACCESS_DENIED, "OpenSCManagerA");
  } catch (const winutil::EWindowsAPIError& e) {
    std::printf("Caught: %s\n", winutil::ExceptionText(&e, true).c_str());
  }

  const RtlString shared("made by rtl.dll");
  std::printf("Runtime string: %s (length %d, references %d)\n", shared.c_str(), shared.size(),
              RtlStrRefCount(shared.get()));
  return 0;
}
