// The exception tree, the Windows-error factory, the descriptions and the system texts; the
// logged Windows calls and the trace records of exceptions, through child programs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "diagnostics/debuglog/dltest.h"
#include "base/owners.h"
#include "diagnostics/debugmsg.h"
#include "diagnostics/exceptions.h"
#include "diagnostics/language.h"
#include "text/quoting.h"

using namespace winutil;
using namespace winutil::test;

using ::testing::HasSubstr;

namespace {

// The system's own text, trimmed as the library promises: no trailing blanks or line break,
// no final period.
std::string RawSystemText(DWORD code) {
  UniqueLocalMem buf;
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code, 0x0400,
                                 reinterpret_cast<char*>(buf.put()), 0, nullptr);
  return buf ? std::string(static_cast<const char*>(buf.get()), n) : std::string();
}

TEST(SysErrorTextTest, TrimsTheSystemText) {
  std::string raw = RawSystemText(5);
  ASSERT_FALSE(raw.empty());
  std::string t = SysErrorText(5);
  ASSERT_FALSE(t.empty());
  EXPECT_NE(t.back(), '.');
  EXPECT_GT(static_cast<unsigned char>(t.back()), 32);
  EXPECT_EQ(raw.rfind(t, 0), 0u) << "a prefix of the system's text";
  EXPECT_LE(raw.size() - t.size(), 3u);  // only the period and the line break went
}

TEST(SysErrorTextTest, CodeWithoutTextAndLastError) {
  SetLastError(77);
  EXPECT_EQ(SysErrorText(0x2000ABCD), "");
  EXPECT_EQ(GetLastError(), 77u);
}

TEST(CreateWinAPIErrorTest, ComposesMessageSystemTextCodeAndApi) {
  auto e = CreateWinAPIError("Error loading 'x.dll' library", 126, "LoadLibrary");
  const std::string sys = SysErrorText(126);
  ASSERT_FALSE(sys.empty());
  EXPECT_EQ(e->Message(), "Error loading 'x.dll' library: " + sys + " (0000007Eh, LoadLibrary)");
  EXPECT_EQ(e->CallerMessage, "Error loading 'x.dll' library");
  EXPECT_EQ(e->ErrorCode, 126u);
  EXPECT_EQ(e->APIName, "LoadLibrary");
  EXPECT_EQ(e->SystemText, sys);
  EXPECT_STREQ(e->ClassName(), "EWinAPIError");
}

TEST(CreateWinAPIErrorTest, EmptyMessageNoFormatAndClass) {
  auto empty = CreateWinAPIError("", 0, "");
  EXPECT_EQ(empty->Message(), SErrUnknownWinAPI());
  EXPECT_EQ(empty->CallerMessage, "");
  EXPECT_EQ(empty->SystemText, "");
  auto plain = CreateWinAPIError("Just this", 5, "Api", true);
  EXPECT_EQ(plain->Message(), "Just this");
  EXPECT_EQ(plain->SystemText, SysErrorText(5));
  auto dll = CreateWinAPIError<EDLLLoadError>("m", 2, "LoadLibrary");
  EXPECT_STREQ(dll->ClassName(), "EDLLLoadError");
  EXPECT_EQ(dll->InstanceSize(), static_cast<int32_t>(sizeof(EDLLLoadError)));
  EXPECT_EQ(dll->SystemText, SysErrorText(2));
  auto num = CreateWinAPIError<ENumProcError>("m", 2, "Api");
  EXPECT_STREQ(num->ClassName(), "ENumProcError");
  EXPECT_EQ(num->ErrorCode, 2u);
}

TEST(RaiseTest, ThrowsItsOwnClassCaughtByBase) {
  SetLastError(ERROR_FILE_NOT_FOUND);
  try {
    RaiseLastWinAPIError<EProcessError>("Start failed", "CreateProcess");
    FAIL() << "nothing raised";
  } catch (const EWinAPIError& e) {
    EXPECT_STREQ(e.ClassName(), "EProcessError");
    EXPECT_NE(dynamic_cast<const EProcessError*>(&e), nullptr);
    EXPECT_EQ(e.ErrorCode, 2u);
    EXPECT_EQ(e.APIName, "CreateProcess");
  }
  try {
    CreateException<EWaitWndError>("waiting")->Raise();
    FAIL() << "nothing raised";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "waiting");
    EXPECT_NE(dynamic_cast<const EWaitWndError*>(&e), nullptr);
  }
}

TEST(ExceptionTextTest, ShortAndLong) {
  auto e = CreateException<ERegistryExceptionStd>("Key missing");
  EXPECT_EQ(ExceptionText(e.get(), true), "Key missing");
  EXPECT_EQ(ExceptionText(e.get(), false), SErrError() + " ERegistryExceptionStd: Key missing");
  const std::exception& asStd = *e;
  EXPECT_EQ(ExceptionText(&asStd, false), SErrError() + " ERegistryExceptionStd: Key missing");
  std::runtime_error other("boom");
  EXPECT_EQ(ExceptionText(&other, false), SErrError() + " std::runtime_error: boom");
  auto blank = CreateException<EWaitWndError>("");
  EXPECT_EQ(ExceptionText(blank.get(), true), SErrUnknown());
  EXPECT_EQ(ExceptionText(blank.get(), false), SErrError() + " EWaitWndError");
  EXPECT_EQ(ExceptionText(static_cast<const ExceptionDbg*>(nullptr), true), SErrUnknown());
  EXPECT_EQ(ExceptionTextOfObject(ABORTED_BY_USER::kClassName, true), SErrUnknown());
  EXPECT_EQ(ExceptionTextOfObject(ABORTED_BY_USER::kClassName, false), SErrError() + " ABORTED_BY_USER");
}

