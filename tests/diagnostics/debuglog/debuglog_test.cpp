// The debug log seen from outside: child programs whose command line carries
// "DebuggingClasses", the real monthly log file in the temporary directory, the console copy
// on their standard output, and the caller's last-error value.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <random>

#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "diagnostics/debuglog/dltest.h"
#include "base/owners.h"
#include "diagnostics/debuglog.h"
#include "files/append.h"
#include "tests/common/logcapture.h"
#include "tests/common/testseed.h"
#include "text/strings.h"

using namespace winutil;
using namespace winutil::test;

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

const char* const kStamp = R"(\d\d\.\d\d\.\d{4},\d\d:\d\d:\d\d\.\d{3})";
const char* const kElapsed = R"(\(\d{10}\))";

class DebugLogChild : public ::testing::Test {
 protected:
  void SetUp() override { EraseFile(logFile_); }
  void TearDown() override { EraseFile(logFile_); }
  std::vector<std::string> FileLines() {
    std::string text = ReadFileOrEmpty(logFile_);
    if (!text.empty()) {
      EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    }
    return SplitLines(text, "\r\n");
  }
  const std::string logFile_ = MonthlyLogName("dlchild");
};

struct ClassCase {
  const char* commandLine;
  const char* enabled;  // WAPI INFO ERR wapi
};

TEST_F(DebugLogChild, ClassesFromCommandLine) {
  const ClassCase cases[] = {
      {"", "0000"},
      {"/DebuggingClasses=*", "1111"},
      {"/DebuggingClasses=INFO", "0100"},
      {"\"/DebuggingClasses=WAPI INFO\"", "1100"},
      {"/DebuggingClasses=wapi", "0001"},
      {"-debuggingclasses:ERR", "0010"},
  };
  for (const ClassCase& c : cases) {
    SCOPED_TRACE(c.commandLine);
    EraseFile(logFile_);
    ChildResult r = RunDebugChild("dlchild", "lines", c.commandLine, {{"PK_DLOUT", "4"}});
    ASSERT_TRUE(r.started);
    std::string expected = std::string("WAPI=") + c.enabled[0] + "\nINFO=" + c.enabled[1] + "\nERR=" +
                           c.enabled[2] + "\nwapi=" + c.enabled[3] + "\n";
    EXPECT_THAT(r.output, HasSubstr(expected));
    // "wapi" only declares a class that nothing logs under, so it adds no line.
    size_t lines = 0;
    for (int i = 0; i < 3; ++i) lines += c.enabled[i] == '1';
    EXPECT_EQ(FileLines().size(), lines);
  }
}

TEST_F(DebugLogChild, FileLinesByteForByte) {
  ChildResult r = RunDebugChild("dlchild", "lines", "/DebuggingClasses=*", {{"PK_DLOUT", "4"}});
  ASSERT_TRUE(r.started);
  std::vector<std::string> lines = FileLines();
  ASSERT_EQ(lines.size(), 3u);
  const std::string head = std::string("^") + kStamp + kElapsed + "\t";
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(head + "WAPI\tGetLastError-res\t00000005h\t\"Access is denied\"$")))
      << lines[0];
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(head + "INFO\tEmpty\t\"\"\tKey=\xCF\xF0\xE8$"))) << lines[1];
  EXPECT_TRUE(std::regex_match(lines[2], std::regex(head + "ERR\tBad\tx\t\\(ERROR:std::length_error\\)$")))
      << lines[2];
  // The first entry of a thread has no predecessor.
  EXPECT_EQ(lines[0].substr(23, 12), "(0000000000)");
  EXPECT_THAT(r.output, HasSubstr("text:WAPI GetLastError-res 00000005h \"Access is denied\"\n"));
  EXPECT_THAT(r.output, HasSubstr("text:INFO Empty \"\" Key=\xCF\xF0\xE8\n"));
}

struct StyleCase {
  int style;
  const char* pattern;  // the WAPI line; STAMP and ELAPSED stand for their patterns
};

