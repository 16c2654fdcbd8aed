// The trace report's reading of trace files, on text captured from real runs: a program that
// leaves one string list and one exception alive (with two debug-log lines among its records),
// portakit.exe running a command, and a program whose second object reuses the first one's
// address. The cases cut, mix and edit these texts the way files go wrong.
#include "tracereader/tracereport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "tests/common/testseed.h"
#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace winutil;
using winutil::test::TestSeed;

namespace {

const std::string kPlantedLeak =
    "24.12.2026,03:35:06.468(0000000000)\tSYS\tOBJCINIT\tKGLBOBJC\t0000000004\t01240FA0h\tTObjectDbg\r\n"
    "24.12.2026,03:35:06.468(0000000000)\tSYS\tOBJCFREE\tKGLBOBJC\t0000000004\t01240FA0h\tTObjectDbg\r\n"
    "24.12.2026,03:35:06.469(0000000000)\tPROBE\tobject\t\"between the records\"\r\n"
    "24.12.2026,03:35:06.470(0000000000)\tSYS\tOBJCINIT\tKDIFSTRL\t0000000016\t01240698h\tTStringListDbg\r\n"
    "24.12.2026,03:35:06.470(0000000000)\tSYS\tOBJCFREE\tKDIFSTRL\t0000000016\t01240698h\tTStringListDbg\r\n"
    "24.12.2026,03:35:06.471(0000000002)\tPROBE\tlist\t\"between the records\"\r\n"
    "24.12.2026,03:35:06.471(0000000000)\tSYS\tOBJCINIT\tKDIFEXCP\t0000000116\t01245CD0h\tEWinAPIError\r\n"
    "24.12.2026,03:35:06.471(0000000000)\tSYS\tOBJCFREE\tKDIFEXCP\t0000000116\t01245CD0h\tEWinAPIError\r\n"
    "24.12.2026,03:35:06.472(0000000000)\tSYS\tOBJCINIT\tKDIFSTRL\t0000000016\t01240628h\tTStringListDbg\r\n"
    "24.12.2026,03:35:06.472(0000000000)\tSYS\tOBJCINIT\tKDIFEXCP\t0000000116\t01245CA8h\tEWinAPIError\r\n"
    "24.12.2026,03:35:06.472(0000000000)\tSYS\tAPPLFREE\tKGLBINFN\t0000000000\t00000000h\t"
    "0,0;0,0;0,0;2,132;0,0;0,0;0,0;0,0;0,0;0,0;MEMLEAK\r\n";

const std::string kPortakitClean =
    "24.12.2026,03:35:11.225(0000000000)\tSYS\tOBJCINIT\tKGLBOBJC\t0000000620\t015A5C68h\tTWindowsAPI\r\n"
    "24.12.2026,03:35:11.233(0000000000)\tSYS\tOBJCINIT\tKDIFSTRL\t0000000016\t00E0FCF0h\tTStringListDbg\r\n"
    "24.12.2026,03:35:11.234(0000000000)\tSYS\tOBJCFREE\tKDIFSTRL\t0000000016\t00E0FCF0h\tTStringListDbg\r\n"
    "24.12.2026,03:35:11.234(0000000000)\tSYS\tOBJCFREE\tKGLBOBJC\t0000000620\t015A5C68h\tTWindowsAPI\r\n"
    "24.12.2026,03:35:11.235(0000000000)\tSYS\tAPPLFREE\tKGLBINFN\t0000000000\t00000000h\t"
    "0,0;0,0;0,0;0,0;0,0;0,0;0,0;0,0;0,0;0,0;\r\n";

const std::string kReuseInit1 =
    "24.12.2026,03:35:23.628(0000000000)\tSYS\tOBJCINIT\tKGLBOBJC\t0000000004\t01240F38h\tTObjectDbg\r\n";
const std::string kReuseFree1 =
    "24.12.2026,03:35:23.628(0000000000)\tSYS\tOBJCFREE\tKGLBOBJC\t0000000004\t01240F38h\tTObjectDbg\r\n";
const std::string kReuseInit2 =
    "24.12.2026,03:35:23.629(0000000000)\tSYS\tOBJCINIT\tKGLBOBJC\t0000000004\t01240F38h\tTObjectDbg\r\n";

// An OBJC record of a TObjectDbg at `address`.
std::string ObjectRecord(const char* action, uint32_t address) {
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08X", address);
  return "24.12.2026,03:35:30.000(0000000000)\tSYS\tOBJC" + std::string(action) + "\tKGLBOBJC\t0000000004\t" + hex +
         "h\tTObjectDbg\r\n";
}

// A run that leaves `count` objects alive, ended by its summary, written to out.
void PutLeakingRun(std::ostream& out, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) out << ObjectRecord("INIT", 0x10000000 + 16 * i);
  out << "24.12.2026,03:35:30.001(0000000000)\tSYS\tAPPLFREE\tKGLBINFN\t0000000000\t00000000h\t0,0;0,0;0,0;"
      << count << "," << 4 * count << ";0,0;0,0;0,0;0,0;0,0;0,0;MEMLEAK\r\n";
}

std::string LeakingRun(uint32_t count) {
  std::ostringstream text;
  PutLeakingRun(text, count);
  return text.str();
}

