#include "files/paths.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/owners.h"

using namespace winutil;

namespace {

TEST(DirectoryLookups, AgreeWithTheSystem) {
  char buf[MAX_PATH];
  // The call fills buf while the arguments are evaluated, before the string copies it, and its
  // result is the length without the NUL.
  std::string windows(buf, GetWindowsDirectoryA(buf, MAX_PATH));
  EXPECT_EQ(GetWindowsDirPath(), windows + "\\");
  std::string system(buf, GetSystemDirectoryA(buf, MAX_PATH));
  EXPECT_EQ(GetSystemDirPath(), system + "\\");
  std::string exe(buf, GetModuleFileNameA(nullptr, buf, MAX_PATH));
  EXPECT_EQ(GetExeDirPath(), exe.substr(0, exe.rfind('\\') + 1));
  EXPECT_EQ(GetOwnFileName(), exe) << "code linked into an executable names the executable";
  // This ties the test to the file name of its executable, without the extension.
  EXPECT_EQ(GetOwnBaseName(), "test_files");
  EXPECT_EQ(GetCurrentDirPath().back(), '\\');
}

// A DLL whose path is longer than the 1024 characters asked for: the cut name is its answer,
// not the executable's name.
TEST(DirectoryLookups, OwnFileNameOfALongDllPathIsCut) {
  char buf[MAX_PATH];
  const std::string exe(buf, GetModuleFileNameA(nullptr, buf, MAX_PATH));
  const std::string bin = exe.substr(0, exe.rfind('\\') + 1);
  std::string dir = GetSysTempDirPath() + "ownname_" + std::to_string(GetCurrentProcessId());
  std::vector<std::string> made;
  // The ANSI calls stop at MAX_PATH; the wide ones take the long path (all ASCII here).
  auto wide = [](const std::string& s) { return std::wstring(s.begin(), s.end()); };
  for (int i = 0; i <= 6; ++i) {
    if (i > 0) dir += "\\" + std::string(200, static_cast<char>('a' + i));
    ASSERT_TRUE(CreateDirectoryW(wide("\\\\?\\" + dir).c_str(), nullptr)) << GetLastError();
    made.push_back(dir);
  }
  const std::string dll = dir + "\\ownname.dll";
  ASSERT_GE(dll.size(), 1200u);
  ASSERT_TRUE(CopyFileW(wide(bin + "ownname.dll").c_str(), wide("\\\\?\\" + dll).c_str(), FALSE)) << GetLastError();
  if (const UniqueModule module(LoadLibraryW(wide(dll).c_str())); module) {
    using Fn = int (*)(char*, int);
    auto ownFileName = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module.get(), "OwnFileName")));
    ASSERT_NE(ownFileName, nullptr);
    std::string name(2048, '\0');
    name.resize(static_cast<size_t>(ownFileName(name.data(), static_cast<int>(name.size()))));
    EXPECT_EQ(name, dll.substr(0, 1024));
  } else {
    ADD_FAILURE() << "LoadLibrary: " << GetLastError();
  }
  DeleteFileW(wide("\\\\?\\" + dll).c_str());
  for (auto it = made.rbegin(); it != made.rend(); ++it) RemoveDirectoryW(wide("\\\\?\\" + *it).c_str());
}

TEST(DirectoryLookups, LongTempPathIsAskedAgain) {
  char old[1024];
  DWORD n = GetEnvironmentVariableA("TMP", old, sizeof old);
  // 3 + 200 + 1 + 200 = 404 characters, more than the 365 offered first. The directory is never
  // created, as GetTempPathA does not check that it exists.
  std::string longDir = "C:\\" + std::string(200, 'a') + "\\" + std::string(200, 'b');
  SetEnvironmentVariableA("TMP", longDir.c_str());
  std::string got = GetSysTempDirPath();
  char big[2048];
  DWORD raw = GetTempPathA(sizeof big, big);
  // Restored before the skip and the check, so neither way out leaves the long path in TMP.
  SetEnvironmentVariableA("TMP", n ? old : nullptr);
  if (raw <= 365) GTEST_SKIP() << "this system does not give temporary paths above 365 characters";
  EXPECT_EQ(got, std::string(big, raw));
}

TEST(ShortNames, AliasesOfExistingComponents) {
  std::string base = GetSysTempDirPath() + "Short Name Test Dir";
  CreateDirectoryA(base.c_str(), nullptr);
  std::string file = base + "\\a long file name.text";
  UniqueHandle(CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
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
