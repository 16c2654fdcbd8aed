// A DLL of the consumer's that links the library and has no DllMain of its own: the library's
// one line gives it one, which passes the loader's notifications on (the clean-up at unload).
#include "diagnostics/libinit.h"
#include "files/fileops.h"

PK_LIBRARY_DLLMAIN()

extern "C" __declspec(dllexport) int PlainDllTmpDirLength() {
  return static_cast<int>(winutil::GetTmpDir().size());
}