// The text without the line that holds `part`.
std::string WithoutLine(const std::string& text, const std::string& part) {
  const size_t at = text.find(part);
  const size_t begin = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
  return text.substr(0, begin) + text.substr(text.find('\n', at) + 1);
}

std::vector<std::string> LiveClasses(const TraceRunInfo& run) {
  std::vector<std::string> r;
  for (const TraceObjectInfo& o : run.objects)
    if (!o.freed) r.push_back(o.init.text + "@" + std::to_string(o.init.address));
  return r;
}

const std::vector<std::string> kPlantedLive = {"TStringListDbg@" + std::to_string(0x01240628u),
                                               "EWinAPIError@" + std::to_string(0x01245CA8u)};

TEST(TraceLine, FieldsOfARecord) {
  TraceLineInfo r;
  ASSERT_TRUE(ParseTraceLine(
      "24.12.2026,03:35:06.472(0000000000)\tSYS\tOBJCINIT\tKDIFEXCP\t0000000116\t01245CA8h\tEWinAPIError", r));
  EXPECT_EQ(r.time, "24.12.2026,03:35:06.472");
  EXPECT_EQ(r.kind, "OBJC");
  EXPECT_FALSE(r.isFree);
  EXPECT_EQ(r.tag, "KDIFEXCP");
  EXPECT_EQ(r.size, 116);
  EXPECT_EQ(r.address, 0x01245CA8u);
  EXPECT_EQ(r.text, "EWinAPIError");

  TraceLineInfo later;
  ASSERT_TRUE(ParseTraceLine(
      "25.12.2026,00:00:00.001(0000000000)\tSYS\tCUSTFREE\tTESTCUST\t0000000012\t00001234h\t", later));
  EXPECT_EQ(later.timeMs - r.timeMs, ((20 * 60 + 24) * 60 + 53) * 1000 + 529) << "across midnight";
  EXPECT_TRUE(later.isFree);
  EXPECT_EQ(later.text, "");
}

// Lines of the same shape that are not records: debug-log lines and damaged records.
TEST(TraceLine, OtherLinesAreNotRecords) {
  const std::string good =
      "24.12.2026,03:35:06.472(0000000000)\tSYS\tOBJCINIT\tKDIFSTRL\t0000000016\t01240628h\tTStringListDbg";
  TraceLineInfo r;
  ASSERT_TRUE(ParseTraceLine(good, r));
  struct Case {
    size_t at;
    const char* with;
  } edits[] = {
      {2, "-"},            // date separator
      {13, "."},           // time separator
      {3, "13"},           // month 13
      {11, "24"},          // hour 24
      {24, "1"},           // elapsed time of a debug-log entry
      {36, "ERR"},         // debug class instead of SYS
      {40, "OBJX"},        // unknown kind
      {44, "DONE"},        // neither INIT nor FREE
      {52, "\t"},          // tab inside the tag
      {60, "x"},           // size not a number
      {70, "b"},           // address in lower case
      {77, "H"},           // address suffix
      {78, " "},           // tab before the text
  };
  for (const Case& e : edits) {
    std::string line = good;
    line.replace(e.at, std::string(e.with).size(), e.with);
    EXPECT_FALSE(ParseTraceLine(line, r)) << line;
  }
  for (const char* line : {"", "24.12.2026,03:35:06.469(0000000000)\tPROBE\tobject\t\"between the records\"",
                           "24.12.2026,03:35:06.472(0000000000)\tSYS\tOBJCINIT\tKDIFSTRL\t0000000016\t01240628h"})
    EXPECT_FALSE(ParseTraceLine(line, r)) << line;
}

TEST(TraceSummary, PairsOfTheTenKinds) {
  int64_t counts[kTraceCountedKinds][2];
  ASSERT_TRUE(ParseTraceSummary("0,0;0,0;0,0;2,132;0,0;0,0;0,0;0,0;0,0;-1,12;MEMLEAK", counts));
  EXPECT_EQ(counts[3][0], 2);
  EXPECT_EQ(counts[3][1], 132);
  EXPECT_EQ(counts[9][0], -1);
  EXPECT_EQ(counts[9][1], 12);
  for (const char* bad : {"", "0,0;", "0,0;0,0;0,0;0,0;0,0;0,0;0,0;0,0;0,0;0,0;LEAK",
                          "0,0;0,0;0,0;0,0;0,0;0,0;0,0;0,0;0,0;0,0;0,0;", "0,0;0,0;0,0;0,0;0,0;0,0;0,0;0,0;0,0;0;0,",
                          "0,0;0,0;0,0;0,0;0,0;0,0;0,0;0,0;0,0;0,2147483648;", "0,0;0,0;0,0;0,0;0,0;0,0;0,0;0,0;0,0;0,+1;"})
    EXPECT_FALSE(ParseTraceSummary(bad, counts)) << bad;
}

