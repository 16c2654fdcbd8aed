// Shared pieces of the Windows system-information tests.
#pragma once
#include <windows.h>

#include <string>

#include "base/owners.h"
#include "files/fileops.h"
#include "files/paths.h"

#include <map>
#include <set>

#include "tests/common/childrun.h"

namespace winutil::test {

// Key=value lines of a child's output.
inline std::map<std::string, std::string> ParseChildOutput(const std::string& output) {
  std::map<std::string, std::string> values;
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    std::string line = output.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t eq = line.find('=');
    if (eq != std::string::npos) values.emplace(line.substr(0, eq), line.substr(eq + 1));
    start = end + 1;
  }
  return values;
}

// Runs the 9x child with Wine told (in the prefix's registry, for that program only) to report
// Windows 98 to it; the setting is removed again afterwards.
struct ChildValues {
  bool started = false;
  std::map<std::string, std::string> values;
  std::string output;
  std::string operator[](const std::string& key) const {
    auto it = values.find(key);
    return it == values.end() ? "<missing>" : it->second;
  }
};
inline ChildValues Run9xChild(const std::string& arguments) {
  const char* kAppKey = "Software\\Wine\\AppDefaults\\sysinfo9x_child.exe";
  ChildValues r;
  {
    UniqueHKey key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kAppKey, 0, nullptr, 0, KEY_WRITE, nullptr, key.put(), nullptr) !=
        ERROR_SUCCESS)
      return r;
    RegSetValueExA(key.get(), "Version", 0, REG_SZ, reinterpret_cast<const BYTE*>("win98"), 6);
  }
  const std::string exe = TestBinDir() + "sysinfo9x_child.exe";
  ChildResult c = RunChild(exe, "sysinfo9x_child.exe " + arguments);
  RegDeleteKeyA(HKEY_CURRENT_USER, kAppKey);
  r.started = c.started;
  r.output = c.output;
  r.values = ParseChildOutput(c.output);
  return r;
}

// The names of the files in a directory, for checking that an operation left nothing behind.
inline std::set<std::string> FilesIn(const std::string& dir, const char* pattern = "*") {
  std::set<std::string> names;
  WIN32_FIND_DATAA data;
  const UniqueFindHandle h(FindFirstFileA((IncludeBackslash(dir) + pattern).c_str(), &data));
  if (!h) return names;
  do {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.insert(data.cFileName);
  } while (FindNextFileA(h.get(), &data));
  return names;
}

}  // namespace winutil::test
