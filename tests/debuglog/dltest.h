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

// A program started in the background, its standard output and error going to a file; its
// standard input is `input` when given (an inheritable handle), else the test's own.
class Background {
 public:
  Background(const std::string& exe, const std::string& params, HANDLE input = nullptr) {
    out_ = MakeUniqueFileName(GetTmpDir(), "dlout", ".txt", 6);
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    file_ = CreateFileA(out_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, CREATE_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = file_;
    si.hStdError = file_;
    si.hStdInput = input ? input : GetStdHandle(STD_INPUT_HANDLE);
    const std::string app = TestBinDir() + exe + ".exe";
    std::string line = "\"" + app + "\" " + params;
    started_ = CreateProcessA(app.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi_) != 0;
  }
  ~Background() {
    if (started_) {
      if (WaitForSingleObject(pi_.hProcess, 0) != WAIT_OBJECT_0) TerminateProcess(pi_.hProcess, 99);
      CloseHandle(pi_.hProcess);
      CloseHandle(pi_.hThread);
    }
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    DeleteFileA(out_.c_str());
  }
  bool started() const { return started_; }
  // Waits for the end; a program still running after the limit is ended and reported as
  // unfinished.
  bool Wait(DWORD ms, DWORD* exitCode = nullptr) {
    if (!started_ || WaitForSingleObject(pi_.hProcess, ms) != WAIT_OBJECT_0) {
      if (started_) TerminateProcess(pi_.hProcess, 99);
      return false;
    }
    if (exitCode) GetExitCodeProcess(pi_.hProcess, exitCode);
    return true;
  }
  bool Running() const { return started_ && WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT; }
  // Ends the program as a kill does: no code of its own runs.
  bool Kill() { return started_ && TerminateProcess(pi_.hProcess, 99) && WaitForSingleObject(pi_.hProcess, 10000) == WAIT_OBJECT_0; }
  std::string Output() const { return LoadText(out_, false); }

 private:
  std::string out_;
  HANDLE file_ = INVALID_HANDLE_VALUE;
  PROCESS_INFORMATION pi_{};
  bool started_ = false;
};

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