TEST(TraceAnalysis, PlantedLeakNamesExactlyTheTwoObjects) {
  const TraceFileInfo info = AnalyzeTrace(kPlantedLeak);
  EXPECT_EQ(info.lines, 11u);
  EXPECT_EQ(info.records, 9u) << "the two debug-log lines are skipped";
  ASSERT_EQ(info.runs.size(), 1u);
  const TraceRunInfo& run = info.runs[0];
  EXPECT_TRUE(run.hasSummary);
  EXPECT_TRUE(run.summaryRead);
  EXPECT_EQ(LiveClasses(run), kPlantedLive);
  EXPECT_EQ(TraceLiveCount(run), 2u);
  EXPECT_EQ(TraceLiveCount(run, "EWinAPIError"), 1u);
  EXPECT_EQ(TraceLiveCount(run, "TObjectDbg"), 0u);
  EXPECT_TRUE(run.warnings.empty()) << run.warnings[0];

  // The same with LF line ends (a file passed through a Unix tool).
  std::string lf = kPlantedLeak;
  for (size_t at; (at = lf.find('\r')) != std::string::npos;) lf.erase(at, 1);
  EXPECT_EQ(LiveClasses(AnalyzeTrace(lf).runs.at(0)), kPlantedLive);
}

TEST(TraceAnalysis, ReportOfThePlantedLeak) {
  bool live = false;
  EXPECT_EQ(FormatTraceReport("planted.log", AnalyzeTrace(kPlantedLeak), {}, live),
            "planted.log: 9 records in 11 lines, 1 run\n"
            "run 1, lines 1-11: unloaded 24.12.2026,03:35:06.472, summary "
            "0,0;0,0;0,0;2,132;0,0;0,0;0,0;0,0;0,0;0,0;MEMLEAK\n"
            "  live   24.12.2026,03:35:06.472  OBJC  KDIFSTRL  16 bytes  01240628h  TStringListDbg\n"
            "  live   24.12.2026,03:35:06.472  OBJC  KDIFEXCP  116 bytes  01245CA8h  EWinAPIError\n"
            "  class EWinAPIError: 1 live, 116 bytes\n"
            "  class TStringListDbg: 1 live, 16 bytes\n");
  EXPECT_TRUE(live);

  TraceReportOptions options;
  options.all = true;
  options.className = "TStringListDbg";
  EXPECT_EQ(FormatTraceReport("planted.log", AnalyzeTrace(kPlantedLeak), options, live),
            "planted.log: 9 records in 11 lines, 1 run\n"
            "run 1, lines 1-11: unloaded 24.12.2026,03:35:06.472, summary "
            "0,0;0,0;0,0;2,132;0,0;0,0;0,0;0,0;0,0;0,0;MEMLEAK\n"
            "  freed  24.12.2026,03:35:06.470  OBJC  KDIFSTRL  16 bytes  01240698h  TStringListDbg  (0 ms)\n"
            "  live   24.12.2026,03:35:06.472  OBJC  KDIFSTRL  16 bytes  01240628h  TStringListDbg\n"
            "  class TStringListDbg: 1 live, 16 bytes\n");
  options.className = "TObjectDbg";
  FormatTraceReport("planted.log", AnalyzeTrace(kPlantedLeak), options, live);
  EXPECT_FALSE(live) << "the one TObjectDbg was freed";
}

TEST(TraceAnalysis, TwoRunsOneCleanOneLeaking) {
  const TraceFileInfo info = AnalyzeTrace(kPortakitClean + kPlantedLeak);
  ASSERT_EQ(info.runs.size(), 2u);
  EXPECT_EQ(info.runs[0].firstLine, 1u);
  EXPECT_EQ(info.runs[0].lastLine, 5u);
  EXPECT_EQ(TraceLiveCount(info.runs[0]), 0u);
  EXPECT_EQ(info.runs[0].objects.size(), 2u);
  EXPECT_EQ(info.runs[1].firstLine, 6u);
  EXPECT_EQ(LiveClasses(info.runs[1]), kPlantedLive);
  for (const TraceRunInfo& run : info.runs) EXPECT_TRUE(run.warnings.empty());
  bool live = false;
  const std::string report = FormatTraceReport("f", info, {}, live);
  EXPECT_NE(report.find("run 1, lines 1-5: unloaded 24.12.2026,03:35:11.235, summary "
                        "0,0;0,0;0,0;0,0;0,0;0,0;0,0;0,0;0,0;0,0;\n  no live objects\nrun 2, lines 6-16: "),
            std::string::npos)
      << report;
}

TEST(TraceAnalysis, AddressIsReusedAfterAFree) {
  // The second object at the same address outlives the first; the one left is the second.
  const TraceFileInfo info = AnalyzeTrace(kReuseInit1 + kReuseFree1 + kReuseInit2);
  ASSERT_EQ(info.runs.size(), 1u);
  const TraceRunInfo& run = info.runs[0];
  ASSERT_EQ(run.objects.size(), 2u);
  EXPECT_TRUE(run.objects[0].freed);
  EXPECT_EQ(run.objects[0].free.lineNumber, 2u);
  EXPECT_FALSE(run.objects[1].freed);
  EXPECT_EQ(run.objects[1].init.time, "24.12.2026,03:35:23.629");
  EXPECT_FALSE(run.hasSummary);
  EXPECT_TRUE(run.warnings.empty());

  // Freed again: nothing is left and no FREE is unmatched.
  const TraceFileInfo both = AnalyzeTrace(kReuseInit1 + kReuseFree1 + kReuseInit2 + kReuseFree1);
  EXPECT_EQ(TraceLiveCount(both.runs.at(0)), 0u);
  EXPECT_TRUE(both.runs[0].warnings.empty());
}

