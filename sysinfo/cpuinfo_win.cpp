#include "sysinfo/cpuinfo.h"

#include <cpuid.h>
#include <cxxabi.h>
#include <x86intrin.h>

#include <string>
#include <typeinfo>

#include "diagnostics/debuglog.h"
#include "diagnostics/debugmsg.h"
#include "threadstore/threadstore.h"
#include "diagnostics/exceptions.h"
#include "text/floattext.h"
#include "text/inttext.h"
#include "text/strings.h"
#include "text/valuetext.h"

namespace winutil {

// ---- the processor ----

TCPUIdRegs ReadCPUId(uint32_t leaf) {
  TCPUIdRegs r{};
  __cpuid_count(leaf, 0, r.eax, r.ebx, r.ecx, r.edx);
  return r;
}

bool IsCPUIdAvailable() {
  uint32_t before = 0, after = 0;
  // Flip the ID flag, read the flags back, then put the original flags in place again.
  asm volatile(
      "pushfl\n\t"
      "popl %0\n\t"
      "movl %0, %1\n\t"
      "xorl $0x200000, %1\n\t"
      "pushl %1\n\t"
      "popfl\n\t"
      "pushfl\n\t"
      "popl %1\n\t"
      "pushl %0\n\t"
      "popfl"
      : "=&r"(before), "=&r"(after)
      :
      : "cc");
  return ((before ^ after) & 0x200000u) != 0;
}

// ---- the reading source ----

namespace {

TCPUIdSource g_source{nullptr, nullptr};

bool SourceAvailable() { return g_source.IsAvailable ? g_source.IsAvailable() : IsCPUIdAvailable(); }
TCPUIdRegs SourceRead(uint32_t leaf) { return g_source.Read ? g_source.Read(leaf) : ReadCPUId(leaf); }

// ---- the step guard ----
//
// gcc has no structured exception handling, so a processor fault inside a step is caught by a
// vectored handler, present only while the step runs, that jumps back to the guard of the
// faulting thread. Only the register read runs under it: nothing with a destructor is live in
// the frames that the jump abandons.

struct FaultGuard {
  void* jump[5];
  volatile DWORD code;
  volatile bool armed;
};

// The calling thread's guard, in the library's per-thread storage. The slot is looked up anew
// at each use: what the guarded read calls may lay out another per-thread variable, and the
// thread's block then moves.
ThreadVar g_faultGuard;

FaultGuard* CurrentGuard() {
  auto** slot = static_cast<FaultGuard**>(PeekThreadVarPtr(g_faultGuard));
  return slot ? *slot : nullptr;
}

// Sets the thread's guard; false when the thread's storage cannot be had (no memory).
bool SetGuard(FaultGuard* g) {
  try {
    *static_cast<FaultGuard**>(ThreadVarPtr(g_faultGuard, sizeof(FaultGuard*))) = g;
    return true;
  } catch (...) {
    return false;
  }
}

LONG CALLBACK FaultHandler(EXCEPTION_POINTERS* ep) {
  FaultGuard* g = CurrentGuard();
  if (!g || !g->armed) return EXCEPTION_CONTINUE_SEARCH;
  const DWORD code = ep->ExceptionRecord->ExceptionCode;
  // Errors only: warnings and informational codes (debug output, thread names) pass on.
  if ((code & 0xC0000000u) != 0xC0000000u) return EXCEPTION_CONTINUE_SEARCH;
  g->armed = false;
  g->code = code;
  __builtin_longjmp(g->jump, 1);
}

class VectoredHandler {
 public:
  explicit VectoredHandler(PVECTORED_EXCEPTION_HANDLER fn) : h_(AddVectoredExceptionHandler(1, fn)) {}
  ~VectoredHandler() {
    if (h_) RemoveVectoredExceptionHandler(h_);
  }
  VectoredHandler(const VectoredHandler&) = delete;
  VectoredHandler& operator=(const VectoredHandler&) = delete;

