#include "sysinfo/cpuinfo.h"

#include <cpuid.h>
#include <gtest/gtest.h>
#include <x86intrin.h>

#include <cstring>
#include <string>
#include <vector>

#include "diagnostics/debuglog.h"
#include "diagnostics/debugmsg.h"
#include "diagnostics/exceptions.h"
#include "tests/common/debugpeer.h"
#include "tests/common/logcapture.h"
#include "tests/common/speedmeter.h"

using namespace winutil;
using namespace winutil::test;

namespace {

// This thread's "INFO" entries, bare (no stamp, no elapsed time), in a file of the test's own.
class InfoLog : public LogCapture {
 public:
  InfoLog() : LogCapture(LogCapturePath("cpuinfo_test"), "INFO") {}
  bool Has(const std::string& line) const {
    for (const std::string& l : Lines())
      if (l == line) return true;
    return false;
  }
  bool HasPrefix(const std::string& prefix) const {
    for (const std::string& l : Lines())
      if (l.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
  }
};

// Replaces the reading source for one test.
class SourceScope {
 public:
  explicit SourceScope(const TCPUIdSource& s) : prev_(SetCPUIdSource(s)) {}
  ~SourceScope() { SetCPUIdSource(prev_); }

 private:
  TCPUIdSource prev_;
};

std::string Vendor(const TCPUInfo& info) { return std::string(info.CPUVendor, sizeof info.CPUVendor); }

bool AllNotRead(const uint32_t* v, int n) {
  for (int i = 0; i < n; ++i)
    if (v[i] != kCPUNotRead) return false;
  return true;
}

TEST(GetCPUInfo, MatchesThisProcessorsOwnCpuid) {
  unsigned a, b, c, d;
  __cpuid(0, a, b, c, d);
  char vendor[12];
  std::memcpy(vendor, &b, 4);
  std::memcpy(vendor + 4, &d, 4);
  std::memcpy(vendor + 8, &c, 4);
  unsigned a1, b1, c1, d1;
  __cpuid(1, a1, b1, c1, d1);

  TCPUInfo info;
  GetCPUInfo(0, info);
  EXPECT_EQ(info.IsAvailable, 1);
  EXPECT_EQ(Vendor(info), std::string(vendor, 12));
  EXPECT_EQ(info.CPUId[0], a1);
  EXPECT_EQ(info.CPUId[2], c1);
  EXPECT_EQ(info.CPUId[3], d1);
  EXPECT_EQ(info.CPUFamily, (a1 >> 8) & 15);
  EXPECT_EQ(info.CPUModel, (a1 >> 4) & 15);
  EXPECT_EQ(info.CPUStepping, a1 & 15);
  EXPECT_EQ(info.CPUType, (a1 >> 12) & 3);
  EXPECT_EQ(info.IsSerialAvailable, (d1 >> 18) & 1);
  EXPECT_EQ(info.CPUSerialNumber[0], a1);
  if (!info.IsSerialAvailable) {
    EXPECT_TRUE(AllNotRead(info.CPUSerial, 2));
    EXPECT_TRUE(AllNotRead(info.CPUSerialNumber + 1, 2));
  }
  EXPECT_TRUE(IsCPUIdAvailable());
}

// Each mode bit leaves the fields of its step prepared; the log shows the mode byte and the
// steps that ran.
TEST(GetCPUInfo, ModeBitsLeaveSkippedFieldsPrepared) {
  struct Case {
    uint8_t mode;
    const char* hex;
    bool available, leaf1, vendor, serialStep;
  } cases[] = {
      {2, "02", false, false, false, false},
      {4, "04", true, false, true, false},
      {8, "08", true, true, false, true},
      {16, "10", true, true, true, false},
      {28, "1C", true, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode));
    InfoLog log;
    TCPUInfo info;
    std::memset(&info, 0x5A, sizeof info);
    GetCPUInfo(c.mode, info);
    EXPECT_EQ(info.IsAvailable, c.available ? 1 : 0);
    EXPECT_EQ(AllNotRead(info.CPUId, 4), !c.leaf1);
    if (!c.leaf1) {
      EXPECT_EQ(info.CPUFamily | info.CPUModel | info.CPUStepping | info.CPUType, 0);
    }
    EXPECT_EQ(Vendor(info) == std::string(12, '\0'), !c.vendor);
    EXPECT_EQ(info.IsSerialAvailable, 0);  // no processor of this test host has the feature
    EXPECT_TRUE(AllNotRead(info.CPUSerial, 2));
    EXPECT_EQ(info.CPUSerialNumber[0], c.leaf1 ? info.CPUId[0] : kCPUNotRead);
    EXPECT_TRUE(AllNotRead(info.CPUSerialNumber + 1, 2));

    EXPECT_TRUE(log.Has(std::string("INFO\tCPUInfo\t") + c.hex));
    EXPECT_EQ(log.HasPrefix("INFO\tCPUInfo-mid\tIsAvailable="), c.available);
    EXPECT_EQ(log.HasPrefix("INFO\tCPUInfo-mid\tCPUId[1]="), c.leaf1);
    EXPECT_EQ(log.HasPrefix("INFO\tCPUInfo-mid\tCPUVendor="), c.vendor);
    EXPECT_EQ(log.HasPrefix("INFO\tCPUInfo-mid\tIsSerialAvailable="), c.serialStep);
    EXPECT_TRUE(log.HasPrefix("INFO\tCPUInfo-res\tCPUSerialNumber[1]="));
  }
}

// ---- recorded register values ----

TCPUIdRegs g_leaf0{}, g_leaf1{}, g_leaf3{};
int g_leaf3Reads = 0;
bool Available() { return true; }
bool Unavailable() { return false; }
TCPUIdRegs Recorded(uint32_t leaf) {
  if (leaf == 3) ++g_leaf3Reads;
  return leaf == 0 ? g_leaf0 : leaf == 1 ? g_leaf1 : g_leaf3;
}

TEST(GetCPUInfo, DecodesRecordedRegistersAndLogsThem) {
  // "AuthenticAMD": EBX "Auth", EDX "enti", ECX "cAMD"; a leaf 1 with the serial feature.
  g_leaf0 = {0x0000000D, 0x68747541, 0x444D4163, 0x69746E65};
  g_leaf1 = {0x00002F5A, 0x12345678, 0x80000001, 0x00040000};
  g_leaf3 = {0, 0, 0xCCCC0003, 0xDDDD0004};
  SourceScope source({&Available, &Recorded});
  InfoLog log;
  TCPUInfo info;
  GetCPUInfo(0, info);
  EXPECT_EQ(Vendor(info), "AuthenticAMD");
  EXPECT_EQ(info.CPUType, 2);
  EXPECT_EQ(info.CPUFamily, 15);
  EXPECT_EQ(info.CPUModel, 5);
  EXPECT_EQ(info.CPUStepping, 10);
  EXPECT_EQ(info.IsSerialAvailable, 1);
  EXPECT_EQ(info.CPUSerial[0], 0xDDDD0004u);
  EXPECT_EQ(info.CPUSerial[1], 0xCCCC0003u);
  EXPECT_EQ(info.CPUSerialNumber[0], 0x00002F5Au);
  EXPECT_EQ(info.CPUSerialNumber[1], 0xDDDD0004u);
  EXPECT_EQ(info.CPUSerialNumber[2], 0xCCCC0003u);

  const std::vector<std::string> expected = {
      "INFO\tCPUInfo\t00",
      "INFO\tCPUInfo-mid\tIsAvailable=1",
      "INFO\tCPUInfo-mid\tCPUId[1]=00002F5A\tCPUId[2]=12345678\tCPUId[3]=80000001\tCPUId[4]=00040000"
      "\tCPUType=2\tCPUFamily=15\tCPUModel=5\tCPUStepping=10",
      "INFO\tCPUInfo-mid\tCPUVendor=AuthenticAMD",
      "INFO\tCPUInfo-mid\tIsSerialAvailable=1",
      "INFO\tCPUInfo-mid\tCPUSerial[1]=DDDD0004\tCPUSerial[2]=CCCC0003",
      "INFO\tCPUInfo-res\tCPUSerialNumber[1]=00002F5A\tCPUSerialNumber[2]=DDDD0004\tCPUSerialNumber[3]=CCCC0003",
  };
  EXPECT_EQ(log.Lines(), expected);
}

TEST(GetCPUInfo, VendorIsCutAtZeroInTheLog) {
  g_leaf0 = {0, 0x00434241, 0, 0};  // "ABC" and zeros
  g_leaf1 = {0x00000601, 0, 0, 0};
  SourceScope source({&Available, &Recorded});
  InfoLog log;
  TCPUInfo info;
  GetCPUInfo(0, info);
  EXPECT_EQ(Vendor(info), std::string("ABC\0\0\0\0\0\0\0\0\0", 12));
  EXPECT_TRUE(log.Has("INFO\tCPUInfo-mid\tCPUVendor=ABC"));
}

TEST(GetCPUInfo, ProcessorWithoutCpuidLeavesEverythingUnread) {
  SourceScope source({&Unavailable, &Recorded});
  InfoLog log;
  TCPUInfo info;
  GetCPUInfo(0, info);
  EXPECT_EQ(info.IsAvailable, 0);
  EXPECT_TRUE(AllNotRead(info.CPUId, 4));
  EXPECT_TRUE(AllNotRead(info.CPUSerial, 2));
  EXPECT_TRUE(AllNotRead(info.CPUSerialNumber, 3));
  EXPECT_EQ(Vendor(info), std::string(12, '\0'));
  const std::vector<std::string> expected = {
      "INFO\tCPUInfo\t00",
      "INFO\tCPUInfo-mid\tIsAvailable=0",
      "INFO\tCPUInfo-res\tCPUSerialNumber[1]=FFFFFFFF\tCPUSerialNumber[2]=FFFFFFFF\tCPUSerialNumber[3]=FFFFFFFF",
  };
  EXPECT_EQ(log.Lines(), expected);
}

TEST(GetCPUInfo, NoSerialFeatureLeavesSerialUnread) {
  g_leaf0 = {0, 0x756E6547, 0x6C65746E, 0x49656E69};
  g_leaf1 = {0x000306A9, 0, 0, 0xBFFBFFFF};  // every feature bit but 18
  g_leaf3Reads = 0;
  SourceScope source({&Available, &Recorded});
  TCPUInfo info;
  GetCPUInfo(0, info);
  EXPECT_EQ(Vendor(info), "GenuineIntel");
  EXPECT_EQ(info.IsSerialAvailable, 0);
  EXPECT_EQ(g_leaf3Reads, 0);
  EXPECT_TRUE(AllNotRead(info.CPUSerial, 2));
  EXPECT_EQ(info.CPUSerialNumber[0], 0x000306A9u);
  EXPECT_TRUE(AllNotRead(info.CPUSerialNumber + 1, 2));
}

// ---- faulting steps ----

enum class Fault { None, IllegalInstruction, AccessViolation, LibraryException, StdException };
uint32_t g_faultLeaf = 99;
Fault g_fault = Fault::None;

__attribute__((noinline)) TCPUIdRegs FaultyRead(uint32_t leaf) {
  if (leaf == g_faultLeaf) {
    switch (g_fault) {
      case Fault::IllegalInstruction: asm volatile("ud2"); break;
      case Fault::AccessViolation: asm volatile("movl 0, %%eax" ::: "eax", "memory"); break;
      case Fault::LibraryException: throw EWinAPIError("injected");
      case Fault::StdException: throw std::runtime_error("injected");
      case Fault::None: break;
    }
  }
  return Recorded(leaf);
}

TEST(GetCPUInfo, FaultingStepIsLoggedAndTheRunGoesOn) {
  struct Case {
    uint32_t leaf;
    Fault fault;
    const char* line;
  } cases[] = {
      {1, Fault::IllegalInstruction, "INFO\tCPUInfo-mid\tCPUIdErrorClass=EIllegalInstruction"},
      {0, Fault::AccessViolation, "INFO\tCPUInfo-mid\tCPUVendorErrorClass=EAccessViolation"},
      {3, Fault::LibraryException, "INFO\tCPUInfo-mid\tCPUSerialErrorClass=EWinAPIError"},
      {3, Fault::IllegalInstruction, "INFO\tCPUInfo-mid\tCPUSerialErrorClass=EIllegalInstruction"},
      {0, Fault::StdException, "INFO\tCPUInfo-mid\tCPUVendorErrorClass=std::runtime_error"},
  };
  g_leaf0 = {0, 0x756E6547, 0x6C65746E, 0x49656E69};
  g_leaf1 = {0x000306A9, 0x11, 0x22, 0x00040000};
  g_leaf3 = {0, 0, 0x33, 0x44};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    g_faultLeaf = c.leaf;
    g_fault = c.fault;
    g_leaf3Reads = 0;
    SourceScope source({&Available, &FaultyRead});
    InfoLog log;
    TCPUInfo info;
    GetCPUInfo(0, info);
    g_fault = Fault::None;
    EXPECT_TRUE(log.Has(c.line));
    // The later steps still ran and the result entry is written.
    EXPECT_TRUE(log.HasPrefix("INFO\tCPUInfo-res\t"));
    EXPECT_EQ(Vendor(info) == "GenuineIntel", c.leaf != 0);
    EXPECT_EQ(info.CPUId[0], c.leaf == 1 ? kCPUNotRead : 0x000306A9u);
    if (c.leaf == 1) {
      // An unread leaf 1 does not claim the serial feature.
      EXPECT_EQ(info.IsSerialAvailable, 0);
      EXPECT_EQ(g_leaf3Reads, 0);
    }
    EXPECT_EQ(info.CPUSerial[0], c.leaf == 3 || c.leaf == 1 ? kCPUNotRead : 0x44u);
  }
  // The guard is gone: the thread runs on normally and a plain run still works.
  TCPUInfo info;
  GetCPUInfo(0, info);
  EXPECT_EQ(info.IsAvailable, 1);
}