// Which object a FREE ends when one address is alive more than once (two writers of one file):
// the latest object of the FREE's class, or the latest one at the address when no object of
// that class is alive there. Each case lists the INITs at one address, then the FREEs, and for
// every INIT the line of the FREE that ended it (0: still alive).
TEST(TraceAnalysis, FreeEndsTheLatestObjectOfItsClassAtTheAddress) {
  const auto line = [](const char* action, const std::string& cls) {
    return "24.12.2026,03:35:30.000(0000000000)\tSYS\tOBJC" + std::string(action) +
           "\tKGLBOBJC\t0000000004\t01240F38h\t" + cls + "\r\n";
  };
  struct Case {
    std::vector<std::string> inits, frees;
    std::vector<size_t> endedBy;
  } cases[] = {
      {{"TAlpha", "TBeta"}, {"TAlpha"}, {3, 0}},
      {{"TAlpha", "TBeta"}, {"TBeta"}, {0, 3}},
      {{"TAlpha", "TBeta"}, {"TAlpha", "TBeta"}, {3, 4}},
      {{"TAlpha", "TBeta"}, {"TBeta", "TAlpha"}, {4, 3}},
      {{"TAlpha", "TBeta"}, {"TGamma"}, {0, 3}},
      {{"TAlpha", "TBeta"}, {"TGamma", "TGamma"}, {4, 3}},
      {{"TAlpha", "TBeta", "TAlpha"}, {"TAlpha"}, {0, 0, 4}},
      {{"TAlpha", "TBeta", "TAlpha"}, {"TAlpha", "TAlpha", "TBeta"}, {5, 6, 4}},
  };
  for (const Case& c : cases) {
    std::string text, name;
    for (const std::string& cls : c.inits) text += line("INIT", cls), name += "+" + cls;
    for (const std::string& cls : c.frees) text += line("FREE", cls), name += " -" + cls;
    SCOPED_TRACE(name);
    const TraceFileInfo info = AnalyzeTrace(text);
    ASSERT_EQ(info.runs.size(), 1u);
    const TraceRunInfo& run = info.runs[0];
    ASSERT_EQ(run.objects.size(), c.inits.size());
    EXPECT_TRUE(run.warnings.empty()) << run.warnings[0];
    size_t live = 0;
    for (size_t i = 0; i < c.inits.size(); ++i) {
      const TraceObjectInfo& o = run.objects[i];
      EXPECT_EQ(o.init.text, c.inits[i]);
      EXPECT_EQ(o.freed ? o.free.lineNumber : 0, c.endedBy[i]) << "object " << i;
      live += c.endedBy[i] == 0;
    }
    EXPECT_EQ(TraceLiveCount(run), live);
  }
}

// A file cut while it was written or copied: the broken line is not read, the run it belongs
// to has no summary, and what was alive at the cut is listed.
TEST(TraceAnalysis, TruncatedLastLine) {
  const size_t summaryLength = kPlantedLeak.size() - kPlantedLeak.rfind("24.12.2026");
  struct Case {
    size_t cut;  // bytes taken off the end
    bool summary;
    bool incomplete;
  } cases[] = {
      {0, true, false},
      {1, false, true},  // the LF only
      {2, false, true},  // the CR LF
      {9, false, true},  // inside the summary text
      {summaryLength - 5, false, true},
      {summaryLength, false, false},  // exactly the summary line
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cut);
    const TraceFileInfo info = AnalyzeTrace(kPlantedLeak.substr(0, kPlantedLeak.size() - c.cut));
    EXPECT_EQ(info.incompleteLastLine, c.incomplete);
    ASSERT_EQ(info.runs.size(), 1u);
    EXPECT_EQ(info.runs[0].hasSummary, c.summary);
    EXPECT_EQ(LiveClasses(info.runs[0]), kPlantedLive);
    bool live = false;
    const std::string report = FormatTraceReport("f", info, {}, live);
    EXPECT_TRUE(live);
    EXPECT_EQ(report.find("no summary; objects alive at the end of the file") != std::string::npos, !c.summary)
        << report;
    EXPECT_EQ(report.find("warning: line 11: the file ends inside this line") != std::string::npos, c.incomplete)
        << report;
  }
}

TEST(TraceAnalysis, FreeWithoutInitAndDisagreeingSummaryAreWarned) {
  // The object's INIT went to another run (another process of the module unloaded between).
  const TraceFileInfo orphan = AnalyzeTrace(WithoutLine(kPlantedLeak, "OBJCINIT\tKGLBOBJC"));
  ASSERT_EQ(orphan.runs.size(), 1u);
  EXPECT_EQ(orphan.runs[0].warnings,
            std::vector<std::string>{"line 1: FREE without INIT: OBJC 01240FA0h TObjectDbg"});
  EXPECT_EQ(LiveClasses(orphan.runs[0]), kPlantedLive);

  // A leaked object whose INIT is missing: the summary counts two, the records leave one.
  const TraceFileInfo fewer = AnalyzeTrace(WithoutLine(kPlantedLeak, "01245CA8h"));
  ASSERT_EQ(fewer.runs.size(), 1u);
  EXPECT_EQ(fewer.runs[0].warnings,
            std::vector<std::string>{"line 10: the summary disagrees with the records: "
                                     "OBJC 2,132 in the summary, 1,16 by the records"});

  std::string unreadable = kPortakitClean;
  unreadable.replace(unreadable.rfind("0,0;\r\n"), 4, "x,0;");
  EXPECT_EQ(AnalyzeTrace(unreadable).runs.at(0).warnings,
            std::vector<std::string>{"line 5: the summary cannot be read: "
                                     "0,0;0,0;0,0;0,0;0,0;0,0;0,0;0,0;0,0;x,0;"});
  bool live = true;
  const std::string report = FormatTraceReport("f", orphan, {}, live);
  EXPECT_NE(report.find("\n  warning: line 1: FREE without INIT: OBJC 01240FA0h TObjectDbg\n"), std::string::npos)
      << report;
}

