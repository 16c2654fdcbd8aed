// The end of a program while threads are still inside the library: ExitProcess stops them
// wherever they are, and the clean-up at process detach runs after that.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/owners.h"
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
// and write debug-log entries while the program ends, in each of the ways a program ends
// normally, three times each, with and without the debug log. Every run ends with code 0,
// leaves no probe file behind, and writes its unload summary last and clean: the exit chain
// freed every thread's service object once, whatever the stopped threads were doing (one
// stopped inside its append leaves a write and a handle that the clean-up finishes and closes).
TEST(ExitUnderLoad, EveryWayOfEndingWritesTheSummaryLast) {
  // A folder of the probe's own, so that only its probe files are counted.
  OwnTempDir temp("exitload");
  SYSTEMTIME st;
  GetLocalTime(&st);
  char month[8];
  std::snprintf(month, sizeof month, "%04u%02u", st.wYear, st.wMonth);
  const std::string log = temp.path() + "exitload_probe" + month + ".log";
  ASSERT_TRUE(UniqueHandle(CreateFileA((temp.path() + "exitload_probe.$s$").c_str(), GENERIC_WRITE, 0, nullptr,
                                       CREATE_ALWAYS, 0, nullptr)));
  const std::string clean = "0,0;0,0;0,0;0,0;0,0;0,0;0,0;0,0;0,0;0,0;";
  int retries = 0;
  for (const char* how : {"return", "exit", "ExitProcess", "_exit"}) {
    for (int run = 1; run <= 6; ++run) {
      const bool logging = run % 2 == 1;
      SCOPED_TRACE(std::string(how) + ", run " + std::to_string(run) + (logging ? " with the debug log" : ""));
      DeleteFileA(log.c_str());
      for (const std::string& name : temp.Files("XX??????TMP")) ADD_FAILURE() << "left behind: " << name;
      DWORD code = 1;
      std::string output;
      for (int attempt = 1;; ++attempt) {
        Background probe("exitload_probe", std::string("100 ") + how +
                                               (logging ? " /DebuggingClasses=INFO" : ""));
        ASSERT_TRUE(probe.Wait(60000, &code)) << "still running after 60 s";
        output = probe.Output();
        if (code != kWineAssertion) break;
        // The only retry in the tests, for Wine's own fault, not the library's: ntdll asserts
        // that a file descriptor the server sends is the one its request asked for, and with
        // threads stopped inside file requests the next request can receive another's (seen as
        // server_get_unix_fd's assertion, rarely and under load), so no change of the library or
        // the test keeps it away. The run is made again; three in a row fail the test, and the
        // output counts every retry.
        ++retries;
        std::printf("%s, run %d, attempt %d: Wine asserted in the probe; made again\n", how, run, attempt);
        ASSERT_LT(attempt, 3) << "Wine asserted in every attempt";
        DeleteFileA(log.c_str());
        for (const std::string& name : temp.Files("XX??????TMP")) DeleteFileA((temp.path() + name).c_str());
      }
      EXPECT_EQ(code, 0u) << output.substr(output.size() > 2000 ? output.size() - 2000 : 0);
      EXPECT_NE(output.find("main ends"), std::string::npos);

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
      EXPECT_EQ(freed, made);
      EXPECT_EQ(summary, clean);
      EXPECT_EQ(afterSummary, "") << "a record after the summary";
    }
  }
  for (const std::string& name : temp.Files("XX??????TMP")) ADD_FAILURE() << "left behind: " << name;
  std::printf("ExitUnderLoad: %d retries after Wine's own assertion in 24 runs\n", retries);
}

}  // namespace
