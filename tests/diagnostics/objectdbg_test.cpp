#include "diagnostics/objectdbg.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <regex>
#include <type_traits>
#include <string>
#include <vector>

#include "tests/common/childrun.h"
#include "tests/common/testfiles.h"

using namespace winutil;
using namespace winutil::test;

// GCC does not pair a class's operator new with its destroying delete and warns wrongly.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

TEST(TraceRecordLine, FieldsAtTheirOffsets) {
  TraceTime t{2024, 3, 7, 9, 5, 4, 32};
  std::string line = FormatTraceRecord(t, tkObjc, false, "KGLBOBJC", 4,
                                       reinterpret_cast<void*>(0x00AB12F0), "TObjectDbg");
  EXPECT_EQ(line, "07.03.2024,09:05:04.032(0000000000)\tSYS\tOBJCINIT\tKGLBOBJC\t0000000004\t00AB12F0h\tTObjectDbg");
  EXPECT_EQ(line.substr(40, 8), "OBJCINIT");
  EXPECT_EQ(line.substr(58, 10), "0000000004");
  EXPECT_EQ(line.substr(69, 9), "00AB12F0h");
  EXPECT_EQ(line.substr(79), "TObjectDbg");

  struct Case { uint8_t kind; bool isFree; const char* name; } kinds[] = {
      {0, true, "APPLFREE"}, {9, false, "VMEMINIT"}, {10, true, "CUSTFREE"}, {200, false, "CUSTINIT"},
  };
  for (const auto& k : kinds)
    EXPECT_EQ(FormatTraceRecord(t, k.kind, k.isFree, "KGLBINFN", 0, nullptr, "").substr(40, 8), k.name);
  EXPECT_EQ(FormatTraceRecord(t, 4, false, "T", 0, nullptr, std::string(300, 'n')).size(), 79u + 255u);
}

TEST(TraceBaseName, ModuleFileNames) {
  struct Case { const char* path; const char* base; } cases[] = {
      {"C:\\host\\VELDOMirandel.dll", "VELDOMirandel"},
      {"C:\\dir.d\\plugin", "plugin"},
      {"C:\\a\\b.c.dll", "b.c"},
      {"D:tool.exe", "tool"},
      {"C:\\a\\.dll", "$"},
      {"", "$"},
  };
  for (const auto& c : cases) EXPECT_EQ(TraceBaseName(c.path), c.base) << c.path;
}

struct TDerivedDbg : TObjectDbg {
  PK_TRACED_CLASS(TDerivedDbg)
 public:
  TDerivedDbg() : TObjectDbg(TracedAs<TDerivedDbg>{}) {}
  int extra[3] = {};
  static inline int destroyed = 0;

 protected:
  ~TDerivedDbg() override { ++destroyed; }
};

TEST(TObjectDbg, DerivedClassesNameThemselvesAndAreDestroyedWhole) {
  EXPECT_EQ(sizeof(TObjectDbg), 4u);
  std::unique_ptr<TObjectDbg> p(new TDerivedDbg());
  EXPECT_STREQ(p->ClassName(), "TDerivedDbg");
  EXPECT_EQ(p->InstanceSize(), 16);
  p.reset();
  EXPECT_EQ(TDerivedDbg::destroyed, 1) << "delete through the base runs the derived destructor";
}

// A traced object that lives on the stack or as a member writes INIT and never FREE, so the
// summary would report a leak that is none: the base itself, like the traced classes, can be
// made only with new and freed by delete or std::unique_ptr.
TEST(TObjectDbg, BaseCannotLiveOnTheStack) {
  static_assert(!std::is_destructible_v<TObjectDbg>, "a TObjectDbg on the stack would never be freed");
  static_assert(!std::is_destructible_v<TDerivedDbg>);
  std::unique_ptr<TObjectDbg> owned(new TObjectDbg());
  EXPECT_STREQ(owned->ClassName(), "TObjectDbg");
  owned.reset();
}