// The tool's exit status and its handling of the command line, over files on disk.
class TraceReportFiles : public ::testing::Test {
 protected:
  // A folder that this case made itself: create_directory answers false for a name that is
  // there already (another case's, another process's), and the next number is tried.
  void SetUp() override {
    const std::filesystem::path temp = std::filesystem::temp_directory_path();
    for (int n = 1;; ++n) {
      dir_ = temp / ("tracereport_test_" + std::to_string(n));
      if (std::filesystem::create_directory(dir_)) break;
      ASSERT_LT(n, 1000) << "no fresh folder in " << temp;
    }
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::filesystem::path dir_;
};

TEST_F(TraceReportFiles, ExitStatus) {
  const std::string clean = Write("clean.log", kPortakitClean);
  const std::string leak = Write("leak.log", kPlantedLeak);
  const std::string empty = Write("empty.log", "");
  const std::string junk = Write("junk.log", "not a trace\r\nat all\r\n");
  const std::string missing = (dir_ / "missing.log").string();
  const std::string folder = dir_.string();
  struct Case {
    std::vector<std::string> args;
    int status;
    bool usage;
  } cases[] = {
      {{clean}, 0, false},
      {{empty}, 2, false},
      {{junk}, 2, false},
      {{"-h"}, 0, false},
      {{"--help", missing}, 0, false},
      {{leak}, 1, false},
      {{clean, leak}, 1, false},
      {{"--class", "TObjectDbg", leak}, 0, false},
      {{"--class=EWinAPIError", leak}, 1, false},
      {{"--all", clean}, 0, false},
      {{missing}, 2, false},
      {{folder}, 2, false},
      {{leak, missing, clean}, 2, false},
      {{}, 2, true},
      {{"--all"}, 2, true},
      {{"--class"}, 2, true},
      {{"--frobnicate", clean}, 2, true},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    std::string out, err;
    EXPECT_EQ(TraceReportMain(c.args, out, err), c.status);
    EXPECT_EQ(err.find("usage: tracereport") != std::string::npos, c.usage) << err;
  }
  std::string out, err;
  EXPECT_EQ(TraceReportMain({"--help"}, out, err), 0);
  EXPECT_EQ(out, "usage: tracereport [--class NAME] [--all] FILE...\n");
  EXPECT_EQ(err, "");
  out.clear();
  EXPECT_EQ(TraceReportMain({junk, empty}, out, err), 2);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "tracereport: " + junk + ": no trace records in 2 lines\ntracereport: " + empty +
                     ": no trace records in 0 lines\n");
  err.clear();
  TraceReportMain({leak, missing, folder, clean}, out, err);
  EXPECT_EQ(err, "tracereport: cannot read " + missing + ": " + std::generic_category().message(ENOENT) +
                     "\ntracereport: cannot read " + folder + ": " + std::generic_category().message(EISDIR) + "\n");
  EXPECT_EQ(out.find(leak + ": 9 records"), 0u) << out;
  EXPECT_NE(out.find("\n" + clean + ": 5 records in 5 lines, 1 run\n"), std::string::npos) << out;
}

// A file read as a stream in pieces gives the report of the same text read whole: lines that
// cross the pieces' borders, a line far too long to be a record, a last line cut off. Freed
// objects are dropped as the stream goes unless --all lists them.
TEST_F(TraceReportFiles, StreamedFileReportsAsTheWholeText) {
  const std::string logLine = "24.12.2026,03:35:06.469(0000000000)\tPROBE\t" + std::string(3000, 'p') + "\r\n";
  std::string text;
  for (int i = 0; text.size() < 3u * 1024 * 1024; ++i) {
    text += (i % 3 == 0 ? kPlantedLeak : kPortakitClean) + logLine;
    if (i == 200) text += std::string(200 * 1024, 'j') + "\r\n";
  }
  text += kReuseInit1.substr(0, 40);
  const std::string file = Write("big.log", text);
  for (bool all : {false, true}) {
    SCOPED_TRACE(all ? "--all" : "live only");
    TraceReportOptions options;
    options.all = all;
    bool live = false;
    const std::string whole = FormatTraceReport(file, AnalyzeTrace(text), options, live);
    ASSERT_TRUE(live);
    std::vector<std::string> args{file};
    if (all) args.insert(args.begin(), "--all");
    std::string out, err;
    EXPECT_EQ(TraceReportMain(args, out, err), 1);
    EXPECT_EQ(err, "");
    EXPECT_EQ(out, whole);
  }
}

