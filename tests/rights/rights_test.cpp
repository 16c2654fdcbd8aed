// Behaviour that depends on access rights. Wine lets root write a read-only file, so this
// program runs as an unprivileged user in a prefix of its own (scripts/rights-run.sh), one
// prefix for each group of cases.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/owners.h"
#include "files/fileops.h"
#include "files/paths.h"
#include "tests/common/expectraises.h"
#include "tests/common/testfiles.h"
#include "files/fileops_test.h"
#include "cmdproc/portakit_test.h"

using namespace winutil;
using namespace winutil::test;

namespace {

// Stops the program when the system lets this user write a read-only file: every case here
// would then pass or fail for the wrong reason.
class RightsEnforced : public ::testing::Environment {
 public:
  void SetUp() override {
    const std::string probe = GetSysTempDirPath() + "rights_probe_" + std::to_string(GetCurrentProcessId());
    SaveText(probe, "x");
    SetFileAttributesA(probe.c_str(), FILE_ATTRIBUTE_READONLY);
    UniqueHandle f(CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    const DWORD error = GetLastError();
    const bool written = f.valid();
    f.reset();
    SetFileAttributesA(probe.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(probe.c_str());
    ASSERT_FALSE(written) << "a read-only file can be written here: run this program as an "
                             "unprivileged user (scripts/rights-run.sh)";
    ASSERT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  }
};
const auto* const kRightsEnforced = ::testing::AddGlobalTestEnvironment(new RightsEnforced);
const auto* const kDesktopFirst = ::testing::AddGlobalTestEnvironment(new DesktopFirst);

constexpr const char* kOriginal = "original content\r\n";

class ReadOnlyFile : public FileOps {
 protected:
  void SetUp() override {
    FileOps::SetUp();
    file_ = dir_ + "ro.txt";
    SaveText(file_, kOriginal);
    ASSERT_EQ(SetFileAttrs(file_, FILE_ATTRIBUTE_READONLY), 0u);
  }
  bool IsReadOnly(const std::string& path) const {
    const uint32_t attrs = GetFileAttrs(path);
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY);
  }
  std::string file_;
};

using ReadOnlyWrites = ReadOnlyFile;
using ReadOnlyErase = ReadOnlyFile;

TEST_F(ReadOnlyWrites, RaiseTheErrorAndLeaveTheContent) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> write;
  } cases[] = {
      {"SaveText", [](const std::string& f) { SaveText(f, "replaced"); }},
      {"AppendText", [](const std::string& f) { AppendText(f, "appended"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto e = ExpectRaises<EInOutError>([&] { c.write(file_); }, c.name);
    EXPECT_EQ(e.ErrorCode(), static_cast<uint32_t>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(ReadWholeFile(file_), kOriginal);
    EXPECT_TRUE(IsReadOnly(file_));
  }
}

TEST_F(ReadOnlyErase, EraseFileClearsTheAttributeAndRestoresItWhenTheFileStays) {
  UniqueHandle open(CreateFileA(file_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(open);
  EXPECT_FALSE(EraseFile(file_)) << "the file is open without delete sharing";
  EXPECT_TRUE(IsReadOnly(file_));
  EXPECT_EQ(ReadWholeFile(file_), kOriginal);
  open.reset();

  EXPECT_TRUE(EraseFile(file_));
  EXPECT_FALSE(PathExists(file_));
}

TEST_F(ReadOnlyErase, ForceDirsErasesAReadOnlyFileInTheWayOnlyWhenAsked) {
  const std::string target = file_ + "\\sub";
  EXPECT_FALSE(ForceDirs(target, false));
  EXPECT_TRUE(IsFile(file_));
  EXPECT_EQ(ReadWholeFile(file_), kOriginal);

  EXPECT_TRUE(ForceDirs(target, true));
  EXPECT_TRUE(IsDir(file_));
  EXPECT_TRUE(IsDir(target));
}

// UPDATEINF on a read-only INF file whose version entry differs: the failure line of the refused
// write, in the process's language with the system's code, and the file as it was.
class ReadOnlyUpdateInf : public ScratchDir {};

TEST_F(ReadOnlyUpdateInf, WritesTheFailureLineAndChangesNothing) {
  const std::string lib = Copy("pkocx.dll", "ro.dll");
  const std::string inf = dir_ + "ro.inf";
  const std::string content = "[ro.dll]\r\nFileVersion=1,0,0,0\r\n";
  WriteFileBytes(inf, content);
  ASSERT_TRUE(SetFileAttributesA(inf.c_str(), FILE_ATTRIBUTE_READONLY));
  struct Case {
    const char* options;
    std::string start;  // the line break and the message "Error" (OEM code page)
  } cases[] = {
      {"", "\r\n\x8E\xE8\xA8\xA1\xAA\xA0: "},
      {" /LangIdValue=en", "\r\nError: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    const ChildResult r = Portakit("UPDATEINF \"" + lib + "\"" + c.options);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exitCode, 0u);
    EXPECT_TRUE(IsExceptionLine(r.output, "(00000005h, WritePrivateProfileStringA)")) << r.output;
    EXPECT_EQ(r.output.compare(0, c.start.size(), c.start), 0) << r.output;
    EXPECT_EQ(ReadWholeFile(inf), content);
    EXPECT_EQ(GetFileAttributesA(inf.c_str()) & FILE_ATTRIBUTE_READONLY, static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  }
}

}  // namespace
