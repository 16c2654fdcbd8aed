/// \file
/// The library's load and unload notifications.
///
/// A module that links the library passes the Windows notification reasons on: its DllMain
/// calls LibraryNotify on thread attach and detach, and on process detach LibraryNotify(0)
/// followed by LibraryFinalize. An executable gets the same from the executable glue (see
/// diagnostics/exeglue.h).
#pragma once
#include <cstdint>

namespace winutil {

/// 0 process detach, 2 thread attach, 3 thread detach: per-thread objects of the calling thread
/// are released on 0 and 3.
void LibraryNotify(uint32_t reason);
/// Runs the exit chain once (most recent registration first), then writes the object trace's
/// unload summary. Later calls do nothing.
void LibraryFinalize();

}  // namespace winutil
