/// \file
/// The module this code is linked into: the DLL or the program that carries the library, found
/// without a system call and without taking a reference. The linker gives every module its own
/// __ImageBase, so each module that uses this gets its own handle.
#pragma once
#include "base/version.h"
#include "base/winsdk.h"

namespace winutil {

/// The start of this module's image, placed by the linker.
extern "C" IMAGE_DOS_HEADER __ImageBase;

/// The handle of the module this code is linked into.
inline HMODULE OwnModule() { return reinterpret_cast<HMODULE>(&__ImageBase); }

}  // namespace winutil
