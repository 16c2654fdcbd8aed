// Test helper: a program started beside the test program (TestBinDir) and what it prints.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/owners.h"
#include "files/fileops.h"

#include "tests/common/testfiles.h"

namespace winutil::test {

// Starts Wine's desktop process, with its standard handles going nowhere. The first process
// that needs the window desktop starts it, and the desktop process keeps that process's output
// handles for the rest of the session: a parent reading a child's output to its end would wait
// for ever. A program whose children make windows calls this before it starts them.
inline void StartDesktopDetached() {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  const UniqueHandle nul(CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                                     OPEN_EXISTING, 0, nullptr));
  const DWORD ids[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  HANDLE saved[3];
  for (int i = 0; i < 3; ++i) {
    saved[i] = GetStdHandle(ids[i]);
    SetStdHandle(ids[i], nul.get());
  }
  GetDesktopWindow();
  for (int i = 0; i < 3; ++i) SetStdHandle(ids[i], saved[i]);
}

struct ChildResult {
  bool started = false;
  bool finished = false;  // ended by itself within the time-out
  DWORD exitCode = 0;
  std::string output;  // standard output, and standard error unless it was asked for apart
  std::string error;   // standard error, when asked for apart
};

// How long a child may run before it is ended and the test fails: far beyond what any child of
// these tests needs, and well within the time a test program is given.
inline constexpr DWORD kChildTimeoutMs = 90000;

struct ChildOptions {
  const char* currentDir = nullptr;   // the child's current directory; the caller's when null
  DWORD timeoutMs = kChildTimeoutMs;  // after this the child is ended and the test fails
  bool separateError = false;         // standard error into a file of its own, read into `error`
  HANDLE input = nullptr;             // its standard input (inheritable); the caller's when null
};

// Starts `application` with exactly `commandLine`, its standard output going to `out` and its
// standard error to `err` (to `out` when null); its standard input is `input` when given (an
// inheritable handle), else the caller's own.
inline bool StartChild(const std::string& application, std::string commandLine, HANDLE out,
                       PROCESS_INFORMATION& pi, const char* currentDir = nullptr, HANDLE input = nullptr,
                       HANDLE err = nullptr) {
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = out;
  si.hStdError = err ? err : out;
  si.hStdInput = input ? input : GetStdHandle(STD_INPUT_HANDLE);
  return CreateProcessA(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, currentDir,
                        &si, &pi) != 0;
}

// Appends what the pipe holds now, without waiting for more; tells whether there was anything.
inline bool ReadWhatIsThere(HANDLE pipe, std::string& to) {
  const size_t before = to.size();
  DWORD available = 0;
  while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
    char buf[4096];
    DWORD got = 0;
    if (!ReadFile(pipe, buf, available < sizeof buf ? available : DWORD{sizeof buf}, &got, nullptr) || got == 0)
      break;
    to.append(buf, got);
  }
  return to.size() > before;
}

// Runs `application` with exactly `commandLine` (CreateProcessA) and collects its output. The
// output is read while the child runs, so a full pipe never stops it, and only until the child
// has ended: a process it started may keep the pipe open for longer (Wine's desktop process
// does, see StartDesktopDetached). A child still running after the time-out is ended, and the
// test fails naming it.
inline ChildResult RunChild(const std::string& application, const std::string& commandLine,
                            const ChildOptions& options = {}) {
  ChildResult r;
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  UniqueHandle readEnd, writeEnd, errFile;
  if (!CreatePipe(readEnd.put(), writeEnd.put(), &sa, 1 << 16)) {
    ADD_FAILURE() << "no pipe for " << commandLine << ": error " << GetLastError();
    return r;
  }
  SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0);
  std::string errName;
  if (options.separateError) {
    errName = MakeUniqueFileName(GetTmpDir(), "stderr", ".txt", 6);
    errFile.reset(CreateFileA(errName.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!errFile) {
      ADD_FAILURE() << "no file for the standard error of " << commandLine << ": error " << GetLastError();
      return r;
    }
  }
  PROCESS_INFORMATION pi{};
  r.started = StartChild(application, commandLine, writeEnd.get(), pi, options.currentDir, options.input,
                         errFile.get());
  // A child that cannot start fails the test with the reason, which a bare "started" would lose.
  if (!r.started) ADD_FAILURE() << "could not start " << commandLine << ": error " << GetLastError();
  writeEnd.reset();
  errFile.reset();
  if (r.started) {
    const UniqueHandle process(pi.hProcess), thread(pi.hThread);
    const DWORD start = GetTickCount();
    for (;;) {
      // A child that writes much is read at its own pace; a quiet one is waited for in steps.
      const bool read = ReadWhatIsThere(readEnd.get(), r.output);
      if (WaitForSingleObject(process.get(), read ? 0 : 10) == WAIT_OBJECT_0) {
        r.finished = true;
        break;
      }
      if (GetTickCount() - start >= options.timeoutMs) {
        TerminateProcess(process.get(), 99);
        WaitForSingleObject(process.get(), 10000);
        ADD_FAILURE() << commandLine << ": still running after " << options.timeoutMs << " ms, ended";
        break;
      }
    }
    ReadWhatIsThere(readEnd.get(), r.output);
    GetExitCodeProcess(process.get(), &r.exitCode);
  }
  if (options.separateError) {
    r.error = LoadText(errName, false);
    EraseFile(errName);
  }
  return r;
}

