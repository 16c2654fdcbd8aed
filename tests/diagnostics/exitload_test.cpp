// The end of a program while threads are still inside the library: ExitProcess stops them
// wherever they are, and the clean-up at process detach runs after that.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/common/childrun.h"
#include "tests/common/tempdir.h"
#include "tests/common/testfiles.h"

using namespace winutil;
using namespace winutil::test;

namespace {

// The exit code of a program whose Wine internals failed an assertion (Wine's
// EXCEPTION_WINE_ASSERTION); no code of the program's own ends with it.
constexpr DWORD kWineAssertion = 0x80000101;

// 100 threads that have their traced service object search and probe the temporary directory
// while main returns, 20 times over, every other time writing debug-log entries as well. Every run ends
// with code 0 and leaves no probe file behind. A run that writes its unload summary writes it
// last and clean: the exit chain freed every thread's service object once. Without the debug
// log nothing holds the file at the end, so the summary is always written; with it, a thread
// that was stopped inside an append still holds the file open, and the records of the
// clean-up are then lost, as for any file that cannot be written, after a second at most.
TEST(ExitUnderLoad, MainReturnsWhileThreadsAreInTheLibrary) {
  // A folder of the probe's own, so that only its probe files are counted.
  OwnTempDir temp("exitload");
  SYSTEMTIME st;
  GetLocalTime(&st);
  char month[8];
  std::snprintf(month, sizeof month, "%04u%02u", st.wYear, st.wMonth);
  const std::string log = temp.path() + "exitload_probe" + month + ".log";
  const HANDLE marker = CreateFileA((temp.path() + "exitload_probe.$s$").c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(marker, INVALID_HANDLE_VALUE);
  CloseHandle(marker);
  const std::string clean = "0,0;0,0;0,0;0,0;0,0;0,0;0,0;0,0;0,0;0,0;";
  for (int run = 1; run <= 20; ++run) {
    const bool logging = run % 2 == 1;
    SCOPED_TRACE("run " + std::to_string(run) + (logging ? " with the debug log" : ""));
    DeleteFileA(log.c_str());
    for (const std::string& name : temp.Files("XX??????TMP")) ADD_FAILURE() << "left behind: " << name;
    DWORD code = 1;
    std::string output;
    for (int attempt = 1;; ++attempt) {
      Background probe("exitload_probe", logging ? "100 /DebuggingClasses=INFO" : "100");
      ASSERT_TRUE(probe.Wait(60000, &code)) << "still running after 60 s";
      output = probe.Output();
      if (code != kWineAssertion) break;
      // Wine's own fault, not the library's: ntdll asserts that a file descriptor the server
      // sends is the one its request asked for, and with threads stopped inside file requests
      // the next request can receive another's (seen as server_get_unix_fd's assertion, rarely
      // and under load). The run is made again; three in a row fail the test.
      std::printf("run %d, attempt %d: Wine asserted in the probe; made again\n", run, attempt);
      ASSERT_LT(attempt, 3) << "Wine asserted in every attempt";
      DeleteFileA(log.c_str());
      for (const std::string& name : temp.Files("XX??????TMP")) DeleteFileA((temp.path() + name).c_str());
    }
    EXPECT_EQ(code, 0u) << output.substr(output.size() > 2000 ? output.size() - 2000 : 0);
    EXPECT_NE(output.find("main returns"), std::string::npos);

    size_t made = 0, freed = 0;
    std::string summary, afterSummary;
    for (const std::string& line : SplitCrLfLines(ReadWholeFile(log))) {
      if (line.find("(0000000000)\tSYS\t") == std::string::npos) continue;  // a debug-log entry
      if (!summary.empty()) afterSummary = line;
      if (line.find("\tAPPLFREE\tKGLBINFN\t") != std::string::npos) {
        summary = line.substr(line.rfind('\t') + 1);
      } else if (line.find("\tTWindowsAPI") != std::string::npos) {
        ++(line.find("\tOBJCINIT\t") != std::string::npos ? made : freed);
      }
    }
    EXPECT_EQ(made, 100u);
    if (!logging) {
      EXPECT_NE(summary, "") << "no summary";
    }
    if (summary.empty()) continue;
    EXPECT_EQ(summary, clean);
    EXPECT_EQ(freed, made);
    EXPECT_EQ(afterSummary, "") << "a record after the summary";
  }
  for (const std::string& name : temp.Files("XX??????TMP")) ADD_FAILURE() << "left behind: " << name;
}

}  // namespace
