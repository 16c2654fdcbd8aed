#include "files/paths.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(PathStrings, BackslashesAndParts) {
  struct Case { std::string path, incl, excl, exclNotRoot, dir, name, ext, drive; } cases[] = {
      {"", "", "", "", "", "", "", ""},
      {"C:", "C:\\", "C:", "C:", "C:", "", "", "C:"},
      {"C:\\", "C:\\", "C:", "C:\\", "C:\\", "", "", "C:"},
      {"C:\\dir\\", "C:\\dir\\", "C:\\dir", "C:\\dir", "C:\\dir\\", "", "", "C:"},
      {"\\", "\\", "\\", "\\", "\\", "", "", ""},
      {"C:\\a\\\\", "C:\\a\\\\", "C:\\a\\\\", "C:\\a\\\\", "C:\\a\\\\", "", "", "C:"},
      {"C:file.txt", "C:file.txt\\", "C:file.txt", "C:file.txt", "C:", "file.txt", ".txt", "C:"},
      {"archive.tar.gz", "archive.tar.gz\\", "archive.tar.gz", "archive.tar.gz", "", "archive.tar.gz", ".gz", ""},
      {"C:\\dir.d\\file", "C:\\dir.d\\file\\", "C:\\dir.d\\file", "C:\\dir.d\\file", "C:\\dir.d\\", "file", "", "C:"},
      {"\\\\srv\\share\\x", "\\\\srv\\share\\x\\", "\\\\srv\\share\\x", "\\\\srv\\share\\x", "\\\\srv\\share\\", "x", "", "\\\\srv\\share"},
      {"\\\\srv\\share", "\\\\srv\\share\\", "\\\\srv\\share", "\\\\srv\\share", "\\\\srv\\", "share", "", "\\\\srv\\share"},
      {"\\\\srv", "\\\\srv\\", "\\\\srv", "\\\\srv", "\\\\", "srv", "", "\\\\srv"},
      {"relative\\x", "relative\\x\\", "relative\\x", "relative\\x", "relative\\", "x", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IncludeBackslash(c.path), c.incl) << c.path;
    EXPECT_EQ(ExcludeBackslash(c.path), c.excl) << c.path;
    EXPECT_EQ(ExcludeBackslashNotRoot(c.path), c.exclNotRoot) << c.path;
    EXPECT_EQ(ExtractPath(c.path), c.dir) << c.path;
    EXPECT_EQ(ExtractName(c.path), c.name) << c.path;
    EXPECT_EQ(ExtractExt(c.path), c.ext) << c.path;
    EXPECT_EQ(ExtractDrive(c.path), c.drive) << c.path;
  }
}

TEST(PathStrings, ReplaceExt) {
  struct Case { std::string path, ext, result; } cases[] = {
      {"C:\\old.dir\\name", ".txt", "C:\\old.dir\\name.txt"},
      {"a.b.c", "", "a.b"},
      {"a.exe", ".dll", "a.dll"},
      {"C:name", ".x", "C:name.x"},
      {"", ".x", ".x"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReplaceExt(c.path, c.ext), c.result) << c.path;
}

TEST(QueryWithGrowingBuffer, AsksAgainWithTheSizeNeeded) {
  const std::string longPath(400, 'd');
  std::vector<uint32_t> capacities;
  std::string r = QueryWithGrowingBuffer([&](char* buf, uint32_t capacity) -> int32_t {
    capacities.push_back(capacity);
    if (capacity < longPath.size() + 1) return int32_t(longPath.size() + 1);
    std::memcpy(buf, longPath.c_str(), longPath.size() + 1);
    return int32_t(longPath.size());
  });
  EXPECT_EQ(capacities, (std::vector<uint32_t>{365, 401}));
  EXPECT_EQ(r, longPath + "\\");

  // A 365-character answer needs 366 with its NUL: that too is asked again, not cut.
  const std::string edge(365, 'e');
  r = QueryWithGrowingBuffer([&](char* buf, uint32_t capacity) -> int32_t {
    if (capacity < edge.size() + 1) return int32_t(edge.size() + 1);
    std::memcpy(buf, edge.c_str(), edge.size() + 1);
    return int32_t(edge.size());
  });
  EXPECT_EQ(r, edge + "\\");

  EXPECT_EQ(QueryWithGrowingBuffer([](char*, uint32_t) { return int32_t(0); }), "");
  EXPECT_EQ(QueryWithGrowingBuffer([](char*, uint32_t) { return int32_t(-1); }), "");
  EXPECT_EQ(QueryWithGrowingBuffer([](char*, uint32_t c) { return int32_t(c + 10); }), "")
      << "an answer that never fits gives nothing";
}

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