 private:
  void* h_;
};

// Restores the thread's previous guard on every way out of GuardedRead.
class GuardScope {
 public:
  explicit GuardScope(FaultGuard* g) : prev_(CurrentGuard()), set_(SetGuard(g)) {}
  ~GuardScope() {
    if (set_) SetGuard(prev_);
  }
  // Whether the guard is in place.
  bool Set() const { return set_; }
  GuardScope(const GuardScope&) = delete;
  GuardScope& operator=(const GuardScope&) = delete;

 private:
  FaultGuard* prev_;
  bool set_;
};

// The code GuardedRead answers when the thread's guard cannot be set (STATUS_NO_MEMORY).
constexpr DWORD kNoMemoryForTheGuard = 0xC0000017;

// Reads one leaf; returns 0, or the code of the processor fault that ended the read. A C++
// exception of the source passes to the caller.
__attribute__((noinline)) DWORD GuardedRead(uint32_t leaf, TCPUIdRegs& out) {
  FaultGuard guard{};
  VectoredHandler handler(FaultHandler);
  GuardScope scope(&guard);
  if (!scope.Set()) return kNoMemoryForTheGuard;
  if (__builtin_setjmp(guard.jump) == 0) {
    guard.armed = true;
    out = SourceRead(leaf);
    guard.armed = false;
    return 0;
  }
  return guard.code;
}

// The class name under which a processor fault is reported.
const char* FaultClassName(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION: return "EAccessViolation";
    case EXCEPTION_PRIV_INSTRUCTION: return "EPrivilege";
    case EXCEPTION_ILLEGAL_INSTRUCTION: return "EIllegalInstruction";
    case EXCEPTION_INT_DIVIDE_BY_ZERO: return "EDivByZero";
    case EXCEPTION_STACK_OVERFLOW: return "EStackOverflow";
    default: return "EExternalException";
  }
}

// Runs one reading step; a fault or an exception is logged under errorKey with its class name
// and the run continues.
template <class Step>
void RunStep(const char* errorKey, Step&& step) {
  std::string cls;
  try {
    const DWORD fault = step();
    if (fault == 0) return;
    cls = FaultClassName(fault);
  } catch (const ABORTED_BY_USER&) {
    throw;  // an abort asked for in a debug message ends the identification
  } catch (const ExceptionDbg& e) {
    cls = e.ClassName();
  } catch (const std::exception& e) {
    cls = DemangledName(typeid(e));
  } catch (...) {
    const std::type_info* t = abi::__cxa_current_exception_type();
    cls = t ? DemangledName(*t) : "Exception";
  }
  try {
    PK_DEBUG_LOG(kInfo, "CPUInfo-mid", std::string(errorKey) + cls);
  } catch (const ABORTED_BY_USER&) {
    throw;
  } catch (...) {
  }
}

std::string Hex8(uint32_t v) { return IntToHex8(static_cast<int32_t>(v)); }

void NormalRun(uint8_t mode, TCPUInfo& info) {
  PK_DEBUG_LOG(kInfo, "CPUInfo", StrToHexDump(std::string(1, static_cast<char>(mode))));
  PrepareCPUInfo(info);

  if (!(mode & cimNoAvailability)) {
    info.IsAvailable = SourceAvailable() ? 1 : 0;
    PK_DEBUG_LOG(kInfo, "CPUInfo-mid", "IsAvailable=" + BoolToDigit(info.IsAvailable));
    if (info.IsAvailable) {
      bool leaf1Read = false;
      if (!(mode & cimNoLeaf1)) {
        RunStep("CPUIdErrorClass=", [&]() -> DWORD {
          TCPUIdRegs r{};
          const DWORD fault = GuardedRead(1, r);
          if (fault) return fault;
          DecodeCPUIdLeaf1(r, info);
          leaf1Read = true;
          PK_DEBUG_LOG(kInfo, "CPUInfo-mid", "CPUId[1]=" + Hex8(info.CPUId[0]), "CPUId[2]=" + Hex8(info.CPUId[1]),
                       "CPUId[3]=" + Hex8(info.CPUId[2]), "CPUId[4]=" + Hex8(info.CPUId[3]),
                       "CPUType=" + IntToDec(info.CPUType), "CPUFamily=" + IntToDec(info.CPUFamily),
                       "CPUModel=" + IntToDec(info.CPUModel), "CPUStepping=" + IntToDec(info.CPUStepping));
          return 0;
        });
      }
      if (!(mode & cimNoVendor)) {
        RunStep("CPUVendorErrorClass=", [&]() -> DWORD {
          TCPUIdRegs r{};
          const DWORD fault = GuardedRead(0, r);
          if (fault) return fault;
          DecodeCPUVendor(r, info);
          PK_DEBUG_LOG(kInfo, "CPUInfo-mid", "CPUVendor=" + CPUVendorText(info));
          return 0;
        });
      }
      if (!(mode & (cimNoLeaf1 | cimNoSerial))) {
        RunStep("CPUSerialErrorClass=", [&]() -> DWORD {
          // A leaf 1 that could not be read says nothing about the serial-number feature: its
          // unread EDX (all bits set) must not count as the feature bit.
          info.IsSerialAvailable = (leaf1Read && (info.CPUId[3] & (1u << 18))) ? 1 : 0;
          PK_DEBUG_LOG(kInfo, "CPUInfo-mid", "IsSerialAvailable=" + BoolToDigit(info.IsSerialAvailable));
          if (!info.IsSerialAvailable) return 0;
          TCPUIdRegs r{};
          const DWORD fault = GuardedRead(3, r);
          if (fault) return fault;
          DecodeCPUSerial(r, info);
          PK_DEBUG_LOG(kInfo, "CPUInfo-mid", "CPUSerial[1]=" + Hex8(info.CPUSerial[0]),
                       "CPUSerial[2]=" + Hex8(info.CPUSerial[1]));
          return 0;
        });
      }
      info.CPUSerialNumber[0] = info.CPUId[0];
      info.CPUSerialNumber[1] = info.CPUSerial[0];
      info.CPUSerialNumber[2] = info.CPUSerial[1];
    }
  }
  PK_DEBUG_LOG(kInfo, "CPUInfo-res", "CPUSerialNumber[1]=" + Hex8(info.CPUSerialNumber[0]),
               "CPUSerialNumber[2]=" + Hex8(info.CPUSerialNumber[1]),
               "CPUSerialNumber[3]=" + Hex8(info.CPUSerialNumber[2]));
}

}  // namespace