// The probe's trace file and marker in the temporary directory it shares with this program.
class TraceFiles : public ::testing::Test {
 protected:
  void SetUp() override { Use("diagprobe"); }
  void TearDown() override { Clean(); }
  // The files of the module with this base name, none of them there yet.
  void Use(const std::string& base) {
    files_ = TraceFilesOf(base);
    Clean();
  }
  void Clean() { files_.Remove(); }
  void CreateMarker() { ASSERT_TRUE(files_.Mark()); }
  std::string Run(const char* mode) {
    SetEnvironmentVariableA("PK_PROBE", mode);
    ChildResult r = RunChild(TestBinDir() + "diagprobe.exe", "diagprobe.exe");
    SetEnvironmentVariableA("PK_PROBE", nullptr);
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.exitCode, 0u);
    return r.output;
  }
  // The log's lines as they are.
  std::vector<std::string> RawLines() {
    const std::string all = ReadWholeFile(files_.log);
    if (!all.empty()) {
      EXPECT_EQ(all.substr(all.size() - 2), "\r\n") << "every record ends in CR LF";
    }
    return SplitCrLfLines(all);
  }
  // The log's lines without their time stamps (the first 23 characters), or none.
  std::vector<std::string> Lines(bool* exists = nullptr) {
    if (exists) *exists = GetFileAttributesA(files_.log.c_str()) != INVALID_FILE_ATTRIBUTES;
    std::vector<std::string> lines;
    for (const std::string& line : RawLines()) {
      EXPECT_GE(line.size(), 79u) << line;
      if (line.size() < 79) continue;
      EXPECT_EQ(line[2], '.');
      EXPECT_EQ(line[10], ',');
      EXPECT_EQ(line[19], '.');
      lines.push_back(line.substr(23));
    }
    return lines;
  }
  TraceFilesOf files_{"diagprobe"};
};

const std::string kClean = "0,0;0,0;0,0;0,0;0,0;0,0;0,0;0,0;0,0;0,0;";

