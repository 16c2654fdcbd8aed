#include "winadmin/regpath.h"

#include <cstdint>

#include "text/strings.h"

namespace winutil {

namespace {

// A predefined key as the system defines it: the 32-bit value, sign-extended to a pointer.
HKEY PredefinedKey(uint32_t value) {
  // On a 64-bit build 0x80000002 becomes 0xFFFFFFFF80000002; without the signed step the upper
  // half would be zero and the handle would not match the system's.
  return reinterpret_cast<HKEY>(static_cast<intptr_t>(static_cast<int32_t>(value)));
}

}  // namespace

HKEY RootKeyFromName(std::string_view name) {
  static const struct {
    const char* name;
    uint32_t key;
  } kRoots[] = {
      {"HKEY_CLASSES_ROOT", 0x80000000},     {"HKEY_CURRENT_USER", 0x80000001},
      {"HKEY_LOCAL_MACHINE", 0x80000002},    {"HKEY_USERS", 0x80000003},
      {"HKEY_PERFORMANCE_DATA", 0x80000004}, {"HKEY_CURRENT_CONFIG", 0x80000005},
      {"HKEY_DYN_DATA", 0x80000006},
  };
  const std::string upper = UpperAscii(TrimBlanks(name));
  for (const auto& r : kRoots)
    if (upper == r.name) return PredefinedKey(r.key);
  return PredefinedKey(0x80000001);
}

void SplitRegistryValuePath(std::string_view fullPath, std::string& rootName, std::string& keyPath,
                            std::string& valueName) {
  const size_t first = fullPath.find('\\');
  if (first == std::string_view::npos) {
    rootName.clear();
    keyPath.clear();
    valueName.assign(fullPath);
    return;
  }
  const size_t last = fullPath.rfind('\\');
  rootName.assign(fullPath.substr(0, first));
  // Both enclosing backslashes are kept: "R\K\V" has them at 1 and 3, so three characters from 1
  // give "\K\". With a single backslash the key path is just that backslash.
  keyPath.assign(fullPath.substr(first, last - first + 1));
  valueName.assign(fullPath.substr(last + 1));
}

}  // namespace winutil