TCPUIdSource SetCPUIdSource(const TCPUIdSource& source) {
  const TCPUIdSource prev = g_source;
  g_source = source;
  return prev;
}

void GetCPUInfo(uint8_t mode, TCPUInfo& info) {
  try {
    if (mode & cimDebugRun) {
      struct Row {
        const char* name;
        uint8_t mode;
      };
      static constexpr Row kRows[] = {{"Debug-IsCPUIdAvailable", 28}, {"Debug-CPUId", 24}, {"Debug-CPUVendor", 16}};
      TCPUInfo scratch;
      for (const Row& row : kRows) {
        PK_DEBUG_LOG(kInfo, "CPUInfo", row.name);
        GetCPUInfo(row.mode, scratch);
      }
      PK_DEBUG_LOG(kInfo, "CPUInfo", "Debug-Normal");
      GetCPUInfo(0, info);
      return;
    }
    NormalRun(mode, info);
  } catch (const ABORTED_BY_USER&) {
    throw;  // the one object that leaves: the person debugging asked to stop the operation
  } catch (...) {
    // Identification never raises.
  }
}

// ---- clock rate ----

namespace {

TCPUSpeedClock g_clock{nullptr, nullptr, nullptr};

BOOL ClockFrequency(LARGE_INTEGER* v) {
  return g_clock.QueryFrequency ? g_clock.QueryFrequency(v) : QueryPerformanceFrequency(v);
}

// Raises the process to the real-time class and the thread to time-critical while it lives;
// the thread's priority, then the class, are put back on every way out.
class RaisedPriority {
 public:
  RaisedPriority()
      : process_(GetCurrentProcess()),
        thread_(GetCurrentThread()),
        class_(GetPriorityClass(process_)),
        priority_(GetThreadPriority(thread_)) {
    SetPriorityClass(process_, REALTIME_PRIORITY_CLASS);
    SetThreadPriority(thread_, THREAD_PRIORITY_TIME_CRITICAL);
  }
  ~RaisedPriority() {
    if (priority_ != THREAD_PRIORITY_ERROR_RETURN) SetThreadPriority(thread_, priority_);
    if (class_ != 0) SetPriorityClass(process_, class_);
  }
  RaisedPriority(const RaisedPriority&) = delete;
  RaisedPriority& operator=(const RaisedPriority&) = delete;

