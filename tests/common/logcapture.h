// Test helper: the calling thread's debug-log entries captured in a file of the test's own.
//
// While a LogCapture lives, the thread logs to its file only (no console, no wait-marker test),
// one entry per line without the time stamp and the elapsed part, values separated by tabs.
// The thread's previous settings come back when it ends, and the file is deleted.
#pragma once
#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/debuglog.h"
#include "tests/common/testfiles.h"
#include "text/quoting.h"

namespace winutil::test {

// Each entry of a log file as its values: unquoted and unescaped, as they were logged.
inline std::vector<std::vector<std::string>> ReadLogEntries(const std::string& path) {
  std::vector<std::vector<std::string>> entries;
  for (const std::string& line : SplitCrLfLines(ReadWholeFile(path))) {
    std::vector<std::string> fields;
    std::string_view rest(line);
    for (size_t p = 0;;) {
      size_t tab = rest.find('\t', p);
      std::string_view field = rest.substr(p, tab == std::string_view::npos ? std::string_view::npos : tab - p);
      // The log writes each value escaped, in double quotes when it has blanks.
      if (field.size() >= 2 && field.front() == '"' && field.back() == '"') field = field.substr(1, field.size() - 2);
      fields.push_back(UnescapeC(field));
      if (tab == std::string_view::npos) break;
      p = tab + 1;
    }
    entries.push_back(std::move(fields));
  }
  return entries;
}

// The file a capture of this test program writes: <temp>\<stem>_<process id>.log. The name is
// the same for every call with the stem; a capture deletes the file when it starts and ends.
inline std::string LogCapturePath(std::string_view stem) {
  char tmp[MAX_PATH];
  GetTempPathA(MAX_PATH, tmp);
  return std::string(tmp) + std::string(stem) + "_" + std::to_string(GetCurrentProcessId()) + ".log";
}

class LogCapture {
 public:
  // With classes given, only those are enabled during the capture; otherwise the thread keeps
  // what its command line enabled.
  explicit LogCapture(std::string path, std::string_view classes = {}) : path_(std::move(path)) {
    DebugClassEnabled("ERR");  // reads the command line once, before the settings are replaced
    TDebugInfo* info = GetDebugInfo();
    saved_ = *info;
    if (!classes.empty()) info->EnabledClasses = std::string(classes);
    info->OutputFlags = doNoConsole | doNoWaitMarker;
    info->StyleFlags = dsNoStamp | dsNoElapsed;
    info->LogFileName = path_;
    DeleteFileA(path_.c_str());
  }
  ~LogCapture() {
    *GetDebugInfo() = saved_;
    DeleteFileA(path_.c_str());
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  const std::string& Path() const { return path_; }
  std::string Text() const { return ReadWholeFile(path_); }
  std::vector<std::string> Lines() const { return SplitCrLfLines(Text()); }
  std::vector<std::vector<std::string>> Entries() const { return ReadLogEntries(path_); }

 private:
  std::string path_;
  TDebugInfo saved_;
};

}  // namespace winutil::test