// A program started in the background, its standard output and error going to a file; its
// standard input is `input` when given (an inheritable handle), else the test's own.
class Background {
 public:
  Background(const std::string& exe, const std::string& params, HANDLE input = nullptr) {
    out_ = MakeUniqueFileName(GetTmpDir(), "dlout", ".txt", 6);
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    file_.reset(CreateFileA(out_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    const std::string app = TestBinDir() + exe + ".exe";
    PROCESS_INFORMATION pi{};
    started_ = StartChild(app, "\"" + app + "\" " + params, file_.get(), pi, nullptr, input);
    if (started_) {
      process_.reset(pi.hProcess);
      thread_.reset(pi.hThread);
      pid_ = pi.dwProcessId;
    }
  }
  ~Background() {
    if (started_ && WaitForSingleObject(process_.get(), 0) != WAIT_OBJECT_0) TerminateProcess(process_.get(), 99);
    process_.reset();
    thread_.reset();
    file_.reset();
    DeleteFileA(out_.c_str());
  }
  bool started() const { return started_; }
  // Waits for the end; a program still running after the limit is ended and reported as
  // unfinished.
  bool Wait(DWORD ms, DWORD* exitCode = nullptr) {
    if (!started_ || WaitForSingleObject(process_.get(), ms) != WAIT_OBJECT_0) {
      if (started_) TerminateProcess(process_.get(), 99);
      return false;
    }
    if (exitCode) GetExitCodeProcess(process_.get(), exitCode);
    return true;
  }
  bool Running() const { return started_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT; }
  DWORD pid() const { return pid_; }
  HANDLE process() const { return process_.get(); }
  // Ends the program as a kill does: no code of its own runs.
  bool Kill() {
    return started_ && TerminateProcess(process_.get(), 99) &&
           WaitForSingleObject(process_.get(), 10000) == WAIT_OBJECT_0;
  }
  std::string Output() const { return LoadText(out_, false); }

 private:
  std::string out_;
  UniqueHandle file_, process_, thread_;
  DWORD pid_ = 0;
  bool started_ = false;
};

// Several copies of a program that must work at the same moment: each is started with PK_GATE
// naming an event and waits there (tests/common/startgate.h) until all of them run; then they
// are let go together. Answers the exit codes, or why a copy failed.
// `meanwhile`, when given, runs once they have been let go, with the copies.
inline std::string RunTogether(const std::string& exe, const std::vector<std::string>& params, DWORD ms,
                               const std::function<void(std::vector<std::unique_ptr<Background>>&)>& meanwhile = {}) {
  const std::string gateName = "pk-start-gate-" + std::to_string(GetCurrentProcessId());
  const UniqueHandle gate(CreateEventA(nullptr, TRUE, FALSE, gateName.c_str()));
  SetEnvironmentVariableA("PK_GATE", gateName.c_str());
  std::vector<std::unique_ptr<Background>> children;
  for (const std::string& p : params) children.push_back(std::make_unique<Background>(exe, p));
  SetEnvironmentVariableA("PK_GATE", nullptr);
  Sleep(200);  // every copy reaches the gate
  SetEvent(gate.get());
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
  return failures;
}

}  // namespace winutil::test
