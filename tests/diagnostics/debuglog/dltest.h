// Shared helpers of the debug-log tests: the child programs, the temporary directory and the
// files the library writes there.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "tests/common/childrun.h"
#include "files/fileops.h"
#include "files/paths.h"
#include "text/inttext.h"

namespace winutil::test {

inline std::string TmpDir() { return IncludeBackslash(GetTmpDir()); }

// The monthly log of a module base name, in the test's temporary directory or in dir.
inline std::string MonthlyLogName(const std::string& base, const std::string& dir = TmpDir()) {
  SYSTEMTIME t;
  GetLocalTime(&t);
  return dir + base + IntToDecZeroPad(t.wYear, 4) + IntToDecZeroPad(t.wMonth, 2) + ".log";
}

inline std::string ReadFileOrEmpty(const std::string& path) { return LoadText(path, false); }

// Runs a child program of this area with PK_DLMODE set and the given parameters after the
// program name.
inline ChildResult RunDebugChild(const std::string& exe, const std::string& mode, const std::string& params,
                                 const std::vector<std::pair<std::string, std::string>>& env = {}) {
  SetEnvironmentVariableA("PK_DLMODE", mode.c_str());
  for (const auto& [k, v] : env) SetEnvironmentVariableA(k.c_str(), v.c_str());
  const std::string app = TestBinDir() + exe + ".exe";
  ChildResult r = RunChild(app, "\"" + app + "\" " + params);
  SetEnvironmentVariableA("PK_DLMODE", nullptr);
  for (const auto& [k, v] : env) SetEnvironmentVariableA(k.c_str(), nullptr);
  return r;
}

inline std::vector<std::string> SplitLines(const std::string& text, const char* eol = "\n") {
  std::vector<std::string> lines;
  size_t pos = 0;
  const size_t n = std::char_traits<char>::length(eol);
  while (pos < text.size()) {
    size_t end = text.find(eol, pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r' && n == 1) line.pop_back();
    lines.push_back(line);
    pos = end + n;
  }
  return lines;
}

// Waits until `done` answers true, polling; false when `ms` pass first.
template <class Done>
bool WaitUntil(DWORD ms, Done done) {
  const DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > ms) return false;
    Sleep(20);
  }
  return true;
}

inline bool WaitForFile(const std::string& path, DWORD ms) {
  return WaitUntil(ms, [&] { return IsFile(path); });
}

}  // namespace winutil::test