// An "abort operation" answer to an entry inside a step's guard ends the identification: the
// guards catch failures, not the abort, which reaches the caller.
TEST(GetCPUInfo, AbortAskedForInADebugMessagePassesTheStepGuards) {
  const struct Case {
    const char* abortAt;
    bool faultyLeaf1;
  } cases[] = {
      {"CPUId[1]=", false},
      {"CPUVendor=", false},
      {"IsSerialAvailable=", false},
      {"CPUIdErrorClass=", true},  // the guard's own entry about a faulting step
  };
  g_leaf0 = {0, 0x756E6547, 0x6C65746E, 0x49656E69};
  g_leaf1 = {0x000306A9, 0x11, 0x22, 0x00040000};
  g_leaf3 = {0, 0, 0x33, 0x44};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.abortAt);
    g_faultLeaf = 1;
    g_fault = c.faultyLeaf1 ? Fault::IllegalInstruction : Fault::None;
    SourceScope source({&Available, &FaultyRead});
    InfoLog log;
    AbortingPeer peer(c.abortAt);
    TCPUInfo info;
    EXPECT_THROW(GetCPUInfo(0, info), ABORTED_BY_USER);
    g_fault = Fault::None;
    EXPECT_EQ(peer.Aborts(), 1);
    EXPECT_FALSE(log.HasPrefix("INFO\tCPUInfo-res\t")) << "the run went on after the abort";
  }
}


