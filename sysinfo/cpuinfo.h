/// \file
/// CPU identification through CPUID, clock-rate measurement with the time-stamp counter, and
/// the conversion of a time-out chosen for a processor of known speed.
///
/// The pure part (cpuinfo.cpp) is portable: preparing the record, decoding recorded register
/// values (DecodeCPUIdLeaf1, DecodeCPUVendor, DecodeCPUSerial) and the time-out arithmetic
/// (ScaleTimeoutBySpeed). The Windows part (cpuinfo_win.cpp) holds the instruction behind
/// ReadCPUId, the ID-flag test behind IsCPUIdAvailable, the guarded and logged runs of
/// GetCPUInfo, and the clock. GetCPUInfo reads through a replaceable source, so the step guards
/// and the log entries can be exercised with recorded or faulting register reads.
#pragma once
#include "base/version.h"
#include <cstdint>
#include <string>

#if defined(_WIN32)
#include "base/winsdk.h"
#endif

namespace winutil {

/// What CPUID tells of the processor.
/// Field names are the keys under which GetCPUInfo logs the values. The arrays are 0-based
/// here; the log keys count from 1 (CPUId[1] is CPUId[0]).
struct TCPUInfo {
  uint8_t IsAvailable;          ///< CPUID exists.
  uint32_t CPUId[4];            ///< leaf 1: EAX, EBX, ECX, EDX
  char CPUVendor[12];           ///< leaf 0: EBX, EDX, ECX, least significant byte first
  uint8_t CPUType;              ///< leaf 1 EAX bits 12-13
  uint8_t CPUFamily;            ///< bits 8-11
  uint8_t CPUModel;             ///< bits 4-7
  uint8_t CPUStepping;          ///< bits 0-3
  uint8_t IsSerialAvailable;    ///< leaf 1 EDX bit 18
  uint32_t CPUSerial[2];        ///< leaf 3: EDX, ECX
  uint32_t CPUSerialNumber[3];  ///< The 96-bit processor serial number: CPUId[0], then CPUSerial.
};

/// A value never read is 0xFFFFFFFF; every byte and character of a prepared record is 0.
inline constexpr uint32_t kCPUNotRead = 0xFFFFFFFFu;

/// Mode bits of GetCPUInfo.
enum : uint8_t {
  cimDebugRun = 1,        ///< partial runs, then a full run into the caller's record
  cimNoAvailability = 2,  ///< nothing is read; the record stays prepared
  cimNoLeaf1 = 4,         ///< no leaf 1 and no serial number
  cimNoVendor = 8,        ///< no vendor (leaf 0)
  cimNoSerial = 16,       ///< no serial number (leaf 3)
};

/// The four registers CPUID answers in.
struct TCPUIdRegs {
  ///@{
  /// A register's value.
  uint32_t eax, ebx, ecx, edx;
  ///@}
};

// ---- pure decoding (portable) ----

/// Every register value not read (kCPUNotRead), everything else 0.
void PrepareCPUInfo(TCPUInfo& info);
/// CPUId from the four registers; type, family, model and stepping from the bit fields of EAX.
void DecodeCPUIdLeaf1(const TCPUIdRegs& leaf1, TCPUInfo& info);
/// The twelve vendor characters from EBX, EDX, ECX, least significant byte first.
void DecodeCPUVendor(const TCPUIdRegs& leaf0, TCPUInfo& info);
/// CPUSerial from EDX and ECX.
void DecodeCPUSerial(const TCPUIdRegs& leaf3, TCPUInfo& info);
/// The vendor as text: its characters up to the first zero, at most twelve.
std::string CPUVendorText(const TCPUInfo& info);

/// The arithmetic of ScaleTimeout for a known speed: value, calibrated on a processor of
/// referenceMHz, converted for one of speedMHz and rounded up, then subtractMs taken off; the
/// result is held within 0 to INT32_MAX. With referenceMHz or speedMHz not positive the value is
/// kept as it is (at least 0) and nothing is taken off.
int32_t ScaleTimeoutBySpeed(int32_t value, int32_t referenceMHz, double speedMHz, int32_t subtractMs);

#if defined(_WIN32)

// ---- the processor, the runs and the clock (Windows) ----

/// The CPUID instruction itself, for one leaf.
TCPUIdRegs ReadCPUId(uint32_t leaf);
/// Whether the ID flag (bit 21) of the flags register can be changed, i.e. CPUID exists.
bool IsCPUIdAvailable();

/// Where GetCPUInfo takes the availability and the register values from; the default is the
/// processor. SetCPUIdSource returns the source it replaces; a null member means the processor.
struct TCPUIdSource {
  bool (*IsAvailable)();              ///< Whether CPUID exists; null: the processor's answer.
  TCPUIdRegs (*Read)(uint32_t leaf);  ///< One leaf's registers; null: the processor's.
};
/// Replaces the source; returns the one it replaces.
TCPUIdSource SetCPUIdSource(const TCPUIdSource& source);

/// Fills info as the mode asks. Never raises: each reading step runs under its own guard, which
/// also catches a processor fault, and the run goes on with the next step. Only ABORTED_BY_USER
/// passes, when the person debugging answers a debug message with an abort.
void GetCPUInfo(uint8_t mode, TCPUInfo& info);

/// The clock rate in MHz, counted with the time-stamp counter over interval milliseconds (250
/// when not positive) at real-time priority. The time base is the performance counter, or the
/// tick count when that is unavailable.
double GetCPUSpeed(int32_t interval);

/// The clocks GetCPUSpeed waits on; a null member means the system's own call.
struct TCPUSpeedClock {
  BOOL(WINAPI* QueryFrequency)(LARGE_INTEGER*);  ///< QueryPerformanceFrequency, or null.
  BOOL(WINAPI* QueryCounter)(LARGE_INTEGER*);    ///< QueryPerformanceCounter, or null.
  DWORD(WINAPI* TickCount)();                    ///< GetTickCount, or null.
};
/// Replaces the clocks; returns the ones it replaces.
TCPUSpeedClock SetCPUSpeedClock(const TCPUSpeedClock& clock);

/// A time-out calibrated on a processor of referenceMHz, converted for this one (rounded up,
/// never negative). With referenceMHz not positive the value is returned as it is. cachedMHz,
/// when given and positive, is used instead of a measurement; when given and not positive it
/// receives the measured speed, so a later call skips the measurement. subtractMeasurement takes
/// the measuring time off the result when a measurement was made.
int32_t ScaleTimeout(int32_t value, int32_t referenceMHz, int32_t measureMs, int32_t* cachedMHz,
                     bool subtractMeasurement);

/// The measurement ScaleTimeout makes (GetCPUSpeed by default); returns the one it replaces.
using CPUSpeedMeter = double (*)(int32_t interval);
/// Replaces the measurement; returns the one it replaces.
CPUSpeedMeter SetCPUSpeedMeter(CPUSpeedMeter meter);
#endif  // _WIN32

}  // namespace winutil
