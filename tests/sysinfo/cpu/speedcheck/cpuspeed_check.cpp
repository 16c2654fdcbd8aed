// Prints GetCPUSpeed over a few intervals, each beside the time-stamp counter's rate counted by
// this program against the performance counter over the same interval, and the deviation.
// Compare with the native figure of bench/cpuspeed_bench_native.cpp, which times the counter with the
// Linux monotonic clock.
#include <x86intrin.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "sysinfo/cpuinfo.h"

using namespace winutil;

namespace {
double CounterMHz(int ms) {
  LARGE_INTEGER f, a, b;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&a);
  const long long target = a.QuadPart + f.QuadPart * ms / 1000;
  const unsigned long long t0 = __rdtsc();
  do QueryPerformanceCounter(&b);
  while (b.QuadPart < target);
  const unsigned long long t1 = __rdtsc();
  return double(t1 - t0) * double(f.QuadPart) / (double(b.QuadPart - a.QuadPart) * 1e6);
}
}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  for (int ms : {100, 250, 1000}) {
    for (int i = 0; i < rounds; ++i) {
      const double speed = GetCPUSpeed(ms);
      const double counter = CounterMHz(ms);
      std::printf("interval %4d ms: GetCPUSpeed %9.2f MHz, counter %9.2f MHz, deviation %+.3f%%\n", ms, speed,
                  counter, (speed - counter) / counter * 100.0);
    }
  }
  return 0;
}
