// What the tests of portakit.exe share: starting it as a child process, its failure lines, and
// a scratch directory for the files its commands work on.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "base/owners.h"
#include "tests/common/childrun.h"
#include "tests/common/desktopfirst.h"
#include "tests/common/testfiles.h"

namespace winutil::test {

// The failure line: "Error" in Russian (OEM code page 866) by default, in English on request.
inline const std::string kErrorRu = "\r\n\x8E\xE8\xA8\xA1\xAA\xA0\r\n\r\n";
inline const std::string kErrorEn = "\r\nError\r\n\r\n";

inline ChildResult Portakit(const std::string& args, const char* dir = nullptr) {
  return RunChild(TestBinDir() + "portakit.exe", "portakit.exe " + args, {.currentDir = dir});
}

// portakit.exe with standard output and standard error apart: `output` and `error`.
inline ChildResult PortakitSplit(const std::string& args, const char* dir = nullptr) {
  return RunChild(TestBinDir() + "portakit.exe", "portakit.exe " + args, {.currentDir = dir, .separateError = true});
}

// The text of an exception line: the message between two line breaks and an empty line.
inline bool IsExceptionLine(const std::string& out, const std::string& mustContain) {
  return out.size() > 6 && out.compare(0, 2, "\r\n") == 0 && out.compare(out.size() - 4, 4, "\r\n\r\n") == 0 &&
         out.find("\r\n", 2) == out.size() - 4 && out.find(mustContain) != std::string::npos;
}

inline void WriteFileBytes(const std::string& path, const std::string& data) {
  const UniqueHandle f(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  ASSERT_TRUE(f) << path;
  DWORD written = 0;
  WriteFile(f.get(), data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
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
    const UniqueFindHandle h(FindFirstFileA((dir_ + "*").c_str(), &fd));
    if (h) {
      do {
        const std::string f = dir_ + fd.cFileName;
        SetFileAttributesA(f.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(f.c_str());
      } while (FindNextFileA(h.get(), &fd));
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