TEST(GetCPUInfo, DebugRunLogsEachVariantAndFillsTheCallersRecord) {
  InfoLog log;
  TCPUInfo info;
  GetCPUInfo(1 | cimNoVendor, info);  // other bits do not shape the debug run
  std::vector<std::string> heads;
  for (const std::string& l : log.Lines())
    if (l.compare(0, 13, "INFO\tCPUInfo\t") == 0) heads.push_back(l.substr(13));
  const std::vector<std::string> expected = {"Debug-IsCPUIdAvailable", "1C", "Debug-CPUId", "18",
                                             "Debug-CPUVendor", "10", "Debug-Normal", "00"};
  EXPECT_EQ(heads, expected);
  EXPECT_NE(Vendor(info), std::string(12, '\0'));
  EXPECT_NE(info.CPUId[0], kCPUNotRead);
}

// ---- clock rate ----

double Seconds(const LARGE_INTEGER& a, const LARGE_INTEGER& b) {
  LARGE_INTEGER f;
  QueryPerformanceFrequency(&f);
  return double(b.QuadPart - a.QuadPart) / double(f.QuadPart);
}

// The counter's rate measured by the test itself over about a quarter second.
double ReferenceMHz() {
  LARGE_INTEGER a, b;
  QueryPerformanceCounter(&a);
  const uint64_t t0 = __rdtsc();
  do QueryPerformanceCounter(&b);
  while (Seconds(a, b) < 0.25);
  const uint64_t t1 = __rdtsc();
  return double(t1 - t0) / (Seconds(a, b) * 1e6);
}

