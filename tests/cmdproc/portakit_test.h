// What the tests of portakit.exe share: starting it as a child process, its failure lines, and
// a scratch directory for the files its commands work on.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/common/childrun.h"
#include "tests/common/desktopfirst.h"
#include "tests/common/testfiles.h"

namespace winutil::test {

// The failure line: "Error" in Russian (OEM code page 866) by default, in English on request.
inline const std::string kErrorRu = "\r\n\x8E\xE8\xA8\xA1\xAA\xA0\r\n\r\n";
inline const std::string kErrorEn = "\r\nError\r\n\r\n";

inline ChildResult Portakit(const std::string& args, const char* dir = nullptr) {
  return RunChild(TestBinDir() + "portakit.exe", "portakit.exe " + args, dir);
}

// What portakit wrote to each of its two output streams.
struct SplitResult {
  bool started = false;
  DWORD exitCode = 0;
  std::string out;  // standard output
  std::string err;  // standard error
};

// portakit.exe with standard output and standard error apart: the output through a pipe, the
// error into a file of its own.
inline SplitResult PortakitSplit(const std::string& args, const char* dir = nullptr) {
  SplitResult r;
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  char tmp[MAX_PATH];
  GetTempPathA(MAX_PATH, tmp);
  const std::string errFile = std::string(tmp) + "pk_stderr_" + std::to_string(GetCurrentProcessId()) + ".txt";
  HANDLE err = CreateFileA(errFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (err == INVALID_HANDLE_VALUE || !CreatePipe(&readEnd, &writeEnd, &sa, 0)) return r;
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = writeEnd;
  si.hStdError = err;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION pi{};
  std::string commandLine = "portakit.exe " + args;
  r.started = CreateProcessA((TestBinDir() + "portakit.exe").c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0,
                             nullptr, dir, &si, &pi) != 0;
  CloseHandle(writeEnd);
  CloseHandle(err);
  if (r.started) {
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(readEnd, buf, sizeof buf, &got, nullptr) && got > 0) r.out.append(buf, got);
    WaitForSingleObject(pi.hProcess, INFINITE);
    GetExitCodeProcess(pi.hProcess, &r.exitCode);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
  }
  CloseHandle(readEnd);
  r.err = ReadWholeFile(errFile);
  DeleteFileA(errFile.c_str());
  return r;
}

// The text of an exception line: the message between two line breaks and an empty line.
inline bool IsExceptionLine(const std::string& out, const std::string& mustContain) {
  return out.size() > 6 && out.compare(0, 2, "\r\n") == 0 && out.compare(out.size() - 4, 4, "\r\n\r\n") == 0 &&
         out.find("\r\n", 2) == out.size() - 4 && out.find(mustContain) != std::string::npos;
}

inline void WriteFileBytes(const std::string& path, const std::string& data) {
  HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE) << path;
  DWORD written = 0;
  WriteFile(f, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
  CloseHandle(f);
}

// A scratch directory with a blank in its name, emptied and removed afterwards; PK_PROBE_OUT
// points into it for the probe programs.
class ScratchDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmp[MAX_PATH];
    GetTempPathA(MAX_PATH, tmp);
    dir_ = std::string(tmp) + "pk scratch " + std::to_string(GetCurrentProcessId()) + "\\";
    CreateDirectoryA(dir_.c_str(), nullptr);
    probe_ = dir_ + "probe.txt";
    SetEnvironmentVariableA("PK_PROBE_OUT", probe_.c_str());
  }
  void TearDown() override {
    SetEnvironmentVariableA("PK_PROBE_OUT", nullptr);
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((dir_ + "*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
      do {
        const std::string f = dir_ + fd.cFileName;
        SetFileAttributesA(f.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(f.c_str());
      } while (FindNextFileA(h, &fd));
      FindClose(h);
    }
    RemoveDirectoryA(dir_.c_str());
  }
  std::string Copy(const std::string& binFile, const std::string& as) {
    const std::string to = dir_ + as;
    EXPECT_TRUE(CopyFileA((TestBinDir() + binFile).c_str(), to.c_str(), FALSE)) << binFile;
    return to;
  }
  std::string Probe() const { return ReadWholeFile(probe_); }

  std::string dir_;
  std::string probe_;
};

}  // namespace winutil::test