// With the marker, an object made and freed writes an INIT and a FREE record and the summary
// is clean; so it is for an object whose constructor throws after its traced base was made.
TEST_F(TraceFiles, MarkerTracesAPairAndACleanSummary) {
  const struct {
    const char* mode;
    const char* size;
    const char* className;
  } cases[] = {{"trace-pair", "0000000004", "TObjectDbg"}, {"trace-throw", "0000000012", "TFailingDbg"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    Clean();
    CreateMarker();
    std::string address = Run(c.mode);
    ASSERT_EQ(address.size(), 8u);
    const std::string object = std::string(c.size) + "\t" + address + "h\t" + c.className;
    std::vector<std::string> expected = {
        "(0000000000)\tSYS\tOBJCINIT\tKGLBOBJC\t" + object,
        "(0000000000)\tSYS\tOBJCFREE\tKGLBOBJC\t" + object,
        "(0000000000)\tSYS\tAPPLFREE\tKGLBINFN\t0000000000\t00000000h\t" + kClean,
    };
    EXPECT_EQ(Lines(), expected);
  }
}

TEST_F(TraceFiles, LeakedObjectLeavesMemleak) {
  CreateMarker();
  std::string address = Run("trace-leak");
  std::vector<std::string> expected = {
      "(0000000000)\tSYS\tOBJCINIT\tKGLBOBJC\t0000000004\t" + address + "h\tTObjectDbg",
      "(0000000000)\tSYS\tAPPLFREE\tKGLBINFN\t0000000000\t00000000h\t"
      "0,0;0,0;0,0;1,4;0,0;0,0;0,0;0,0;0,0;0,0;MEMLEAK",
  };
  EXPECT_EQ(Lines(), expected);
}

TEST_F(TraceFiles, WithoutMarkerOnlyANonZeroSummaryIsWritten) {
  Run("trace-pair");
  bool exists = true;
  EXPECT_TRUE(Lines(&exists).empty());
  EXPECT_FALSE(exists) << "a clean run without the marker writes nothing";

  // A caller's counted record is written (callers test the switch themselves), and the summary
  // follows because a counter is left.
  Run("trace-cust");
  std::vector<std::string> expected = {
      "(0000000000)\tSYS\tCUSTINIT\tTESTCUST\t0000000012\t00001234h\tcustom",
      "(0000000000)\tSYS\tAPPLFREE\tKGLBINFN\t0000000000\t00000000h\t"
      "0,0;0,0;0,0;0,0;0,0;0,0;0,0;0,0;0,0;1,12;MEMLEAK",
  };
  EXPECT_EQ(Lines(), expected);
}

// The summary reads the counters under their lock; one that runs out of memory leaves the lock
// free, so the next record or summary still gets it.
TEST_F(TraceFiles, SummaryOutOfMemoryLeavesTheCountersLockFree) {
  EXPECT_EQ(Run("trace-nomem"), "1 1") << "<bad_alloc raised> <lock taken by the next summary>";
}

// Many tracing writers at once, in threads and in processes: every record lands whole, once.
struct TraceBurstCase {
  const char* name;
  int processes;
  int threads;
  int count;  // objects made and freed per thread
};

TEST_F(TraceFiles, OverlappingWritersLoseNoRecord) {
  CreateMarker();
  const TraceBurstCase cases[] = {{"16 threads", 1, 16, 1000}, {"16 processes", 16, 1, 250}};
  const std::string stamp = "\\d\\d\\.\\d\\d\\.\\d{4},\\d\\d:\\d\\d:\\d\\d\\.\\d{3}";
  const std::regex object("^" + stamp + "\\(0000000000\\)\tSYS\tOBJC(INIT|FREE)\tKGLBOBJC\t0000000004\t[0-9A-F]{8}h\tTObjectDbg$");
  const std::regex summary("^" + stamp + "\\(0000000000\\)\tSYS\tAPPLFREE\tKGLBINFN\t0000000000\t00000000h\t" + kClean + "$");
  for (const TraceBurstCase& c : cases) {
    SCOPED_TRACE(c.name);
    DeleteFileA(files_.log.c_str());
    SetEnvironmentVariableA("PK_PROBE", "trace-burst");
    SetEnvironmentVariableA("PK_PROBE_THREADS", std::to_string(c.threads).c_str());
    SetEnvironmentVariableA("PK_PROBE_COUNT", std::to_string(c.count).c_str());
    const std::string failures = RunTogether("diagprobe", std::vector<std::string>(c.processes, ""), 120000);
    for (const char* v : {"PK_PROBE", "PK_PROBE_THREADS", "PK_PROBE_COUNT"}) SetEnvironmentVariableA(v, nullptr);
    EXPECT_EQ(failures, "");

    size_t made = 0, freed = 0, summaries = 0, torn = 0;
    std::string firstTorn;
    for (const std::string& line : RawLines()) {
      std::smatch m;
      if (std::regex_match(line, summary))
        ++summaries;
      else if (std::regex_match(line, m, object))
        ++(m[1] == "INIT" ? made : freed);
      else if (torn++ == 0)
        firstTorn = line;
    }
    const size_t expected = size_t(c.processes) * c.threads * c.count;
    EXPECT_EQ(made, expected);
    EXPECT_EQ(freed, expected);
    EXPECT_EQ(summaries, size_t(c.processes));
    EXPECT_EQ(torn, 0u) << "first: " << firstTorn;
  }
}

// Threads that come and go by the thousand, 64 at a time, each taking its service object,
// with the library linked into the program and inside a DLL: every run ends, and with tracing
// on its summary shows nothing left.
struct ChurnCase {
  const char* mode;  // of churnhost.exe
  const char* module;
  bool traced;
};

using ThreadChurn = TraceFiles;

TEST_F(ThreadChurn, ThreadsComingAndGoingNeverHang) {
  const ChurnCase cases[] = {
      {"static", "churnhost", true}, {"dll", "storedll", true}, {"dll", "storedll", false}};
  const int kThreads = 5000, kRounds = 3;
  for (const ChurnCase& c : cases) {
    for (int round = 1; round <= kRounds; ++round) {
      SCOPED_TRACE(std::string(c.mode) + (c.traced ? " traced" : " untraced") + ", round " + std::to_string(round));
      Use(c.module);
      if (c.traced) CreateMarker();
      Background child("churnhost", std::string(c.mode) + " " + std::to_string(kThreads) + " 64");
      DWORD code = 1;
      ASSERT_TRUE(child.Wait(90000, &code)) << "still running after 90 s: " << child.Output();
      EXPECT_EQ(code, 0u) << child.Output();
      size_t made = 0, freed = 0;
      std::vector<std::string> lines = Lines();
      for (const std::string& line : lines) {
        if (line.find("\tTWindowsAPI") == std::string::npos) continue;
        ++(line.find("OBJCINIT") != std::string::npos ? made : freed);
      }
      if (c.traced) {
        EXPECT_EQ(made, size_t(kThreads));
        EXPECT_EQ(freed, size_t(kThreads));
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "(0000000000)\tSYS\tAPPLFREE\tKGLBINFN\t0000000000\t00000000h\t" + kClean);
      } else {
        EXPECT_TRUE(lines.empty()) << lines.front();
      }
    }
  }
}

}  // namespace