// Many objects alive at once at addresses far apart and close together, freed in a scrambled
// order while others are made: each FREE finds its INIT, and exactly the ones left are alive.
TEST(TraceAnalysis, ManyObjectsAliveAtOnceArePairedByAddress) {
  std::vector<uint32_t> addresses;
  for (uint32_t i = 0; i < 1500; ++i) addresses.push_back(0x01240000 + 8 * i);
  for (uint32_t i = 1; i <= 1500; ++i) addresses.push_back(i << 20);
  std::string text;
  for (uint32_t a : addresses) text += ObjectRecord("INIT", a);
  // A scramble of the seed's; the last ten stay alive.
  const TestSeed seed(26);
  uint32_t state = seed.value();
  for (size_t i = addresses.size() - 1; i > 0; --i) {
    state = state * 1103515245u + 12345u;
    std::swap(addresses[i], addresses[state % (i + 1)]);
  }
  std::vector<std::string> left;
  for (size_t i = 0; i < addresses.size(); ++i) {
    if (i + 10 >= addresses.size()) {
      left.push_back("TObjectDbg@" + std::to_string(addresses[i]));
      continue;
    }
    text += ObjectRecord("FREE", addresses[i]);
    if (i % 3 == 0) text += ObjectRecord("INIT", addresses[i]) + ObjectRecord("FREE", addresses[i]);
  }
  const TraceFileInfo info = AnalyzeTrace(text);
  ASSERT_EQ(info.runs.size(), 1u);
  EXPECT_TRUE(info.runs[0].warnings.empty()) << info.runs[0].warnings.size() << ": " << info.runs[0].warnings[0];
  std::vector<std::string> live = LiveClasses(info.runs[0]);
  std::sort(live.begin(), live.end());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(live, left);
}

// The live-only analysis keeps no freed object: a run's objects are the ones still alive.
TEST(TraceAnalysis, StreamKeepsOnlyLiveObjectsUnlessAsked) {
  for (bool keep : {false, true}) {
    std::vector<TraceRunInfo> runs;
    TraceAnalyzer analyzer(keep, [&](TraceRunInfo&& run) { runs.push_back(std::move(run)); });
    const std::string text = kPortakitClean + kPlantedLeak;
    for (size_t pos = 0, end; (end = text.find('\n', pos)) != std::string::npos; pos = end + 1)
      analyzer.AddLine(std::string_view(text).substr(pos, end - pos));
    const TraceFileInfo info = analyzer.Finish(false);
    EXPECT_EQ(info.records, 14u);
    EXPECT_TRUE(info.runs.empty());
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].objects.size(), keep ? 2u : 0u);
    EXPECT_EQ(runs[1].objects.size(), keep ? 5u : 2u);
    EXPECT_EQ(LiveClasses(runs[1]), kPlantedLive);
    EXPECT_TRUE(runs[1].warnings.empty());
  }
}


// A trace of the ways lines go wrong, for reading it in pieces and in parts: debug-log lines, a
// line far too long to be a record and one just long enough, a CR inside a record's text, LF
// line ends, a FREE without INIT, a disagreeing summary, objects left alive, a cut last line.
std::string MixedTrace() {
  std::string text = kPortakitClean;
  const std::string init = kReuseInit1.substr(0, kReuseInit1.size() - 2);  // without CR LF
  text += init + std::string(64 * 1024 - init.size(), 'x') + "\r\n";     // a record of the longest kind
  text += init + std::string(64 * 1024 + 1 - init.size(), 'x') + "\r\n";  // one byte too long
  text += std::string(200 * 1024, 'j') + "\r\n";
  text += init + "\rTObjectDbg\r\n";  // a CR in the text: no record
  text += WithoutLine(kPlantedLeak, "OBJCINIT\tKGLBOBJC");
  std::string lf = kPortakitClean;
  for (size_t at; (at = lf.find('\r')) != std::string::npos;) lf.erase(at, 1);
  text += lf + kReuseInit1 + kReuseFree1 + kReuseInit2;
  text += WithoutLine(kPlantedLeak, "01245CA8h");
  for (int i = 0; i < 40; ++i) text += i % 7 == 0 ? kPlantedLeak : kPortakitClean;
  return text + kReuseInit1.substr(0, 50);
}

// The report of a text, read line by line: the reference for reading it in pieces.
std::string ReportByLines(const std::string& text, bool all) {
  std::vector<TraceRunInfo> runs;
  TraceAnalyzer analyzer(all, [&](TraceRunInfo&& run) { runs.push_back(std::move(run)); });
  size_t pos = 0;
  for (size_t end; (end = text.find('\n', pos)) != std::string::npos; pos = end + 1)
    analyzer.AddLine(std::string_view(text).substr(pos, end - pos));
  TraceFileInfo info = analyzer.Finish(pos < text.size());
  info.runs = std::move(runs);
  TraceReportOptions options;
  options.all = all;
  bool live = false;
  return FormatTraceReport("f", info, options, live);
}

