/// \file
/// The version of the library a program is linked with, at run time. The macros of
/// `base/version.h` give the version of the headers it was compiled with; the two differ when
/// a program is linked against another release than the one whose headers it saw.
#pragma once
#include "base/version.h"

#include <cstdint>

namespace winutil {

/// A version of the library: its four numbers and their text.
struct LibraryVersion {
  int32_t Major;     ///< WINUTIL_VERSION_MAJOR of the library's build.
  int32_t Minor;     ///< WINUTIL_VERSION_MINOR of the library's build.
  int32_t Patch;     ///< WINUTIL_VERSION_PATCH of the library's build.
  int32_t Tweak;     ///< WINUTIL_VERSION_TWEAK of the library's build.
  const char* Text;  ///< "major.minor.patch.tweak", e.g. "2.1.0.2"; never null.
};

/// The version the linked library was built as.
LibraryVersion GetLibraryVersion();

}  // namespace winutil