 private:
  HANDLE process_;
  HANDLE thread_;
  DWORD class_;
  int priority_;
};

// Time-stamp-counter cycles over ms milliseconds. The counter is read right before the polling
// loop starts and right after it ends.
uint64_t CountCycles(int32_t ms) {
  auto counter = g_clock.QueryCounter ? g_clock.QueryCounter : &QueryPerformanceCounter;
  LARGE_INTEGER freq{}, start{};
  if (ClockFrequency(&freq) && freq.QuadPart > 0 && counter(&start)) {
    const int64_t ticks = static_cast<int64_t>(static_cast<double>(ms) / 1000.0 * static_cast<double>(freq.QuadPart));
    const int64_t target = start.QuadPart + ticks;
    LARGE_INTEGER now = start;
    const uint64_t first = __rdtsc();
    while (counter(&now) && now.QuadPart < target) {
    }
    const uint64_t second = __rdtsc();
    return second - first;
  }
  auto tick = g_clock.TickCount ? g_clock.TickCount : &GetTickCount;
  const DWORD startTick = tick();
  const uint64_t target = static_cast<uint64_t>(startTick) + static_cast<uint64_t>(ms);
  const uint64_t first = __rdtsc();
  for (;;) {
    const DWORD now = tick();
    // Below the start the 32-bit count has wrapped: it continues past 0xFFFFFFFF.
    const uint64_t wide = now < startTick ? (uint64_t{1} << 32) | now : now;
    if (wide >= target) break;
  }
  const uint64_t second = __rdtsc();
  return second - first;
}

double MeasureSpeed(int32_t interval) { return GetCPUSpeed(interval); }
CPUSpeedMeter g_meter = &MeasureSpeed;

}  // namespace

TCPUSpeedClock SetCPUSpeedClock(const TCPUSpeedClock& clock) {
  const TCPUSpeedClock prev = g_clock;
  g_clock = clock;
  return prev;
}

double GetCPUSpeed(int32_t interval) {
  PK_DEBUG_LOG(kInfo, "GetCPUSpeed");
  uint64_t cycles = 0;
  const int32_t ms = interval > 0 ? interval : 250;
  {
    RaisedPriority raised;
    Sleep(10);
    cycles = CountCycles(ms);
  }
  const double mhz = static_cast<double>(cycles) / (static_cast<double>(ms) * 1000.0);
  PK_DEBUG_LOG(kInfo, "GetCPUSpeed-res", FloatToText(mhz));
  return mhz;
}

CPUSpeedMeter SetCPUSpeedMeter(CPUSpeedMeter meter) {
  const CPUSpeedMeter prev = g_meter;
  g_meter = meter ? meter : &MeasureSpeed;
  return prev;
}

int32_t ScaleTimeout(int32_t value, int32_t referenceMHz, int32_t measureMs, int32_t* cachedMHz,
                     bool subtractMeasurement) {
  double speed = 0;
  if (referenceMHz > 0) {
    if (cachedMHz) speed = *cachedMHz;
    // A cached speed costs no measuring time.
    if (speed > 0)
      subtractMeasurement = false;
    else
      speed = g_meter(measureMs);
  }
  const int32_t result = ScaleTimeoutBySpeed(value, referenceMHz, speed, subtractMeasurement ? measureMs : 0);
  if (cachedMHz && *cachedMHz <= 0) *cachedMHz = referenceMHz > 0 ? RoundHalfAway(speed) : 0;
  return result;
}

}  // namespace winutil