// Lines that go on from one piece into the next read as they do whole, whatever the pieces'
// size: a record cut inside its fixed fields, its text or its CR LF, a long line cut anywhere
// (a piece of 65537 bytes ends the second text's first line just before its LF).
TEST(TraceAnalysis, TextInPiecesReadsAsLineByLine) {
  const std::string init = kReuseInit1.substr(0, kReuseInit1.size() - 2);
  const std::string longest = init + std::string(64 * 1024 - init.size(), 'x') + "\r\n";
  const std::string mixed = ReportByLines(MixedTrace(), false);
  ASSERT_NE(mixed.find("FREE without INIT"), std::string::npos) << mixed;
  ASSERT_NE(mixed.find("the file ends inside this line"), std::string::npos) << mixed;
  ASSERT_EQ(ReportByLines(longest, false).find("f: 1 records in 1 lines"), 0u) << "the longest record";
  for (const std::string& text : {MixedTrace(), longest + kReuseFree1 + kPlantedLeak})
  for (bool all : {false, true}) {
    const std::string want = ReportByLines(text, all);
    for (size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{5}, size_t{78}, size_t{79}, size_t{80},
                         size_t{81}, size_t{4093}, size_t{65537}, text.size()}) {
      SCOPED_TRACE(std::to_string(piece) + (all ? " --all" : ""));
      std::vector<TraceRunInfo> runs;
      TraceAnalyzer analyzer(all, [&](TraceRunInfo&& run) { runs.push_back(std::move(run)); });
      for (size_t at = 0; at < text.size(); at += piece) analyzer.AddText(std::string_view(text).substr(at, piece));
      TraceFileInfo info = analyzer.Finish();
      info.runs = std::move(runs);
      TraceReportOptions options;
      options.all = all;
      bool live = false;
      EXPECT_EQ(FormatTraceReport("f", info, options, live), want);
    }
  }
}

// A file read in parts at once reports as it does read whole: parts that start inside a line
// or at a line's start, a run that crosses several parts or every one of them, parts without a
// summary, more parts than lines. So does a report larger than may be held back until the
// file's counts are known: the file is counted to its end, then read again from the run that did
// not fit (none fits with nothing held; with a little, a few runs do).
TEST_F(TraceReportFiles, FileReadInPartsReportsAsReadWhole) {
  std::string longRun;  // one run from the first byte to the last summary
  for (int i = 0; i < 300; ++i) longRun += kReuseInit1 + kReuseFree1;
  longRun += kPlantedLeak;
  std::string noSummary;
  for (int i = 0; i < 100; ++i) noSummary += kReuseInit1 + kReuseFree1 + kReuseInit2 + kReuseFree1;
  // Blocks of 2000 bytes each, so that 2 and 4 parts start exactly at a block: a summary at the
  // start of the second and the fourth block, none in the third.
  const auto block = [](std::string text) {
    text += std::string(2000 - 2 - text.size(), 'p') + "\r\n";
    return text;
  };
  const std::string summary = kPortakitClean.substr(kPortakitClean.rfind("24.12"));
  const std::string blocks = block(kPlantedLeak) + block(summary) + block("") + block(summary);
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"mixed", MixedTrace()},
      {"summaries where parts start", blocks},
      {"one long run", longRun},
      {"no summary", noSummary + kReuseInit1},
      {"one line", kReuseInit1},
      {"summaries only", kPortakitClean.substr(kPortakitClean.rfind("24.12")) +
                             kPortakitClean.substr(kPortakitClean.rfind("24.12"))},
      {"a large run between small ones", kPlantedLeak + LeakingRun(300) + kPortakitClean + kPlantedLeak},
  };
  for (const Case& c : cases) {
    const std::string file = Write("parts.log", c.text);
    for (bool all : {false, true}) {
      TraceReportOptions options;
      options.all = all;
      bool live = false;
      const std::string whole = FormatTraceReport(file, AnalyzeTrace(c.text), options, live);
      std::vector<std::string> args{file};
      if (all) args.insert(args.begin(), "--all");
      const struct {
        size_t held;
        std::vector<unsigned> readers;
      } readings[] = {
          {TraceReadOptions{}.heldBytes, {1u, 2u, 3u, 4u, 5u, 8u, 13u, 200u}},
          {0, {1u, 2u, 4u}},
          {2000, {1u, 3u, 13u}},
      };
      for (const auto& reading : readings)
      for (unsigned readers : reading.readers) {
        for (size_t piece : {size_t{97}, size_t{1} << 20}) {
          SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(readers) + " readers, pieces of " +
                       std::to_string(piece) + ", " + std::to_string(reading.held) + " bytes held" +
                       (all ? ", --all" : ""));
          TraceReadOptions read;
          read.readers = readers;
          read.pieceBytes = piece;
          read.heldBytes = reading.held;
          std::string out, err;
          EXPECT_EQ(TraceReportMain(args, out, err, read), live ? 1 : 0);
          EXPECT_EQ(err, "");
          EXPECT_EQ(out, whole);
        }
      }
    }
  }
}

