// Test helpers: the test program's directory, a file's bytes, a text's CR LF lines, and the
// object-trace files of a program.
#pragma once
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/owners.h"

namespace winutil::test {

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
  const UniqueHandle f(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, 0, nullptr));
  if (!f) return text;
  char buf[4096];
  DWORD got = 0;
  while (ReadFile(f.get(), buf, sizeof buf, &got, nullptr) && got > 0) text.append(buf, got);
  return text;
}

// Removes a directory (given without a trailing backslash) with everything in it, read-only
// files included.
inline void RemoveTree(const std::string& path) {
  WIN32_FIND_DATAA d;
  if (const UniqueFindHandle h(FindFirstFileA((path + "\\*").c_str(), &d)); h) {
    do {
      const std::string name = d.cFileName;
      if (name == "." || name == "..") continue;
      const std::string full = path + "\\" + name;
      SetFileAttributesA(full.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveTree(full);
      else DeleteFileA(full.c_str());
    } while (FindNextFileA(h.get(), &d));
  }
  RemoveDirectoryA(path.c_str());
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

// The object trace of a program with this base name, in the temporary directory this program
// shares with it: the marker that turns its tracing on, and this month's trace file.
struct TraceFilesOf {
  explicit TraceFilesOf(const std::string& base) {
    char buf[MAX_PATH];
    const std::string temp(buf, GetTempPathA(MAX_PATH, buf));
    SYSTEMTIME st;
    GetLocalTime(&st);
    char month[8];
    std::snprintf(month, sizeof month, "%04u%02u", st.wYear, st.wMonth);
    marker = temp + base + ".$s$";
    log = temp + base + month + ".log";
  }
  // Creates the marker; false when it cannot be made.
  bool Mark() const {
    return UniqueHandle(CreateFileA(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr)).valid();
  }
  // Removes the marker and the trace file.
  void Remove() const {
    DeleteFileA(marker.c_str());
    DeleteFileA(log.c_str());
  }
  std::string marker, log;
};

}  // namespace winutil::test