TEST_F(DebugLogChild, StyleFlagsShapeTheLine) {
  const StyleCase cases[] = {
      {dsNoStamp, "ELAPSED\tWAPI\tGetLastError-res\t00000005h\t\"Access is denied\""},
      {dsNoElapsed, "STAMP\tWAPI\tGetLastError-res\t00000005h\t\"Access is denied\""},
      {dsNoStamp | dsNoElapsed, "WAPI\tGetLastError-res\t00000005h\t\"Access is denied\""},
      {dsRawJoin, "STAMPELAPSED\tWAPIGetLastError-res00000005hAccess is denied"},
  };
  for (const StyleCase& c : cases) {
    SCOPED_TRACE(c.style);
    EraseFile(logFile_);
    ChildResult r = RunDebugChild("dlchild", "lines", "/DebuggingClasses=WAPI",
                                  {{"PK_DLOUT", "4"}, {"PK_DLSTYLE", std::to_string(c.style)}});
    ASSERT_TRUE(r.started);
    std::string pattern = c.pattern;
    pattern = std::regex_replace(pattern, std::regex("STAMP"), kStamp);
    pattern = std::regex_replace(pattern, std::regex("ELAPSED"), R"(\(\d{10}\))");
    std::vector<std::string> lines = FileLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex("^" + pattern + "$"))) << lines[0];
  }
}

TEST_F(DebugLogChild, RawJoinWritesEmptyAsNothing) {
  ChildResult r = RunDebugChild("dlchild", "lines", "/DebuggingClasses=INFO",
                                {{"PK_DLOUT", "4"}, {"PK_DLSTYLE", std::to_string(dsRawJoin | dsNoStamp | dsNoElapsed)}});
  ASSERT_TRUE(r.started);
  EXPECT_THAT(FileLines(), ElementsAre("INFOEmptyKey=\xCF\xF0\xE8"));
  EXPECT_THAT(r.output, HasSubstr("text:INFOEmptyKey=\xCF\xF0\xE8\n"));
}

TEST_F(DebugLogChild, ConsoleCopyInOemCodePage) {
  ChildResult r = RunDebugChild("dlchild", "lines", "/DebuggingClasses=INFO", {{"PK_DLOUT", "8"}});
  ASSERT_TRUE(r.started);
  // Code page 866 under the Russian locale: the text's 1251 letters become their OEM twins.
  EXPECT_THAT(r.output, HasSubstr("INFO Empty \"\" " + StrToOem("Key=\xCF\xF0\xE8") + "\r\n"));
  EXPECT_TRUE(FileLines().empty());  // no-file flag
}

TEST_F(DebugLogChild, ElapsedCountsFromThePreviousEntry) {
  // Three entries in one thread: only the first has 0, the others the time since the one before
  // (a few milliseconds at most here), which cannot exceed the whole run.
  ChildResult r = RunDebugChild("dlchild", "lines", "/DebuggingClasses=*", {{"PK_DLOUT", "4"}});
  ASSERT_TRUE(r.started);
  std::vector<std::string> lines = FileLines();
  ASSERT_EQ(lines.size(), 3u);
  for (const std::string& l : lines) EXPECT_LT(std::stoul(l.substr(24, 10)), 60000ul) << l;
}

// The elapsed part at known tick counts, each case in a thread of its own so that its first
// entry is the thread's first: 0, then the milliseconds since the entry before (not since the
// first), also for two entries in one millisecond and across the tick count's wrap.
DWORD g_tick = 0;
DWORD WINAPI ScriptedTick() { return g_tick; }

