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
#include "tests/common/testfiles.h"

using namespace winutil;
using namespace winutil::test;

namespace {

// The exit code of a program whose Wine internals failed an assertion (Wine's
// EXCEPTION_WINE_ASSERTION); no code of the program's own ends with it.
constexpr DWORD kWineAssertion = 0x80000101;

// A temporary directory of the probe's own (TMP and TEMP point there while it exists), so that
// the probe files of tests running beside this one are not counted.
class OwnTempDir {
 public:
  OwnTempDir() {
    char buf[MAX_PATH];
    path_ = std::string(buf, GetTempPathA(MAX_PATH, buf)) + "exitload\\";
    CreateDirectoryA(path_.c_str(), nullptr);
    for (const char* name : {"TMP", "TEMP"}) {
      const DWORD n = GetEnvironmentVariableA(name, buf, MAX_PATH);
      saved_.emplace_back(name, n > 0 && n < MAX_PATH ? std::string(buf, n) : std::string());
      SetEnvironmentVariableA(name, path_.c_str());
    }
  }
  ~OwnTempDir() {
    for (const auto& [name, value] : saved_) SetEnvironmentVariableA(name.c_str(), value.empty() ? nullptr : value.c_str());
    for (const std::string& name : Files("*")) DeleteFileA((path_ + name).c_str());
    RemoveDirectoryA(path_.c_str());
  }
  const std::string& path() const { return path_; }
  // The names of the files that match the pattern.
  std::set<std::string> Files(const std::string& pattern) const {
    std::set<std::string> names;
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((path_ + pattern).c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return names;
    do
      if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.insert(data.cFileName);
    while (FindNextFileA(find, &data));
    FindClose(find);
    return names;
  }

 private:
  std::string path_;
  std::vector<std::pair<std::string, std::string>> saved_;
};

// 100 threads that have their traced service object search and probe the temporary directory
// and write debug-log entries while the program ends, in each of the ways a program ends
// normally, three times each, with and without the debug log. Every run ends with code 0,
// leaves no probe file behind, and writes its unload summary last and clean: the exit chain
// freed every thread's service object once, whatever the stopped threads were doing (one
// stopped inside its append leaves a write and a handle that the clean-up finishes and closes).
TEST(ExitUnderLoad, EveryWayOfEndingWritesTheSummaryLast) {
  OwnTempDir temp;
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
