// Shared helpers of the administration tests; ExpectRaises comes along for them all.
#pragma once
#include <windows.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "base/owners.h"
#include "tests/common/expectraises.h"

namespace winutil::test {

// The message with each "%s" replaced by the next argument, as the library formats it.
inline std::string Fmt(std::string_view pattern, std::initializer_list<std::string_view> args) {
  std::string out(pattern);
  for (std::string_view a : args) {
    const size_t at = out.find("%s");
    if (at == std::string::npos) break;
    out.replace(at, 2, a);
  }
  return out;
}

// Deletes a registry key with everything below it; a missing key is fine.
inline void DeleteKeyTree(HKEY root, const std::string& path) {
  {
    UniqueHKey key;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_ALL_ACCESS, key.put()) != ERROR_SUCCESS) return;
    for (;;) {
      char name[256];
      DWORD len = sizeof name;
      if (RegEnumKeyExA(key.get(), 0, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      DeleteKeyTree(key.get(), name);
    }
  }
  RegDeleteKeyA(root, path.c_str());
}

}  // namespace winutil::test