TEST(DebugLogElapsed, CountsFromTheThreadsPreviousEntry) {
  const struct {
    std::vector<DWORD> ticks;
    std::vector<std::string> elapsed;
  } cases[] = {
      {{1000, 1250, 1300, 1300}, {"0000000000", "0000000250", "0000000050", "0000000000"}},
      {{0xFFFFFF00u, 0xFFFFFFF0u, 0x10}, {"0000000000", "0000000240", "0000000032"}},
  };
  const DebugTickSource saved = SetDebugTickSource(&ScriptedTick);
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.ticks));
    std::vector<std::string> lines;
    std::thread([&] {
      LogCapture capture(LogCapturePath("dl_elapsed"));
      GetDebugInfo()->StyleFlags = dsNoStamp;
      for (const DWORD tick : c.ticks) {
        g_tick = tick;
        DebugLog({"INFO", std::to_string(tick)});
      }
      lines = capture.Lines();
    }).join();
    std::vector<std::string> expected;
    for (size_t i = 0; i < c.ticks.size(); ++i)
      expected.push_back("(" + c.elapsed[i] + ")\tINFO\t" + std::to_string(c.ticks[i]));
    EXPECT_EQ(lines, expected);
  }
  SetDebugTickSource(saved);
}

// Many writers at once, in threads and in processes: every entry lands whole and exactly once.
// With `stopMs`, the first copy is stopped (as a debugger or the system stops a process) for
// that long while it holds the file's turn, whatever it was doing with the file; its siblings
// wait for it, queue their entries, and lose none.
struct BurstCase {
  const char* name;
  int processes;
  int threads;
  int count;  // entries per thread
  int pause;  // ms between a thread's entries
  DWORD stopMs;
};

// Stops the process while the file's appenders' turn is its own, for ms; false when it never
// held the turn within 20 s.
bool StopWhileHoldingTheTurn(const Background& copy, const std::string& file, DWORD ms) {
  using ProcessCall = LONG(WINAPI*)(HANDLE);
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  auto suspend = reinterpret_cast<ProcessCall>(reinterpret_cast<void*>(GetProcAddress(ntdll, "NtSuspendProcess")));
  auto resume = reinterpret_cast<ProcessCall>(reinterpret_cast<void*>(GetProcAddress(ntdll, "NtResumeProcess")));
  const UniqueHandle section(
      CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 8, AppendLockName(file).c_str()));
  if (!suspend || !resume || !section) return false;
  const UniqueView view(MapViewOfFile(section.get(), FILE_MAP_ALL_ACCESS, 0, 0, 8));
  if (!view) return false;
  auto* word = static_cast<std::atomic<uint64_t>*>(view.get());
  FILETIME created, exited, kernel, user;
  GetProcessTimes(copy.process(), &created, &exited, &kernel, &user);
  const uint64_t id =
      AppendHolderId(copy.pid(), static_cast<uint64_t>(created.dwHighDateTime) << 32 | created.dwLowDateTime);
  bool stopped = false;
  for (const DWORD start = GetTickCount(); !stopped && GetTickCount() - start < 20000;) {
    if (word->load() != id) continue;
    suspend(copy.process());
    stopped = word->load() == id;
    if (stopped) Sleep(ms);
    resume(copy.process());
  }
  return stopped;
}

