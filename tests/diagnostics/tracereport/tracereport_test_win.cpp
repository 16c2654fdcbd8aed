// tracereport.exe on trace files written by real runs: the probe program of this area (which
// leaves one string list and one exception alive on purpose) and portakit.exe, each with its
// tracing marker in the temporary directory.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/owners.h"
#include "tracereader/tracereport.h"
#include "tests/common/childrun.h"
#include "tests/common/desktopfirst.h"
#include "tests/common/testfiles.h"

using namespace winutil;
using namespace winutil::test;

namespace {

// The report's lines (CR LF: the console's text mode) that start with `prefix`.
std::vector<std::string> LinesStarting(const std::string& output, const std::string& prefix) {
  std::vector<std::string> r;
  for (const std::string& line : SplitCrLfLines(output))
    if (line.rfind(prefix, 0) == 0) r.push_back(line);
  return r;
}

// The trace files and markers of the programs these tests run, in the temporary directory they
// share with this program; removed before and after each test.
class TraceReportRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    char buf[MAX_PATH];
    temp_ = std::string(buf, GetTempPathA(MAX_PATH, buf));
    Clean();
  }
  void TearDown() override { Clean(); }

  std::string TraceFile(const std::string& base) const { return TraceFilesOf(base).log; }
  void Mark(const std::string& base) { ASSERT_TRUE(TraceFilesOf(base).Mark()); }
  void Clean() {
    for (const char* base : {"traceprobe", "portakit"}) TraceFilesOf(base).Remove();
    DeleteFileA(cut_.c_str());
  }

  // A run of the probe; its output (the addresses it prints) comes back.
  std::string Probe(const char* mode, const std::string& args = "") {
    SetEnvironmentVariableA("PK_PROBE", mode);
    const ChildResult r = RunChild(TestBinDir() + "traceprobe.exe", "traceprobe.exe" + args);
    SetEnvironmentVariableA("PK_PROBE", nullptr);
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.exitCode, 0u);
    return r.output;
  }
  ChildResult Report(const std::string& args) {
    return RunChild(TestBinDir() + "tracereport.exe", "tracereport.exe " + args);
  }

  std::string temp_;
  std::string cut_;
};

// A program that leaves exactly one TStringListDbg and one EWinAPIError alive, with debug-log
// lines written into the same file between its records: exactly those two are named.
TEST_F(TraceReportRuns, PlantedLeakNamesExactlyTheLeftObjects) {
  Mark("traceprobe");
  const std::string out = Probe("leak", " /DebuggingClasses=PROBE");
  const std::string list = out.substr(out.size() - 17, 8), error = out.substr(out.size() - 8);
  const std::string file = TraceFile("traceprobe");
  ASSERT_NE(ReadWholeFile(file).find("\tPROBE\tobject\t"), std::string::npos) << "debug-log lines in the file";

  const ChildResult r = Report("\"" + file + "\"");
  EXPECT_EQ(r.exitCode, 1u) << r.output;
  const std::vector<std::string> live = LinesStarting(r.output, "  live ");
  ASSERT_EQ(live.size(), 2u) << r.output;
  EXPECT_EQ(live[0].substr(34), "OBJC  KDIFSTRL  16 bytes  " + list + "h  TStringListDbg") << r.output;
  EXPECT_EQ(live[1].substr(34, 16), "OBJC  KDIFEXCP  ");
  EXPECT_EQ(live[1].substr(live[1].size() - 25), "  " + error + "h  EWinAPIError");
  EXPECT_EQ(LinesStarting(r.output, "  class ").size(), 2u) << r.output;
  EXPECT_TRUE(LinesStarting(r.output, "  warning").empty()) << r.output;
  EXPECT_EQ(SplitCrLfLines(r.output)[0], file + ": 9 records in 11 lines, 1 run");

  // One class at a time.
  EXPECT_EQ(Report("--class TObjectDbg \"" + file + "\"").exitCode, 0u);
  const ChildResult one = Report("--class=TStringListDbg --all \"" + file + "\"");
  EXPECT_EQ(one.exitCode, 1u);
  EXPECT_EQ(LinesStarting(one.output, "  live ").size(), 1u) << one.output;
  EXPECT_EQ(LinesStarting(one.output, "  freed ").size(), 1u) << one.output;
}

