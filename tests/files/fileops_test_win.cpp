#include "files/fileops.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <thread>

#include "base/owners.h"
#include "files/paths.h"
#include "files/fileops_test.h"
#include "tests/common/expectraises.h"

using namespace winutil;
using namespace winutil::test;

namespace {

TEST_F(FileOps, ExistenceTests) {
  SaveText(dir_ + "f.txt", "abc");
  CreateDirectoryA((dir_ + "sub").c_str(), nullptr);
  // The wildcard rows would match f.txt in a directory search, so their expected false shows that
  // a pattern does not count as an existing path. A bare "C:" counts as a directory, with or
  // without its backslash.
  struct Case { std::string path; bool isFile, isDir, exists; } cases[] = {
      {dir_ + "f.txt", true, false, true},   {dir_ + "sub", false, true, true},
      {dir_ + "sub\\", false, true, true},   {dir_ + "f*.txt", false, false, false},
      {dir_ + "f?txt", false, false, false}, {dir_ + "none", false, false, false},
      {"", false, false, false},             {"C:", false, true, true},
      {"C:\\", false, true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsFile(c.path), c.isFile) << c.path;
    EXPECT_EQ(IsDir(c.path), c.isDir) << c.path;
    EXPECT_EQ(PathExists(c.path), c.exists) << c.path;
  }
  // The pattern matches f.txt on disk and still has no time, while a directory has one just as a
  // file does.
  EXPECT_EQ(GetFileDosTime(dir_ + "f*.txt"), kNoDosTime);
  EXPECT_NE(GetFileDosTime(dir_ + "f.txt"), kNoDosTime);
  EXPECT_NE(GetFileDosTime(dir_ + "sub"), kNoDosTime);
  // A root is a letter and a colon with at most a backslash after them: "1:" fails on the digit,
  // "C" on the missing colon and "C:\\x" on the extra name.
  for (auto [p, root] : {std::pair{"C:", true}, {"c:\\", true}, {"C:\\x", false}, {"1:", false}, {"C", false}})
    EXPECT_EQ(IsDriveRoot(p), root) << p;
  EXPECT_NE(GetDriveLetters().find('C'), std::string::npos);
  EXPECT_NE(GetFixedDriveLetters().find('C'), std::string::npos);
}

TEST_F(FileOps, EraseFileClearsAttributesAndRestoresThemOnFailure) {
  std::string f = dir_ + "ro.txt";
  SaveText(f, "x");
  SetFileAttrs(f, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
  EXPECT_TRUE(EraseFile(f));
  EXPECT_FALSE(IsFile(f));

  SaveText(f, "x");
  SetFileAttrs(f, FILE_ATTRIBUTE_READONLY);
  UniqueHandle open(CreateFileA(f.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(open);
  EXPECT_FALSE(EraseFile(f)) << "the file is open without delete sharing";
  EXPECT_EQ(GetFileAttrs(f) & FILE_ATTRIBUTE_READONLY, uint32_t(FILE_ATTRIBUTE_READONLY));
  open.reset();
  EXPECT_TRUE(EraseFile(f));
  EXPECT_FALSE(EraseFile(f));
}

TEST_F(FileOps, ForceDirsCreatesEveryLevel) {
  std::string c = dir_ + "a\\b\\c";
  EXPECT_TRUE(ForceDirs(c, false));
  EXPECT_TRUE(IsDir(dir_ + "a") && IsDir(dir_ + "a\\b") && IsDir(c));
  EXPECT_TRUE(ForceDirs(c + "\\", false)) << "already there";
  EXPECT_FALSE(ForceDirs("", false));

  // A plain file stands where a directory level is needed. With false the call fails and leaves
  // the file alone; with true the file gives way to a directory and its content is lost.
  SaveText(dir_ + "x", "blocking");
  EXPECT_FALSE(ForceDirs(dir_ + "x\\y", false));
  EXPECT_TRUE(IsFile(dir_ + "x"));
  EXPECT_TRUE(ForceDirs(dir_ + "x\\y", true));
  EXPECT_TRUE(IsDir(dir_ + "x\\y"));
}

TEST_F(FileOps, WholeFiles) {
  std::string f = dir_ + "data.bin";
  AppendText(f, "ab");  // creates
  AppendText(f, std::string("c\0d", 3));
  EXPECT_EQ(LoadText(f, false), std::string("abc\0d", 5));
  SaveText(f, "xyz");
  EXPECT_EQ(LoadText(f, false), "xyz");

  char buf[16] = {};
  int32_t size = sizeof buf;
  LoadBuffer(f, buf, size, false);
  EXPECT_EQ(size, 3);
  size = 2;
  LoadBuffer(f, buf, size, false);
  EXPECT_EQ(size, 2);
  size = 0;
  LoadBuffer(dir_ + "missing", buf, size, false);
  EXPECT_EQ(size, 0);
  size = 4;
  LoadBuffer(dir_ + "missing", buf, size, false);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(LoadText(dir_ + "missing", false), "");
  EXPECT_EQ(LoadText("", false), "");

  const auto e =
      ExpectRaises<EInOutError>([&] { LoadText(dir_ + "missing", true); }, "a strict read of a missing file");
  EXPECT_EQ(e.ErrorCode(), uint32_t(ERROR_FILE_NOT_FOUND));
  EXPECT_THROW(SaveText(dir_ + "no\\such\\dir\\f", "x"), EInOutError);

  std::string text = "junk";
  EXPECT_TRUE(TakeText(f, text));
  EXPECT_EQ(text, "xyz");
  EXPECT_FALSE(IsFile(f));
  EXPECT_FALSE(TakeText(f, text));
  EXPECT_EQ(text, "");
}

// A file of the given size that takes no room on the disk: its end is set, nothing is written.
bool MakeSparseFile(const std::string& path, uint64_t size) {
  UniqueHandle f(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f) return false;
  LARGE_INTEGER end;
  end.QuadPart = static_cast<LONGLONG>(size);
  const bool ok = SetFilePointerEx(f.get(), end, nullptr, FILE_BEGIN) && SetEndOfFile(f.get());
  return f.Close() && ok;
}

// LoadText reads a file of at most 1073741823 bytes (just under 1 GB): a 32-bit process under
// Wine finds no free block of even 700 MB. A larger file is refused, naming the file, the
// Windows error and the limit, where it used to raise std::bad_alloc or std::length_error or,
// from 4 GB on, to be read as its first 0x7FFFFFFF bytes; one within the limit that memory
// cannot hold is refused with the error of no memory.
TEST_F(FileOps, AFileTooLargeForATextIsRefusedNotCut) {
  const std::string f = dir_ + "large.bin";
  ASSERT_EQ(kMaxLoadTextSize, 1073741823u);
  const std::string limit = " bytes, more than the 1073741823 read whole";
  struct Case {
    uint64_t size;
    DWORD code;
    std::string message;
  } cases[] = {
      {kMaxLoadTextSize + 1, ERROR_FILE_TOO_LARGE, "size " + f + ": error 223: 1073741824" + limit},
      {0x80000000ull, ERROR_FILE_TOO_LARGE, "size " + f + ": error 223: 2147483648" + limit},
      {0x100000000ull, ERROR_FILE_TOO_LARGE, "size " + f + ": error 223: 4294967296" + limit},
      {0x100000005ull, ERROR_FILE_TOO_LARGE, "size " + f + ": error 223: 4294967301" + limit},
      {kMaxLoadTextSize, ERROR_NOT_ENOUGH_MEMORY, "read " + f + ": error 8: no memory for 1073741823 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    ASSERT_TRUE(MakeSparseFile(f, c.size)) << GetLastError();
    for (const bool strict : {false, true}) {
      const auto e = ExpectRaises<EInOutError>([&] { LoadText(f, strict); }, strict ? "a strict read" : "a read");
      EXPECT_EQ(e.ErrorCode(), c.code);
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    std::string text = "kept";
    EXPECT_THROW(TakeText(f, text), EInOutError);
    EXPECT_TRUE(IsFile(f)) << "a file that cannot be read is not taken";
  }
}

TEST_F(FileOps, UniqueNamesWalkPastCollisionsWithCarry) {
  std::string name = MakeUniqueFileName(dir_, "MMD", ".EXE", 5);
  ASSERT_EQ(name.size(), dir_.size() + 3 + 5 + 4);
  EXPECT_EQ(name.substr(0, dir_.size() + 3), dir_ + "MMD");
  // The first character after the prefix that is not an upper-case hexadecimal digit must be the
  // dot, at 3 + 5 = 8 past the directory.
  EXPECT_EQ(name.find_first_not_of("0123456789ABCDEF", dir_.size() + 3), dir_.size() + 8);
  EXPECT_FALSE(PathExists(name));

  // Every one-digit name taken: the walk ends past F, one digit longer.
  for (const char* d = "0123456789ABCDEF"; *d; ++d) SaveText(dir_ + "P" + *d + ".t", "");
  EXPECT_EQ(MakeUniqueFileName(ExcludeBackslash(dir_), "P", ".t", 1), dir_ + "P10.t");
}

TEST_F(FileOps, WritableDirectories) {
  EXPECT_TRUE(IsDirWritable(dir_));
  EXPECT_FALSE(IsDirWritable(dir_ + "missing\\"));
  // A preferred directory that does not exist yet is made, in the letter case it was given.
  EXPECT_EQ(FindWritableDir(dir_ + "pref"), dir_ + "pref\\");
  EXPECT_TRUE(IsDir(dir_ + "pref"));
  EXPECT_EQ(FindWritableDir(dir_ + "Mixed Case\\p1"), dir_ + "Mixed Case\\p1\\");
  for (const char* made : {"pref", "Mixed Case", "Mixed Case\\p1"}) {
    WIN32_FIND_DATAA found;
    ASSERT_TRUE(UniqueFindHandle(FindFirstFileA((dir_ + made).c_str(), &found))) << made;
    const std::string name(made);
    EXPECT_EQ(found.cFileName, name.substr(name.rfind('\\') + 1)) << "the name on disk";
  }

  // The current directory and the program's directory serve only when nothing else works.
  char old[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, old);
  SetCurrentDirectoryA(dir_.c_str());
  std::string asCurrent = FindWritableDir(dir_);
  SetCurrentDirectoryA(old);
  EXPECT_EQ(asCurrent, GetSysTempDirPath());
  EXPECT_EQ(FindWritableDir(GetExeDirPath()), GetSysTempDirPath());
}

TEST_F(FileOps, TmpDirIsCachedPerThreadAndRevalidated) {
  char old[1024];
  DWORD n = GetEnvironmentVariableA("TMP", old, sizeof old);
  std::string first = dir_ + "t1\\", second = dir_ + "t2\\";
  CreateDirectoryA(first.c_str(), nullptr);
  CreateDirectoryA(second.c_str(), nullptr);
  // A new thread starts with no cached directory, whatever earlier tests did on the main one. A
  // failed ASSERT inside leaves only the lambda, so TMP is still restored below.
  std::thread([&] {
    SetEnvironmentVariableA("TMP", first.c_str());
    EXPECT_EQ(GetTmpDir(), first);
    SetEnvironmentVariableA("TMP", second.c_str());
    EXPECT_EQ(GetTmpDir(), first) << "cached while it exists";
    RemoveDirectoryA(first.c_str());
    EXPECT_EQ(GetTmpDir(), second) << "searched again once it vanished";
    ASSERT_NE(GetTmpDirInfo(), nullptr);
    EXPECT_TRUE(GetTmpDirInfo()->found);
  }).join();
  // n is 0 when TMP was not set, and the null pointer then deletes the variable again.
  SetEnvironmentVariableA("TMP", n ? old : nullptr);
}

}  // namespace