BOOL WINAPI NoFrequency(LARGE_INTEGER*) { return FALSE; }
DWORD g_tickOffset = 0;
DWORD WINAPI ShiftedTick() { return GetTickCount() + g_tickOffset; }

class ClockScope {
 public:
  explicit ClockScope(const TCPUSpeedClock& c) : prev_(SetCPUSpeedClock(c)) {}
  ~ClockScope() { SetCPUSpeedClock(prev_); }

 private:
  TCPUSpeedClock prev_;
};

TEST(GetCPUSpeed, NonPositiveIntervalMeasuresAQuarterSecondWithEitherTimeBase) {
  const double reference = ReferenceMHz();
  struct Case {
    const char* name;
    TCPUSpeedClock clock;
    DWORD tickOffset;
    int32_t interval;
    double shortest;  // seconds: a wait timed by the tick count can start just before a tick
  } cases[] = {
      {"performance counter, 0", {nullptr, nullptr, nullptr}, 0, 0, 0.250},
      {"performance counter, -5", {nullptr, nullptr, nullptr}, 0, -5, 0.250},
      // The tick count moves in steps (1 ms under Wine, about 16 ms on Windows), so 250 ticks
      // can pass in one step less than 250 ms.
      {"tick count, 0", {&NoFrequency, nullptr, &ShiftedTick}, 0, 0, 0.250 - 0.016},
      // The tick count passes 0xFFFFFFFF about 100 ms into the wait.
      {"tick count wrapping", {&NoFrequency, nullptr, &ShiftedTick}, 0u - GetTickCount() - 100u, 0, 0.250 - 0.016},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_tickOffset = c.tickOffset;
    ClockScope clock(c.clock);
    LARGE_INTEGER a, b;
    QueryPerformanceCounter(&a);
    const double mhz = GetCPUSpeed(c.interval);
    QueryPerformanceCounter(&b);
    const double elapsed = Seconds(a, b);
    EXPECT_GE(elapsed, c.shortest);
    // The upper bound only catches a wait that does not end; a loaded machine (a parallel test
    // run) may hold the thread back for a while.
    EXPECT_LT(elapsed, 1.500);
    // The tick count's coarser steps, and a thread preempted between a tick and its counter
    // reading on a loaded machine, allow a wider margin; a wrong scale is still far outside it.
    EXPECT_NEAR(mhz, reference, reference * 0.15);
  }
}

