#include "files/paths.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(DirectoryLookups, AgreeWithTheSystem) {
  char buf[MAX_PATH];
  std::string windows(buf, GetWindowsDirectoryA(buf, MAX_PATH));
  EXPECT_EQ(GetWindowsDirPath(), windows + "\\");
  std::string system(buf, GetSystemDirectoryA(buf, MAX_PATH));
  EXPECT_EQ(GetSystemDirPath(), system + "\\");
  std::string exe(buf, GetModuleFileNameA(nullptr, buf, MAX_PATH));
  EXPECT_EQ(GetExeDirPath(), exe.substr(0, exe.rfind('\\') + 1));
  EXPECT_EQ(GetOwnFileName(), exe) << "code linked into an executable names the executable";
  EXPECT_EQ(GetOwnBaseName(), "test_files");
  EXPECT_EQ(GetCurrentDirPath().back(), '\\');
}

TEST(DirectoryLookups, LongTempPathIsAskedAgain) {
  char old[1024];
  DWORD n = GetEnvironmentVariableA("TMP", old, sizeof old);
  std::string longDir = "C:\\" + std::string(200, 'a') + "\\" + std::string(200, 'b');
  SetEnvironmentVariableA("TMP", longDir.c_str());
  std::string got = GetSysTempDirPath();
  char big[2048];
  DWORD raw = GetTempPathA(sizeof big, big);
  SetEnvironmentVariableA("TMP", n ? old : nullptr);
  if (raw <= 365) GTEST_SKIP() << "this system does not give temporary paths above 365 characters";
  EXPECT_EQ(got, std::string(big, raw));
}

TEST(ShortNames, AliasesOfExistingComponents) {
  std::string base = GetSysTempDirPath() + "Short Name Test Dir";
  CreateDirectoryA(base.c_str(), nullptr);
  std::string file = base + "\\a long file name.text";
  CloseHandle(CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  char expected[MAX_PATH];
  DWORD n = GetShortPathNameA(file.c_str(), expected, MAX_PATH);
  ASSERT_GT(n, 0u);
  std::string shortPath(expected, n);
  EXPECT_EQ(GetShortName(file), shortPath.substr(shortPath.rfind('\\') + 1));
  EXPECT_EQ(GetShortPath(file), shortPath);
  // A component that cannot be found keeps its written name; a trailing backslash gives an
  // empty last component.
  EXPECT_EQ(GetShortName(base + "\\missing file.x"), "missing file.x");
  EXPECT_EQ(GetShortPath(base + "\\no such dir\\x"), shortPath.substr(0, shortPath.rfind('\\')) + "\\no such dir\\x");
  EXPECT_EQ(GetShortName(base + "\\"), "");
  DeleteFileA(file.c_str());
  RemoveDirectoryA(base.c_str());
}

}  // namespace