TEST_F(DebugLogChild, OverlappingWritersLoseNothing) {
  const BurstCase cases[] = {{"16 threads", 1, 16, 2000, 0, 0},
                             {"16 processes", 16, 1, 500, 0, 0},
                             {"4 processes, one stopped for 1 s", 4, 1, 1500, 2, 1000},
                             {"4 processes, one stopped for 5 s", 4, 1, 2500, 3, 5000}};
  const std::regex shape(std::string("^") + kStamp + kElapsed + "\tBURST\t(\\d+)\tT(\\d+)\t(\\d+)$");
  for (const BurstCase& c : cases) {
    SCOPED_TRACE(c.name);
    EraseFile(logFile_);
    SetEnvironmentVariableA("PK_DLMODE", "burst");
    SetEnvironmentVariableA("PK_DLTHREADS", std::to_string(c.threads).c_str());
    SetEnvironmentVariableA("PK_DLCOUNT", std::to_string(c.count).c_str());
    SetEnvironmentVariableA("PK_DLPAUSE", std::to_string(c.pause).c_str());
    bool stopped = false;
    const std::string failures =
        RunTogether("dlchild", std::vector<std::string>(c.processes, "/DebuggingClasses=BURST"), 120000,
                    [&](std::vector<std::unique_ptr<Background>>& copies) {
                      if (c.stopMs) stopped = StopWhileHoldingTheTurn(*copies[0], logFile_, c.stopMs);
                    });
    for (const char* v : {"PK_DLMODE", "PK_DLTHREADS", "PK_DLCOUNT", "PK_DLPAUSE"}) SetEnvironmentVariableA(v, nullptr);
    EXPECT_EQ(failures, "");
    if (c.stopMs) {
      EXPECT_TRUE(stopped) << "the first copy was never seen holding the turn";
    }

    const std::vector<std::string> lines = FileLines();
    std::set<std::string> entries, processes;
    size_t torn = 0, twice = 0;
    std::string firstTorn;
    for (const std::string& line : lines) {
      std::smatch m;
      if (!std::regex_match(line, m, shape) || std::stoi(m[2]) >= c.threads || std::stoi(m[3]) >= c.count) {
        if (torn++ == 0) firstTorn = line;
        continue;
      }
      processes.insert(m[1]);
      if (!entries.insert(m[1].str() + "/" + m[2].str() + "/" + m[3].str()).second) ++twice;
    }
    const size_t expected = size_t(c.processes) * c.threads * c.count;
    EXPECT_EQ(entries.size(), expected) << lines.size() << " lines in the file";
    EXPECT_EQ(torn, 0u) << "first: " << firstTorn;
    EXPECT_EQ(twice, 0u);
    EXPECT_EQ(processes.size(), size_t(c.processes));
  }
  EraseFile(logFile_);
}