DWORD WINAPI ThrowingTick() { throw std::runtime_error("clock failed"); }

TEST(GetCPUSpeed, PrioritiesAreRestoredOnEveryWayOut) {
  ASSERT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL));
  const DWORD cls = GetPriorityClass(GetCurrentProcess());
  EXPECT_GT(GetCPUSpeed(20), 0.0);
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_BELOW_NORMAL);
  EXPECT_EQ(GetPriorityClass(GetCurrentProcess()), cls);
  {
    ClockScope clock({&NoFrequency, nullptr, &ThrowingTick});
    EXPECT_THROW(GetCPUSpeed(20), std::runtime_error);
  }
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_BELOW_NORMAL);
  EXPECT_EQ(GetPriorityClass(GetCurrentProcess()), cls);
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
}

TEST(GetCPUSpeed, LogsTheMeasuredValue) {
  InfoLog log;
  GetCPUSpeed(20);
  const std::vector<std::string> lines = log.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "INFO\tGetCPUSpeed");
  EXPECT_EQ(lines[1].compare(0, 21, "INFO\tGetCPUSpeed-res\t"), 0);
  EXPECT_GT(std::stod(lines[1].substr(21)), 1.0);
}

// ---- time-out scaling ----

TEST(ScaleTimeout, ConvertsForTheMeasuredSpeed) {
  struct Case {
    int32_t value, reference, measureMs;
    bool subtract;
    double measured;
    int32_t expected;
    int measurements;
  } cases[] = {
      {1000, 500, 100, false, 2000, 250, 1},
      {1000, 500, 100, true, 2000, 150, 1},
      {50, 500, 100, true, 2000, 0, 1},         // never negative
      {30000, 2000, 100, false, 1000, 60000, 1}, // a slower processor gets more time
      {1000, 3, 100, false, 2000, 2, 1},        // 1.5 rounds up
      {1000, 0, 100, true, 2000, 1000, 0},      // no reference: no measurement, unchanged
      {-5, 0, 100, false, 2000, 0, 0},
      {1000, 500, 100, true, 0, 1000, 1},       // speed not measurable: unchanged
      {2000000000, 2000, 100, false, 1, INT32_MAX, 1},  // held at the largest value
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + " at " + std::to_string(c.reference) + " MHz, measured " +
                 std::to_string(c.measured) + (c.subtract ? ", subtracting" : ""));
    SpeedMeterScope meter(c.measured);
    EXPECT_EQ(ScaleTimeout(c.value, c.reference, c.measureMs, nullptr, c.subtract), c.expected);
    EXPECT_EQ(meter.Measurements(), c.measurements);
    if (c.measurements) {
      EXPECT_EQ(meter.LastInterval(), c.measureMs);
    }
  }
}

TEST(ScaleTimeout, CacheSkipsTheMeasurement) {
  SpeedMeterScope meter(1999.6);
  int32_t cache = 0;
  EXPECT_EQ(ScaleTimeout(1000, 500, 100, &cache, false), 251);
  EXPECT_EQ(cache, 2000);
  EXPECT_EQ(meter.Measurements(), 1);
  // A cached speed is used as it is, and the measuring time is not subtracted.
  EXPECT_EQ(ScaleTimeout(1000, 500, 100, &cache, true), 250);
  EXPECT_EQ(meter.Measurements(), 1);
  EXPECT_EQ(cache, 2000);

  int32_t negative = -7;
  EXPECT_EQ(ScaleTimeout(1000, 0, 100, &negative, false), 1000);
  EXPECT_EQ(negative, 0);
  EXPECT_EQ(meter.Measurements(), 1);
}

}  // namespace
