// Test helper: a program started beside the test program (TestBinDir) and what it prints.
#pragma once
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "files/fileops.h"

#include "tests/common/testfiles.h"

namespace winutil::test {

// Starts Wine's desktop process, with its standard handles going nowhere. The first process
// that needs the window desktop starts it, and the desktop process keeps that process's output
// handles for the rest of the session: a parent reading a child's output to its end would wait
// for ever. A program whose children make windows calls this before it starts them.
inline void StartDesktopDetached() {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE nul = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                           OPEN_EXISTING, 0, nullptr);
  const DWORD ids[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  HANDLE saved[3];
  for (int i = 0; i < 3; ++i) {
    saved[i] = GetStdHandle(ids[i]);
    SetStdHandle(ids[i], nul);
  }
  GetDesktopWindow();
  for (int i = 0; i < 3; ++i) SetStdHandle(ids[i], saved[i]);
  CloseHandle(nul);
}

struct ChildResult {
  bool started = false;
  DWORD exitCode = 0;
  std::string output;  // stdout and stderr
};

// Starts `application` with exactly `commandLine`, its standard output and error going to `out`;
// its standard input is `input` when given (an inheritable handle), else the caller's own.
inline bool StartChild(const std::string& application, std::string commandLine, HANDLE out,
                       PROCESS_INFORMATION& pi, const char* currentDir = nullptr, HANDLE input = nullptr) {
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = out;
  si.hStdError = out;
  si.hStdInput = input ? input : GetStdHandle(STD_INPUT_HANDLE);
  return CreateProcessA(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, currentDir,
                        &si, &pi) != 0;
}

// Runs `application` with exactly `commandLine` (CreateProcessA) and collects its output.
inline ChildResult RunChild(const std::string& application, const std::string& commandLine,
                            const char* currentDir = nullptr) {
  ChildResult r;
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &sa, 0)) return r;
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  PROCESS_INFORMATION pi{};
  r.started = StartChild(application, commandLine, writeEnd, pi, currentDir);
  CloseHandle(writeEnd);
  if (r.started) {
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(readEnd, buf, sizeof buf, &got, nullptr) && got > 0) r.output.append(buf, got);
    WaitForSingleObject(pi.hProcess, INFINITE);
    GetExitCodeProcess(pi.hProcess, &r.exitCode);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
  }
  CloseHandle(readEnd);
  return r;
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
    const std::string app = TestBinDir() + exe + ".exe";
    started_ = StartChild(app, "\"" + app + "\" " + params, file_, pi_, nullptr, input);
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
  DWORD pid() const { return pi_.dwProcessId; }
  HANDLE process() const { return pi_.hProcess; }
  // Ends the program as a kill does: no code of its own runs.
  bool Kill() {
    return started_ && TerminateProcess(pi_.hProcess, 99) && WaitForSingleObject(pi_.hProcess, 10000) == WAIT_OBJECT_0;
  }
  std::string Output() const { return LoadText(out_, false); }

 private:
  std::string out_;
  HANDLE file_ = INVALID_HANDLE_VALUE;
  PROCESS_INFORMATION pi_{};
  bool started_ = false;
};

// Several copies of a program that must work at the same moment: each is started with PK_GATE
// naming an event and waits there (tests/common/startgate.h) until all of them run; then they
// are let go together. Answers the exit codes, or why a copy failed.
// `meanwhile`, when given, runs once they have been let go, with the copies.
inline std::string RunTogether(const std::string& exe, const std::vector<std::string>& params, DWORD ms,
                               const std::function<void(std::vector<std::unique_ptr<Background>>&)>& meanwhile = {}) {
  const std::string gateName = "pk-start-gate-" + std::to_string(GetCurrentProcessId());
  HANDLE gate = CreateEventA(nullptr, TRUE, FALSE, gateName.c_str());
  SetEnvironmentVariableA("PK_GATE", gateName.c_str());
  std::vector<std::unique_ptr<Background>> children;
  for (const std::string& p : params) children.push_back(std::make_unique<Background>(exe, p));
  SetEnvironmentVariableA("PK_GATE", nullptr);
  Sleep(200);  // every copy reaches the gate
  SetEvent(gate);
  if (meanwhile) meanwhile(children);
  std::string failures;
  for (size_t i = 0; i < children.size(); ++i) {
    DWORD code = 0;
    if (!children[i]->started())
      failures += "copy " + std::to_string(i) + " did not start\n";
    else if (!children[i]->Wait(ms, &code))
      failures += "copy " + std::to_string(i) + " did not finish\n";
    else if (code != 0)
      failures += "copy " + std::to_string(i) + " exit code " + std::to_string(code) + ": " + children[i]->Output() + "\n";
  }
  CloseHandle(gate);
  return failures;
}

}  // namespace winutil::test