// A program that keeps the log open without write sharing (a viewer) costs the entries one
// bounded wait, not each a long one: 40 entries are all made, and wait in the process's queue,
// well before the holder lets go after 10 s. Once it has, the next entry writes them ahead of
// itself, in their order, and none is lost.
TEST(DebugLogForeignHolder, EntriesWaitInTheQueueAndArriveInOrderAfterwards) {
  const std::string file = TmpDir() + "dl_held_" + std::to_string(GetCurrentProcessId()) + ".log";
  EraseFile(file);
  SaveText(file, "");
  TDebugInfo* info = GetDebugInfo();
  const TDebugInfo saved = *info;
  info->LogFileName = file;
  info->OutputFlags = doNoConsole | doNoWaitMarker;
  info->StyleFlags = dsNoStamp | dsNoElapsed | dsRawJoin;

  UniqueHandle viewer(CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(viewer);
  const UniqueHandle letGo(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  std::atomic<bool> heldFor10s{false};
  std::thread holder([&] {
    heldFor10s = WaitForSingleObject(letGo.get(), 10000) == WAIT_TIMEOUT;
    viewer.reset();
  });
  const uint32_t lostBefore = LostDebugEntries();
  std::string expected;
  for (int i = 0; i < 40; ++i) {
    DebugLog({"HELD", std::to_string(i)});
    expected += "HELD" + std::to_string(i) + "\r\n";
  }
  const bool stillHeld = !heldFor10s;
  const std::string whileHeld = LoadText(file, false);
  SetEvent(letGo.get());
  holder.join();
  EXPECT_TRUE(stillHeld) << "the 40 entries waited past the holder's 10 s";
  EXPECT_EQ(whileHeld, "");

  for (int i = 0; i < 3; ++i) {
    DebugLog({"AFTER", std::to_string(i)});
    expected += "AFTER" + std::to_string(i) + "\r\n";
  }
  *info = saved;
  EXPECT_EQ(LostDebugEntries(), lostBefore);
  EXPECT_EQ(LoadText(file, false), expected);
  EraseFile(file);
}

TEST(DebugLogLastError, KeptByEveryOperation) {
  ChildResult r = RunDebugChild("dlchild", "lasterr", "/DebuggingClasses=*");
  ASSERT_TRUE(r.started);
  for (const char* op : {"enabled", "declare", "log", "log-to-dir", "systext", "create", "exception", "wapi-get"})
    EXPECT_THAT(r.output, HasSubstr(std::string(op) + "=4660\n")) << op;
  RemoveDirectoryA((TmpDir() + "dl_dir_not_file.log").c_str());
}

TEST(DebugFileNameTest, FlagsAndConfiguredName) {
  SYSTEMTIME t{};
  t.wYear = 2009;
  t.wMonth = 12;
  t.wDay = 7;
  const std::string dir = TmpDir();
  const std::string base = GetOwnBaseName();
  EXPECT_EQ(DebugFileName("", ".log", 0, t, "WAPI"), dir + base + "200912.log");
  EXPECT_EQ(DebugFileName("", ".log", dnAddClass | dnAddDay, t, "WAPI"), dir + base + "WAPI20091207.log");
  EXPECT_EQ(DebugFileName("", ".$w$", dnNoYear | dnNoMonth, t, "WAPI"), dir + base + ".$w$");
  EXPECT_EQ(DebugFileName("C:\\x\\my.txt", ".log", 0, t, "WAPI"), "C:\\x\\my.txt");
  SYSTEMTIME wild{};
  wild.wYear = 12345;
  wild.wMonth = 0;
  wild.wDay = 40;
  EXPECT_EQ(DebugFileName("", ".log", dnAddDay, wild, ""), dir + base + "99990131.log");
}

TEST(DebugClassDeclare, AddsOnce) {
  TDebugInfo* info = GetDebugInfo();
  ASSERT_NE(info, nullptr);
  DebugClassEnabled("X");  // declares the library's own classes first
  EXPECT_EQ(info->DeclaredClasses, "ERR ERROR WAPI INFO PRM LANG");
  DeclareDebugClass("ERRX");
  DeclareDebugClass("ERR");
  DeclareDebugClass("ERRX");
  EXPECT_EQ(info->DeclaredClasses, "ERR ERROR WAPI INFO PRM LANG ERRX");
}

TEST(DebugClassMatch, ExactBlankSeparatedNames) {
  TDebugInfo* info = GetDebugInfo();
  DebugClassEnabled("X");
  const std::string saved = info->EnabledClasses;
  struct Case {
    const char* enabled;
    const char* name;
    bool on;
  } cases[] = {
      {"WAPI INFO", "INFO", true}, {"WAPI INFO", "WAPI", true}, {"WAPI INFO", "API", false},
      {"WAPIX", "WAPI", false},    {"WAPI", "wapi", false},     {"*", "anything", true},
      {" * ", "anything", false},  {"", "WAPI", false},
  };
  for (const Case& c : cases) {
    info->EnabledClasses = c.enabled;
    EXPECT_EQ(DebugClassEnabled(c.name), c.on) << c.enabled << " / " << c.name;
  }
  info->EnabledClasses = saved;
}

// Names alike in their first and last characters but not in length (AAAA and AAAAA; AB and
// ABB) are told apart, both when a few such names are in the list and when there are more of
// them than the class test keeps beside its table (seven groups of five lengths).
TEST(DebugClassMatch, NamesAlikeButForLength) {
  TDebugInfo* info = GetDebugInfo();
  DebugClassEnabled("X");
  const std::string saved = info->EnabledClasses;
  std::string many;
  for (const char c : std::string("ABCDEFG"))
    for (size_t n = 4; n <= 8; ++n) many += (many.empty() ? "" : " ") + std::string(n, c);
  struct Case {
    std::string enabled;
    const char* name;
    bool on;
  } cases[] = {
      {"AAAA AAAAA AB ABB", "AAAA", true},  {"AAAA AAAAA AB ABB", "AAAAA", true},
      {"AAAA AAAAA AB ABB", "AB", true},    {"AAAA AAAAA AB ABB", "ABB", true},
      {"AAAA AAAAA AB ABB", "AAAAAA", false}, {"AAAA AAAAA AB ABB", "ABBB", false},
      {"AAAA AAAAA AB ABB", "A", false},    {"AAAA AAAAA AB ABB", "AAA", false},
      {"AAAAA ABB", "AAAA", false},         {"AAAAA ABB", "AB", false},
      {many, "GGGGGGGG", true},             {many, "AAAA", true},
      {many, "CCCCCC", true},               {many, "CCC", false},
      {many, "HHHH", false},                {many, "AAAAAAAAA", false},
  };
  for (const Case& c : cases) {
    info->EnabledClasses = c.enabled;
    EXPECT_EQ(DebugClassEnabled(c.name), c.on) << c.enabled << " / " << c.name;
  }
  info->EnabledClasses = saved;
}

// The class test against the rule it implements, " name " within " list ", on generated lists
// and names: words that share first and last letters and lengths, spans of several words,
// doubled, leading and trailing blanks. The test keeps a summary of the list it saw last, so
// the list is changed between tests in every way a caller can assign it: as a string, a view,
// a C string, a whole record (as a debug-message answer replaces the settings), and in place,
// one byte of the current list changed and assigned back at the same length.
TEST(DebugClassMatch, GeneratedCasesFollowTheBlankRule) {
  TDebugInfo* info = GetDebugInfo();
  DebugClassEnabled("X");
  const std::string saved = info->EnabledClasses;
  const TestSeed seed(20240611);
  std::mt19937 rng(seed.value());
  const char* words[] = {"ERR", "ERROR", "EXR", "ER", "E", "WAPI", "WAPX", "INFO", "IO", "*", "", "PRM", "A B"};
  int enabled = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string list;
    if (round % 3 == 0 && !info->EnabledClasses.empty()) {
      list = info->EnabledClasses;
      list[rng() % list.size()] = "EXR *"[rng() % 5];
    } else {
      for (int i = 0, n = static_cast<int>(rng() % 12); i < n; ++i) list += (i ? " " : "") + std::string(words[rng() % 13]);
    }
    switch (round % 5) {
      case 0: info->EnabledClasses = list; break;
      case 1: info->EnabledClasses = std::string_view(list); break;
      case 2: info->EnabledClasses = list.c_str(); break;
      case 3: {
        TDebugInfo copy = *info;
        copy.EnabledClasses = list;
        *info = copy;
        break;
      }
      default: {
        TDebugInfo copy = *info;
        copy.EnabledClasses = list;
        *info = std::move(copy);
        break;
      }
    }
    ASSERT_EQ(info->EnabledClasses.str(), list);
    for (int k = 0; k < 6; ++k) {
      std::string name = words[rng() % 13];
      if (k == 5) name += std::string(" ") + words[rng() % 13];
      const bool expected = (" " + list + " ").find(" " + name + " ") != std::string::npos || list == "*";
      enabled += expected;
      ASSERT_EQ(DebugClassEnabled(name), expected) << '"' << list << "\" / \"" << name << '"';
    }
  }
  EXPECT_GT(enabled, 1000);
  info->EnabledClasses = saved;
}

// Long lists: up to 300 words from a vocabulary of 400, where many words share their length
// and their first, middle and last letters, so that words share table entries and lists pass
// the number of words the summary names one by one.
TEST(DebugClassMatch, LongListsFollowTheBlankRule) {
  TDebugInfo* info = GetDebugInfo();
  DebugClassEnabled("X");
  const std::string saved = info->EnabledClasses;
  const TestSeed seed(20261225);
  std::mt19937 rng(seed.value());
  std::vector<std::string> vocabulary;
  for (int i = 0; i < 400; ++i) {
    std::string w(1 + rng() % 7, 'A');
    for (char& c : w) c = "ABRDE"[rng() % 5];
    vocabulary.push_back(w);
  }
  const auto word = [&] { return vocabulary[rng() % vocabulary.size()]; };
  int enabled = 0;
  for (int round = 0; round < 3000; ++round) {
    const int count = round % 4 == 0 ? static_cast<int>(rng() % 300) : static_cast<int>(rng() % 70);
    std::string list;
    for (int i = 0; i < count; ++i) list += (i ? " " : "") + word();
    if (round % 7 == 0) list += "  " + word();  // an empty word among them
    info->EnabledClasses = list;
    for (int k = 0; k < 20; ++k) {
      std::string name = word();
      if (k % 5 == 4) name += " " + word();
      const bool expected = (" " + list + " ").find(" " + name + " ") != std::string::npos;
      enabled += expected;
      ASSERT_EQ(DebugClassEnabled(name), expected) << '"' << list << "\" / \"" << name << '"';
    }
  }
  EXPECT_GT(enabled, 5000);
  info->EnabledClasses = saved;
}

// Names of 1 to 40 characters against the rule: words made of few letters, so that many share
// their length and their first and last characters and differ only in the middle (the print
// of a name longer than 8 keeps its ends), names in another case than the list's, spans of
// several words longer than 8 characters, and names longer than the 32 the summary answers.
// Some lists are so long that their names of up to 32 characters fill the table, and the
// summary serves only the shorter ones.
TEST(DebugClassMatch, LongNamesFollowTheBlankRule) {
  TDebugInfo* info = GetDebugInfo();
  DebugClassEnabled("X");
  const std::string saved = info->EnabledClasses;
  std::mt19937 rng(20270314);
  std::vector<std::string> vocabulary;
  for (int i = 0; i < 600; ++i) {
    std::string w(1 + rng() % 40, 'A');
    for (char& c : w) c = "ABab_"[rng() % (rng() % 4 == 0 ? 5 : 2)];
    vocabulary.push_back(w);
  }
  const auto word = [&] { return vocabulary[rng() % vocabulary.size()]; };
  const auto otherCase = [&](std::string w) {
    for (char& c : w)
      if (rng() % 3 == 0 && c != '_') c = static_cast<char>(c ^ 0x20);
    return w;
  };
  int enabled = 0;
  for (int round = 0; round < 2000; ++round) {
    const int count = round % 10 == 0 ? 200 + static_cast<int>(rng() % 200) : static_cast<int>(rng() % 65);
    std::string list;
    for (int i = 0; i < count; ++i) list += (i ? " " : "") + word();
    info->EnabledClasses = list;
    for (int k = 0; k < 30; ++k) {
      std::string name;
      switch (k % 6) {
        case 0: name = otherCase(word()); break;
        case 1: name = word() + " " + word(); break;
        default: name = word();
      }
      const bool expected = (" " + list + " ").find(" " + name + " ") != std::string::npos;
      enabled += expected;
      ASSERT_EQ(DebugClassEnabled(name), expected) << '"' << list << "\" / \"" << name << '"';
    }
  }
  EXPECT_GT(enabled, 2000);
  info->EnabledClasses = saved;
}

// Each thread tests against its own list, at once with the others.
TEST(DebugClassMatch, ThreadsTestTheirOwnLists) {
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([t, &wrong] {
      const std::string own = "THREAD_" + std::string(static_cast<size_t>(t) * 4 + 1, 'X') + "_CLASS";
      const std::string other = "THREAD_" + std::string(static_cast<size_t>((t + 1) % 6) * 4 + 1, 'X') + "_CLASS";
      GetDebugInfo()->EnabledClasses = "ERR " + own;
      for (int i = 0; i < 20000; ++i)
        wrong += !DebugClassEnabled(own) + DebugClassEnabled(other) + !DebugClassEnabled("ERR") + DebugClassEnabled("err");
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