class ChildLogFile : public ::testing::Test {
 protected:
  void SetUp() override { EraseFile(logFile_); }
  void TearDown() override {
    EraseFile(logFile_);
    EraseFile(marker_);
  }
  std::vector<std::string> Lines() { return SplitLines(ReadFileOrEmpty(logFile_), "\r\n"); }
  const std::string logFile_ = MonthlyLogName("dlchild");
  const std::string marker_ = TmpDir() + "dlchild.$s$";
};

// Only the part after the time stamp and the elapsed part.
std::string Body(const std::string& line) { return line.size() > 36 ? line.substr(36) : line; }

TEST_F(ChildLogFile, WrappersKeepTheCallsLastError) {
  ChildResult r = RunDebugChild("dlchild", "wapi", "/DebuggingClasses=WAPI");
  ASSERT_TRUE(r.started);
  EXPECT_THAT(r.output, HasSubstr("load=0 code=126\n"));
  EXPECT_THAT(r.output, HasSubstr("zero=0\n"));
  EXPECT_THAT(r.output, HasSubstr("short=4\n"));
  std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(Body(lines[0]), "WAPI\tLoadLibrary\tno_such_library_here.dll");
  EXPECT_EQ(Body(lines[1]), "WAPI\tLoadLibrary-res\t0");
  EXPECT_EQ(Body(lines[2]), "WAPI\tGetLastError");
  EXPECT_EQ(Body(lines[3]), "WAPI\tGetLastError-res\t0000007Eh\t" + QuoteForLog(SysErrorText(126)));
  EXPECT_EQ(Body(lines[5]), "WAPI\tGetLastError-res\t00000000h");
  EXPECT_EQ(Body(lines[6]), "WAPI\tGetModuleFileName\t0\t4");
  // The truncated name as the call left it in the buffer.
  const std::string exe = TestBinDir() + "dlchild.exe";
  EXPECT_EQ(Body(lines[7]), "WAPI\tGetModuleFileName-res\t4\t" + QuoteForLog(exe.substr(0, 4)));
}

TEST_F(ChildLogFile, WrappersWriteNothingWhenWapiIsOff) {
  ChildResult r = RunDebugChild("dlchild", "wapi", "/DebuggingClasses=INFO");
  ASSERT_TRUE(r.started);
  EXPECT_THAT(r.output, HasSubstr("load=0 code=126\n"));
  EXPECT_TRUE(Lines().empty());
}

TEST_F(ChildLogFile, ExceptionsAndTheirThrownCopiesAreTraced) {
  SaveText(marker_, "");
  ChildResult r = RunDebugChild("dlchild", "trace", "/DebuggingClasses=ERR");
  ASSERT_TRUE(r.started);
  EXPECT_THAT(r.output, HasSubstr("caught EWinAPIError\n"));
  EXPECT_THAT(r.output, HasSubstr("caught ABORTED_BY_USER\n"));
  int init = 0, free = 0, abortInit = 0, abortFree = 0;
  bool created = false, summaryClean = false;
  const std::string size = IntToDecZeroPad(sizeof(EWinAPIError), 10);
  for (const std::string& l : Lines()) {
    if (l.find("\tOBJCINIT\tKDIFEXCP\t" + size) != std::string::npos && l.ends_with("\tEWinAPIError")) ++init;
    if (l.find("\tOBJCFREE\tKDIFEXCP\t" + size) != std::string::npos && l.ends_with("\tEWinAPIError")) ++free;
    if (l.find("\tOBJCINIT\tKGLBOBJC\t") != std::string::npos && l.ends_with("\tABORTED_BY_USER")) ++abortInit;
    if (l.find("\tOBJCFREE\tKGLBOBJC\t") != std::string::npos && l.ends_with("\tABORTED_BY_USER")) ++abortFree;
    if (Body(l).rfind("ERR\tWinAPIErrorCreate\tEWinAPIError\t\"Trace test\"\t5\tOpenThing\t", 0) == 0) created = true;
    if (l.find("APPLFREE\tKGLBINFN") != std::string::npos) summaryClean = l.find("MEMLEAK") == std::string::npos;
  }
  EXPECT_EQ(init, 2) << "the object and the copy the throw made";
  EXPECT_EQ(free, 2);
  EXPECT_GE(abortInit, 1);
  EXPECT_EQ(abortInit, abortFree);
  EXPECT_TRUE(created);
  EXPECT_TRUE(summaryClean);
}

}  // namespace
