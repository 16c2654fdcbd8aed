// Test helper: a program started beside the test program (TestBinDir) and what it prints.
#pragma once
#include <windows.h>

#include <string>

#include "tests/common/testfiles.h"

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

// Runs `application` with exactly `commandLine` (CreateProcessA) and collects its output.
inline ChildResult RunChild(const std::string& application, const std::string& commandLine,
                            const char* currentDir = nullptr) {
  ChildResult r;
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &sa, 0)) return r;
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = writeEnd;
  si.hStdError = writeEnd;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION pi{};
  std::string line = commandLine;
  r.started = CreateProcessA(application.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                             currentDir, &si, &pi) != 0;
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