TEST_F(TraceReportRuns, TwoRunsOneCleanOneLeakingAndACutCopy) {
  Mark("traceprobe");
  Probe("clean");
  Probe("leak");
  const std::string file = TraceFile("traceprobe");
  ChildResult r = Report("\"" + file + "\"");
  EXPECT_EQ(r.exitCode, 1u);
  std::vector<std::string> runs = LinesStarting(r.output, "run ");
  ASSERT_EQ(runs.size(), 2u) << r.output;
  EXPECT_EQ(runs[0].substr(0, 18), "run 1, lines 1-7: ");
  const std::vector<std::string> lines = SplitCrLfLines(r.output);
  EXPECT_EQ(lines[2], "  no live objects") << r.output;
  EXPECT_EQ(LinesStarting(r.output, "  live ").size(), 2u) << r.output;

  // The same file cut inside its last line, as if the program had died writing it.
  const std::string text = ReadWholeFile(file);
  cut_ = temp_ + "tracereport_cut.log";
  {
    const UniqueHandle h(CreateFileA(cut_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    ASSERT_TRUE(h);
    DWORD written = 0;
    WriteFile(h.get(), text.data(), static_cast<DWORD>(text.size() - 9), &written, nullptr);
  }
  r = Report("\"" + cut_ + "\"");
  EXPECT_EQ(r.exitCode, 1u);
  runs = LinesStarting(r.output, "run ");
  ASSERT_EQ(runs.size(), 2u) << r.output;
  EXPECT_EQ(runs[1].substr(runs[1].find(':')), ": no summary; objects alive at the end of the file");
  EXPECT_EQ(LinesStarting(r.output, "warning: line 16: the file ends inside this line").size(), 1u) << r.output;
  EXPECT_EQ(LinesStarting(r.output, "  live ").size(), 2u) << r.output;

}

TEST_F(TraceReportRuns, ReusedAddressIsPairedWithItsOwnObject) {
  Mark("traceprobe");
  const std::string out = Probe("reuse");
  ASSERT_EQ(out.substr(0, 8), out.substr(9, 8)) << "the heap handed out the same address again";
  const ChildResult r = Report("--all \"" + TraceFile("traceprobe") + "\"");
  EXPECT_EQ(r.exitCode, 0u) << r.output;
  EXPECT_EQ(LinesStarting(r.output, "  freed ").size(), 2u) << r.output;
  EXPECT_TRUE(LinesStarting(r.output, "  warning").empty()) << r.output;
}

// Two processes of one module writing one file at once: the first one's object is alive when
// the second one unloads, and freed after. The records cannot tell the processes apart, so the
// report shows the object in the second's run and warns twice.
TEST_F(TraceReportRuns, TwoProcessesAtOnceGiveWarnings) {
  Mark("traceprobe");
  const std::string eventName = "pk_traceprobe_go_" + std::to_string(GetCurrentProcessId());
  const UniqueHandle go(CreateEventA(nullptr, TRUE, FALSE, eventName.c_str()));
  ASSERT_TRUE(go);
  SetEnvironmentVariableA("PK_PROBE", "hold");
  SetEnvironmentVariableA("PK_PROBE_EVENT", eventName.c_str());
  Background holder("traceprobe", "");
  SetEnvironmentVariableA("PK_PROBE", nullptr);
  SetEnvironmentVariableA("PK_PROBE_EVENT", nullptr);
  ASSERT_TRUE(holder.started());
  const std::string file = TraceFile("traceprobe");
  for (int i = 0; i < 200 && ReadWholeFile(file).find("OBJCINIT") == std::string::npos; ++i) Sleep(50);
  Probe("clean");
  SetEvent(go.get());
  DWORD code = 0;
  EXPECT_TRUE(holder.Wait(30000, &code)) << "the holding probe is still running after 30 s";
  EXPECT_EQ(code, 0u) << holder.Output();

  const ChildResult r = Report("\"" + file + "\"");
  EXPECT_EQ(r.exitCode, 1u) << r.output;
  EXPECT_EQ(LinesStarting(r.output, "run ").size(), 2u) << r.output;
  const std::vector<std::string> live = LinesStarting(r.output, "  live ");
  ASSERT_EQ(live.size(), 1u) << r.output;
  EXPECT_EQ(live[0].substr(live[0].size() - 10), "TObjectDbg");
  EXPECT_EQ(LinesStarting(r.output, "  warning: line ").size(), 2u) << r.output;
  EXPECT_NE(r.output.find(": the summary disagrees with the records: OBJC 0,0 in the summary, 1,4 by the records"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find(": FREE without INIT: OBJC "), std::string::npos) << r.output;
}

// The address space of this process taken while it lives, all but one block of at least
// `room` bytes: the heap can grow by no more than that.
class AddressSpaceTaken {
 public:
  explicit AddressSpaceTaken(size_t room) {
    blocks_.reserve(1 << 14);
    for (size_t size = size_t{1} << 30; size >= (64 << 10); size /= 2)
      while (blocks_.size() < blocks_.capacity()) {
        void* p = VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS);
        if (!p) break;
        blocks_.push_back({p, size});
      }
    // The blocks go from the largest to the smallest: the last one of `room` or more is let go.
    for (size_t i = blocks_.size(); i-- > 0;)
      if (blocks_[i].size >= room) {
        VirtualFree(blocks_[i].at, 0, MEM_RELEASE);
        blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
  }
  ~AddressSpaceTaken() {
    for (const Block& b : blocks_) VirtualFree(b.at, 0, MEM_RELEASE);
  }
  AddressSpaceTaken(const AddressSpaceTaken&) = delete;
  AddressSpaceTaken& operator=(const AddressSpaceTaken&) = delete;
  size_t taken() const {
    size_t n = 0;
    for (const Block& b : blocks_) n += b.size;
    return n;
  }

 private:
  struct Block {
    void* at;
    size_t size;
  };
  std::vector<Block> blocks_;
};

// The heap running out while a run's objects are kept (300 000 of them, some 10 MB, with 4 MB
// of address space left): one sentence that names the file and exit status 2, where the 32-bit
// build used to abort.
TEST_F(TraceReportRuns, OutOfMemoryIsSaidInOneSentence) {
  cut_ = temp_ + "tracereport_many.log";
  {
    std::ofstream f(cut_, std::ios::binary);
    for (uint32_t i = 0; i < 300000; ++i) {
      char line[128];
      std::snprintf(line, sizeof line,
                    "24.12.2026,03:35:30.000(0000000000)\tSYS\tOBJCINIT\tKGLBOBJC\t0000000004\t%08Xh\tTObjectDbg\r\n",
                    0x10000000u + 16 * i);
      f << line;
    }
  }
  TraceReadOptions read;
  read.readers = 1;
  std::string out, err;
  int status;
  size_t taken;
  {
    const AddressSpaceTaken space(4 << 20);
    taken = space.taken();
    status = TraceReportMain({cut_}, out, err, read);
  }
  ASSERT_GT(taken, size_t{256} << 20) << "the address space could not be taken";
  EXPECT_EQ(status, 2) << err;
  EXPECT_EQ(out, "");
  const std::string start = "tracereport: cannot read " + cut_ + ": out of memory at line ";
  EXPECT_EQ(err.substr(0, start.size()), start) << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
  EXPECT_NE(err.find(" objects alive in its run"), std::string::npos) << err;
}

// portakit.exe with its marker: every object its commands make is freed by the time it ends.
TEST_F(TraceReportRuns, PortakitLeavesNothingAlive) {
  Mark("portakit");
  for (const char* args : {"STOPSVC pk_no_such_service", "WAIT 10", "UPDATEINF nothere.dll"}) {
    const ChildResult r = RunChild(TestBinDir() + "portakit.exe", std::string("portakit.exe ") + args);
    EXPECT_TRUE(r.started);
  }
  const ChildResult r = Report("--all \"" + TraceFile("portakit") + "\"");
  EXPECT_EQ(r.exitCode, 0u) << r.output;
  EXPECT_EQ(LinesStarting(r.output, "run ").size(), 3u) << r.output;
  EXPECT_EQ(LinesStarting(r.output, "  no live objects").size(), 3u) << r.output;
  EXPECT_FALSE(LinesStarting(r.output, "  freed ").empty()) << r.output;
}

}  // namespace
