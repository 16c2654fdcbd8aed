// Test helpers: the test program's directory, a file's bytes, and a text's CR LF lines.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

// The directory of the running test program, with a trailing backslash: its peers (child
// programs, test DLLs, services) are built beside it.
inline std::string TestBinDir() {
  char buf[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, buf, MAX_PATH);
  const std::string path(buf, n);
  return path.substr(0, path.find_last_of('\\') + 1);
}

// The whole file (shared with writers that still have it open); empty when it cannot be read.
inline std::string ReadWholeFile(const std::string& path) {
  std::string text;
  HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  if (f == INVALID_HANDLE_VALUE) return text;
  char buf[4096];
  DWORD got = 0;
  while (ReadFile(f, buf, sizeof buf, &got, nullptr) && got > 0) text.append(buf, got);
  CloseHandle(f);
  return text;
}

// The lines of a text, without their CR LF.
inline std::vector<std::string> SplitCrLfLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  return lines;
}
