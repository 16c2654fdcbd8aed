/// \file
/// The library's version, as the headers a program is compiled with carry it, and the language
/// standard those headers need. Every header of the library includes this one first, so a
/// translation unit compiled below C++20 stops here with one sentence instead of a page of
/// errors from deep inside a header. `winutil::GetLibraryVersion()`
/// (`diagnostics/libversion.h`) gives the version of the library a program is linked with.
///
/// This is the one place of the version: the module's version resource, the CMake package's
/// version and the release's name are read from it.
#pragma once

// The resource compiler reads the version through the same preprocessor, in C.
#if !defined(RC_INVOKED) && (!defined(__cplusplus) || __cplusplus < 202002L)
#error "winutil needs C++20"
#endif

/// The major version: a program written for one major version builds with every release of it.
#define WINUTIL_VERSION_MAJOR 2
/// The minor version: a new minor version adds to the interface and removes nothing.
#define WINUTIL_VERSION_MINOR 1
/// The patch level: fixes only, the interface unchanged.
#define WINUTIL_VERSION_PATCH 0
/// The fourth number of the module's version resource (the build of the release).
#define WINUTIL_VERSION_TWEAK 2
/// The four numbers as text, "major.minor.patch.tweak".
#define WINUTIL_VERSION_STRING "2.1.0.2"
