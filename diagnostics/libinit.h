/// \file
/// The library's load and unload notifications.
///
/// A program or DLL that links the library needs nothing for them: the library's glue, linked
/// into every executable (exeglue.cpp) and every DLL (dllglue.cpp) by the library's link
/// interface, passes the loader's notifications on and runs the clean-up at process detach (in
/// a DLL also at its last FreeLibrary), once the other threads are gone.
///
/// A DLL may still pass them on from its DllMain, as earlier releases asked:
///
///     BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
///       winutil::LibraryDllMain(reason, reserved);
///       return TRUE;
///     }
///
/// or `PK_LIBRARY_DLLMAIN()` at namespace scope in one of its sources; the library takes each
/// notification once, whoever passes it on.
#pragma once
#include "base/version.h"
#include <cstdint>

namespace winutil {

/// 0 process detach, 2 thread attach, 3 thread detach: per-thread objects of the calling thread
/// are released on 0 and 3.
void LibraryNotify(uint32_t reason);
/// Runs the exit chain once (most recent registration first), then writes the object trace's
/// unload summary. Later calls do nothing.
void LibraryFinalize();
/// A DLL's DllMain, passed on: thread attach and detach go to LibraryNotify; process detach
/// releases the calling thread's objects and runs LibraryFinalize. `reserved` is DllMain's third
/// parameter: not null when the whole process ends, whose other threads Windows has then
/// already stopped, possibly inside a lock of the library; the clean-up then takes over such
/// locks instead of waiting for them. Process attach does nothing, and so does every call after
/// the clean-up.
void LibraryDllMain(uint32_t reason, void* reserved);

}  // namespace winutil

/// Defines the DllMain of a DLL that has none of its own: it passes every notification to
/// winutil::LibraryDllMain. Written once, at namespace scope, in one source of the DLL.
#define PK_LIBRARY_DLLMAIN()                                                                    \
  extern "C" int __stdcall DllMain(void*, unsigned long reason, void* reserved) {              \
    ::winutil::LibraryDllMain(static_cast<std::uint32_t>(reason), reserved);                       \
    return 1;                                                                                   \
  }
