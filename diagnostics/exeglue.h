/// \file
/// Opt-in for executables that link the library statically: including this header in one
/// source of the program links the executable glue, which passes thread attach and detach on
/// to the library through a TLS callback and runs the library's finalisation at process exit.
/// A DLL must not include it; its DllMain does the same work (see diagnostics/libinit.h).
/// The linker option -Wl,-u,_PkExeLibraryGlue has the same effect.
#pragma once

namespace winutil {

/// The executable glue's marker in the library: a reference to it links the glue.
extern "C" char PkExeLibraryGlue;
/// The reference that links the glue into the program.
__attribute__((used)) static const volatile char* const pkExeLibraryGlueRef = &PkExeLibraryGlue;

}  // namespace winutil