// A line too long to be a record is not read, and the report's head names it with its number
// and its length (without its line end), however the file is read: whole, line by line, or in
// pieces that the line goes on across.
TEST_F(TraceReportFiles, LinesTooLongToBeRecordsAreNamed) {
  const std::string init = kReuseInit1.substr(0, kReuseInit1.size() - 2);
  const std::string text = kReuseInit1 +
                           init + std::string(64 * 1024 - init.size(), 'x') + "\r\n" +      // the longest record
                           init + std::string(64 * 1024 + 1 - init.size(), 'x') + "\r\n" +  // one byte more
                           std::string(3 << 20, 'j') + "\n" + kReuseFree1 + std::string(100000, 'k');
  const std::string head =
      ": 3 records in 5 lines, 1 run\n"
      "warning: line 3: the line is too long to be a record (65537 bytes); it is not read\n"
      "warning: line 4: the line is too long to be a record (3145728 bytes); it is not read\n"
      "warning: line 6: the file ends inside this line; it is not read\n"
      "run 1, lines 1-5: no summary; objects alive at the end of the file\n"
      "  live   24.12.2026,03:35:23.628  OBJC  KGLBOBJC  4 bytes  01240F38h  TObjectDbg";
  bool live = false;
  EXPECT_EQ(FormatTraceReport("f", AnalyzeTrace(text), {}, live).substr(0, head.size() + 1), "f" + head);
  EXPECT_EQ(ReportByLines(text, false).substr(0, head.size() + 1), "f" + head);
  const std::string file = Write("long.log", text);
  for (size_t piece : {size_t{4093}, size_t{1} << 20}) {
    SCOPED_TRACE(piece);
    TraceReadOptions read;
    read.pieceBytes = piece;
    std::string out, err;
    EXPECT_EQ(TraceReportMain({file}, out, err, read), 1);
    EXPECT_EQ(out.substr(0, file.size() + head.size()), file + head);
  }
}

// The report goes to its sink as it is made, in pieces of a bounded size, whether it is held
// back (a run of a few thousand live objects) or written while the file is read again (held
// back no more than that run's first lines).
TEST_F(TraceReportFiles, ReportIsHandedOnInPieces) {
  std::string text = kPlantedLeak + LeakingRun(20000);
  for (int i = 0; i < 20; ++i) text += kPortakitClean + kPlantedLeak;
  const std::string file = Write("pieces.log", text);
  bool live = false;
  const std::string whole = FormatTraceReport(file, AnalyzeTrace(text), {}, live);
  ASSERT_GT(whole.size(), 1u << 20);
  for (size_t held : {size_t{64} << 10, TraceReadOptions{}.heldBytes}) {
    SCOPED_TRACE(held);
    TraceReadOptions read;
    read.heldBytes = held;
    std::string out, err;
    size_t pieces = 0, largest = 0;
    EXPECT_EQ(TraceReportMain({file}, [&](std::string_view piece) {
                ++pieces;
                largest = std::max(largest, piece.size());
                out.append(piece);
              }, err, read), 1);
    EXPECT_EQ(err, "");
    EXPECT_EQ(out, whole);
    EXPECT_GE(pieces, whole.size() / (128 << 10));
    EXPECT_LE(largest, size_t{128} << 10);
  }
}

// A file rewritten while its report is written, between the reading that counts it and the one
// that lists the runs which did not fit: that is said, and the file does not count as read.
TEST_F(TraceReportFiles, FileCutWhileItIsReadAgainIsNamed) {
  std::string text = LeakingRun(3000);
  for (int i = 0; i < 50; ++i) text += kPlantedLeak;
  const std::string file = Write("cut.log", text);
  TraceReadOptions read;
  read.readers = 1;
  read.heldBytes = 0;
  read.pieceBytes = 4096;
  bool cut = false;
  std::string out, err;
  EXPECT_EQ(TraceReportMain({file}, [&](std::string_view piece) {
              if (!cut) std::filesystem::resize_file(file, text.size() / 2);
              cut = true;
              out.append(piece);
            }, err, read), 2);
  EXPECT_TRUE(cut);
  EXPECT_EQ(out.find(file + ": "), 0u) << out.substr(0, 200);
  EXPECT_EQ(err, "tracereport: " + file + ": it changed while it was read; the report of it above is not complete\n");
}

#ifndef _WIN32
#if defined(__SANITIZE_ADDRESS__)
#define PK_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PK_TEST_SANITIZED 1
#endif
#endif

// The heap running out while a run's objects are kept is said in one sentence that names the
// file, with exit status 2; nothing aborts. The tool runs in a process of its own whose data
// is capped below what the run's 400 000 live objects take (the sanitizers' shadow memory does
// not fit under a cap, so the sanitized build leaves this out).
TEST_F(TraceReportFiles, OutOfMemoryIsSaidInOneSentence) {
#ifdef PK_TEST_SANITIZED
  GTEST_SKIP() << "a cap on the data leaves the sanitizers no room";
#else
  const std::string file = (dir_ / "many.log").string();
  {
    std::ofstream f(file, std::ios::binary);
    PutLeakingRun(f, 400000);
  }
  const std::string tool = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "tracereport").string();
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipe[0]);
    dup2(pipe[1], STDERR_FILENO);
    const int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, STDOUT_FILENO);
    const rlimit limit{24 << 20, 24 << 20};
    setrlimit(RLIMIT_DATA, &limit);
    execl(tool.c_str(), "tracereport", file.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipe[1]);
  std::string err;
  char buf[256];
  for (ssize_t got; (got = read(pipe[0], buf, sizeof buf)) > 0;) err.append(buf, static_cast<size_t>(got));
  close(pipe[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << ": " << err;
  EXPECT_EQ(WEXITSTATUS(status), 2) << err;
  const std::string start = "tracereport: cannot read " + file + ": out of memory at line ";
  EXPECT_EQ(err.substr(0, start.size()), start) << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
  EXPECT_NE(err.find(" objects alive in its run"), std::string::npos) << err;
#endif
}
#endif

}  // namespace
