// A program whose temporary path cannot be read: with TMP longer than a path may be,
// GetTempPathA fails. The debug log then goes to the library's temporary directory, the next
// writable candidate (the Windows directory of the test prefix), and the object trace, which
// asks GetTempPathA itself, to C:\ with its marker there.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "diagnostics/debuglog/dltest.h"

using namespace winutil;
using namespace winutil::test;

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

TEST(TemporaryDirectoryFallback, OverlongTmpSendsLogAndTraceUnderC) {
  const std::string windows = GetWindowsDirPath();
  ASSERT_TRUE(IsDirWritable(windows)) << "the prefix's Windows directory must be writable for this case";
  const std::string overlong = "C:\\" + std::string(300, 't');
  const std::string log = MonthlyLogName("dlchild", windows);
  const std::string trace = MonthlyLogName("dlchild", "C:\\");
  const std::string marker = "C:\\dlchild.$s$";
  const std::string usualLog = MonthlyLogName("dlchild");
  for (const std::string* f : {&log, &trace, &usualLog}) EraseFile(*f);
  SaveText(marker, "");

  const ChildResult r = RunDebugChild("dlchild", "trace", "/DebuggingClasses=ERR", {{"TMP", overlong}});
  const std::string logText = ReadFileOrEmpty(log), traceText = ReadFileOrEmpty(trace);
  for (const std::string* f : {&log, &trace, &marker}) EraseFile(*f);
  ASSERT_TRUE(r.started);
  EXPECT_THAT(r.output, HasSubstr("caught EWinAPIError\n"));
  EXPECT_THAT(logText, HasSubstr("\tERR\tWinAPIErrorCreate\tEWinAPIError\t")) << "the debug log entry";
  EXPECT_THAT(logText, Not(HasSubstr("\tSYS\t")));
  EXPECT_THAT(traceText, HasSubstr("\tSYS\tOBJCINIT\tKDIFEXCP\t")) << "the trace records";
  EXPECT_THAT(traceText, HasSubstr("\tSYS\tAPPLFREE\tKGLBINFN\t")) << "the unload summary";
  EXPECT_FALSE(IsFile(usualLog)) << "nothing went to the usual temporary directory";
}

}  // namespace
