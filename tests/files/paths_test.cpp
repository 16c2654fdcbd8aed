#include "files/paths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace winutil;

namespace {

TEST(PathStrings, BackslashesAndParts) {
  // excl drops one trailing backslash but leaves a lone or a doubled one, and exclNotRoot also
  // keeps that of a drive root: "C:\\" becomes "C:" in the first and stays "C:\\" in the second.
  // In every row dir followed by name gives the path back.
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
  // Only a dot in the last component starts an extension: the one in "old.dir" is left alone and
  // ".txt" is appended, while "a.b.c" loses just ".c".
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
  // The callback follows the Win32 convention: when the buffer is too small it returns the size
  // needed with the NUL, otherwise the length without it. The first offer of 365 is answered with
  // 400 + 1, so the second is 401.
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

  // Zero and negative answers count as failure and give an empty string, without the backslash
  // that a real answer gets.
  EXPECT_EQ(QueryWithGrowingBuffer([](char*, uint32_t) { return int32_t(0); }), "");
  EXPECT_EQ(QueryWithGrowingBuffer([](char*, uint32_t) { return int32_t(-1); }), "");
  // This callback asks for 10 more than it is offered, 375 for 365 and so on, so the helper has to
  // stop asking at some point.
  EXPECT_EQ(QueryWithGrowingBuffer([](char*, uint32_t c) { return int32_t(c + 10); }), "")
      << "an answer that never fits gives nothing";
}

}  // namespace
