// Test helper: the processor's speed measurement replaced, while a SpeedMeterScope lives, by one
// that answers at once with a given speed, so that a time-out scaled for the processor comes out
// exactly, with no clock in it. The scope counts the measurements asked for and keeps the last
// interval.
#pragma once
#include <cstdint>

#include "sysinfo/cpuinfo.h"

namespace winutil::test {

class SpeedMeterScope {
 public:
  explicit SpeedMeterScope(double mhz) : prev_(SetCPUSpeedMeter(&Answer)) { State() = {mhz, 0, 0}; }
  ~SpeedMeterScope() { SetCPUSpeedMeter(prev_); }
  SpeedMeterScope(const SpeedMeterScope&) = delete;
  SpeedMeterScope& operator=(const SpeedMeterScope&) = delete;

  int Measurements() const { return State().measurements; }
  int32_t LastInterval() const { return State().interval; }

 private:
  struct Answers {
    double mhz;
    int measurements;
    int32_t interval;
  };
  static Answers& State() {
    static Answers answers{};
    return answers;
  }
  static double Answer(int32_t interval) {
    Answers& a = State();
    ++a.measurements;
    a.interval = interval;
    return a.mhz;
  }

  CPUSpeedMeter prev_;
};

}  // namespace winutil::test
