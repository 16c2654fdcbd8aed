// Shared pieces of the Windows system-information tests.
#pragma once
#include <windows.h>

#include <string>

#include "files/fileops.h"
#include "files/paths.h"

// The directory of the running test program, with a trailing backslash.
inline std::string SysinfoTestBinDir() {
  char buf[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, buf, MAX_PATH);
  std::string path(buf, n);
  return path.substr(0, path.find_last_of('\\') + 1);
}

// A fresh log file name in the temporary directory.
inline std::string TestLogPath(const char* prefix) { return MakeUniqueFileName(GetTmpDir(), prefix, ".LOG", 5); }
