// Date and time texts against the C library: DateTimeToText against gmtime_r and strftime of
// the same instants, and the debug log's time stamp against strftime with the milliseconds
// appended. The instants are 1000 whole seconds drawn over 1990..2039 whose seconds are not 0,
// so that DateTimeToText writes the full "dd.mm.yyyy hh:nn:ss", as long as the baseline's text
// (a whole minute or midnight would be shorter); the benchmark checks that they are.
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "bench/benchsupport.h"
#include "text/datetime.h"

using namespace winutil;

namespace {
// OLE dates: days since 30 December 1899 with the time of day as the fraction.
std::vector<double> Dates() {
  BenchRandom r(300);
  std::vector<double> d;
  const int first = 32874, last = 51134;  // 1 January 1990 .. 31 December 2039
  for (int i = 0; i < 1000; ++i) {
    const int second = r.Between(0, 86399);
    const int s = second % 60 == 0 ? second + 1 : second;
    d.push_back(r.Between(first, last) + s / 86400.0);
  }
  return d;
}
const std::vector<double> kDates = Dates();

// The same instants as time_t: OLE day 25569 is 1 January 1970.
std::vector<time_t> UnixTimes() {
  std::vector<time_t> r;
  for (double d : kDates) r.push_back(static_cast<time_t>((d - 25569.0) * 86400.0 + 0.5));
  return r;
}

struct tm UtcOf(time_t t) {
  struct tm tm{};
#ifdef _WIN32
  gmtime_s(&tm, &t);
#else
  gmtime_r(&t, &tm);
#endif
  return tm;
}

void BM_DateTimeToText(benchmark::State& state) {
  SetMix(state, "1000 instants 1990..2039, whole seconds not 0 (19-character texts)");
  for (double x : kDates)
    if (DateTimeToText(x).size() != 19) {
      state.SkipWithError("an instant's text is not as long as the baseline's");
      return;
    }
  RunOver(state, kDates, [](double x) { return DateTimeToText(x); });
}
void BM_DateTimeToText_Baseline_GmtimeStrftime(benchmark::State& state) {
  SetGoal(state, 1.2);
  RunOver(state, UnixTimes(), [](time_t t) {
    const struct tm tm = UtcOf(t);
    char buf[32];
    const size_t n = std::strftime(buf, sizeof buf, "%d.%m.%Y %H:%M:%S", &tm);
    return std::string(buf, n);
  });
}

// The debug log's time stamp: the fields as GetLocalTime gives them.
std::vector<SystemTimeRecord> Stamps() {
  std::vector<SystemTimeRecord> r;
  uint16_t ms = 7;
  for (time_t t : UnixTimes()) {
    const struct tm tm = UtcOf(t);
    SystemTimeRecord s;
    s.wYear = static_cast<uint16_t>(tm.tm_year + 1900);
    s.wMonth = static_cast<uint16_t>(tm.tm_mon + 1);
    s.wDay = static_cast<uint16_t>(tm.tm_mday);
    s.wDayOfWeek = static_cast<uint16_t>(tm.tm_wday);
    s.wHour = static_cast<uint16_t>(tm.tm_hour);
    s.wMinute = static_cast<uint16_t>(tm.tm_min);
    s.wSecond = static_cast<uint16_t>(tm.tm_sec);
    s.wMilliseconds = ms;
    ms = static_cast<uint16_t>((ms * 37 + 11) % 1000);
    r.push_back(s);
  }
  return r;
}

void BM_LogTimeStamp(benchmark::State& state) {
  SetMix(state, "the same instants with milliseconds");
  RunOver(state, Stamps(), [](const SystemTimeRecord& s) { return FormatSystemTime(s, "dd.mm.yyyy,hh:nn:ss.zzz"); });
}
void BM_LogTimeStamp_Baseline_StrftimeMillis(benchmark::State& state) {
  SetGoal(state, 1.1);
  std::vector<std::pair<struct tm, int>> in;
  for (const SystemTimeRecord& s : Stamps()) {
    struct tm tm{};
    tm.tm_year = s.wYear - 1900;
    tm.tm_mon = s.wMonth - 1;
    tm.tm_mday = s.wDay;
    tm.tm_hour = s.wHour;
    tm.tm_min = s.wMinute;
    tm.tm_sec = s.wSecond;
    in.emplace_back(tm, s.wMilliseconds);
  }
  RunOver(state, in, [](const std::pair<struct tm, int>& p) {
    char buf[40];
    size_t n = std::strftime(buf, sizeof buf, "%d.%m.%Y,%H:%M:%S", &p.first);
    n += static_cast<size_t>(std::snprintf(buf + n, sizeof buf - n, ".%03d", p.second));
    return std::string(buf, n);
  });
}
}  // namespace

BENCHMARK(BM_DateTimeToText);
BENCHMARK(BM_DateTimeToText_Baseline_GmtimeStrftime);
BENCHMARK(BM_LogTimeStamp);
BENCHMARK(BM_LogTimeStamp_Baseline_StrftimeMillis);
BENCHMARK_MAIN();
