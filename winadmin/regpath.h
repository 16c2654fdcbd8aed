/// \file
/// Registry value paths such as `HKEY_LOCAL_MACHINE\HARDWARE\DESCRIPTION\System\SystemBiosDate`:
/// the root-key names and the split into root, key path and value name. Pure text work, built
/// natively as well, so the parsing of these outside paths can be fuzzed.
#pragma once
#include "base/version.h"
#include <string>
#include <string_view>

#if defined(_WIN32)
#include "base/winsdk.h"
#else
// The system's declaration of the key handle, for the native build.
struct HKEY__;
typedef HKEY__* HKEY;
#endif

namespace winutil {

/// The predefined key of a root name (blanks and control characters around it ignored, letters
/// in any case); HKEY_CURRENT_USER for any other name.
HKEY RootKeyFromName(std::string_view name);
/// Splits a full value path: `ROOT\key\path\value` gives `ROOT`, `\key\path\` and `value`; a path
/// without a backslash is all value name.
void SplitRegistryValuePath(std::string_view fullPath, std::string& rootName, std::string& keyPath,
                            std::string& valueName);

}  // namespace winutil
