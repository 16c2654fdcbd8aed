// A program that uses the installed library as any other project would: it chooses English
// messages, logs through the debug log, reads a registry value, asks for the Windows version,
// raises and catches one of the library's errors (its text comes from the message table this
// program carries), makes a string of the runtime DLL and names the library's version. The library's names are in namespace winutil; the runtime DLL's
// keep their own prefix (Rtl).
#include <cstdio>
#include <string>

#include "diagnostics/debuglog.h"
#include "diagnostics/exceptions.h"
#include "diagnostics/language.h"
#include "diagnostics/libversion.h"
#include "runtime/rtlstring.h"
#include "sysinfo/winver.h"
#include "winadmin/registry.h"

int main() {
  // The library's messages in English; /LangIdValue=ru on the command line still gives Russian.
  winutil::SetLanguageId(winutil::kLangEnglish);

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
  // The version of the library linked in, and that of the headers this file was compiled with.
  std::printf("winutil %s (headers %s)\n", winutil::GetLibraryVersion().Text, WINUTIL_VERSION_STRING);
  return 0;
}
