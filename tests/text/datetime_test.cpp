#include <gtest/gtest.h>

#include <limits>

#include "text/datetime.h"

using namespace winutil;

namespace {

// Takes plain ints so that tests can pass out-of-range fields such as month 13. wDayOfWeek is not
// assigned, and the texts compared with these records contain no weekday.
SystemTimeRecord Rec(int y, int mo, int d, int h, int mi, int s, int ms) {
  SystemTimeRecord t;
  t.wYear = static_cast<uint16_t>(y);
  t.wMonth = static_cast<uint16_t>(mo);
  t.wDay = static_cast<uint16_t>(d);
  t.wHour = static_cast<uint16_t>(h);
  t.wMinute = static_cast<uint16_t>(mi);
  t.wSecond = static_cast<uint16_t>(s);
  t.wMilliseconds = static_cast<uint16_t>(ms);
  return t;
}

constexpr double kSecond = 1.0 / 86400.0;

// The fraction counts forward from midnight even when the value is negative: -1.5 is day -1,
// 29.12.1899, plus half a day, so 12:00. The printable range runs from -693593 (01.01.0001) to
// 2958465 (31.12.9999), and anything outside it reads as 00:00.
TEST(DateTimeToText, AutomaticForm) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.0, "00:00"},
      {1.0, "31.12.1899"},
      {45000.5, "15.03.2023 12:00"},
      {45000.5 + 5 * kSecond, "15.03.2023 12:00:05"},
      {45000.5 + 5.25 * kSecond, "15.03.2023 12:00:05.250"},
      {-1.5, "29.12.1899 12:00"},
      {-0.25, "30.12.1899 06:00"},   // day 0 with a negative sign is still a date
      {0.75, "18:00"},
      {-693593.0, "01.01.0001"},
      {2958465.0, "31.12.9999"},
      {0.99999999999, "23:59:59.999"},  // rounds to a full day: clamped to the last millisecond
      {3e9, "00:00"},                   // outside the range
      {-3e9, "00:00"},
      {-693594.0, "00:00"},
      {std::numeric_limits<double>::quiet_NaN(), "00:00"},
      {std::numeric_limits<double>::infinity(), "00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(DateTimeToText(c.value), c.text) << c.value;
}

TEST(DateTimeToSystemTime, FieldsAndRange) {
  SystemTimeRecord t = DateTimeToSystemTime(45000.5 + 5.25 * kSecond);
  EXPECT_EQ(t, (SystemTimeRecord{2023, 3, 3, 15, 12, 0, 5, 250}));  // a Wednesday
  t = DateTimeToSystemTime(0.0);
  EXPECT_EQ(t, (SystemTimeRecord{0, 0, 6, 0, 0, 0, 0, 0}));  // pure time; day 0 is a Saturday
  // The day number is the value plus 693593, which must fit in 32 bits. 2146790054 + 693593 is
  // exactly 2147483647, so that is the last day accepted.
  EXPECT_EQ(DateTimeToSystemTime(2147483647.0), SystemTimeRecord{});  // day count beyond the table
  EXPECT_EQ(DateTimeToSystemTime(2146790054.0).wYear, 65535);         // last day: year clamped
}

TEST(SplitDateTime, ValidRange) {
  int32_t days = -1, ms = -1;
  EXPECT_TRUE(SplitDateTime(-1.5, days, ms));
  EXPECT_EQ(days, -1);
  EXPECT_EQ(ms, 43200000);
  EXPECT_TRUE(SplitDateTime(-2147483648.0, days, ms));
  // Written as a subtraction because 2147483648 does not fit in an int before the minus sign is
  // applied.
  EXPECT_EQ(days, -2147483647 - 1);
  EXPECT_FALSE(SplitDateTime(2147483648.0, days, ms));
  // days still held the previous result, so this shows that a failed split clears its outputs.
  EXPECT_EQ(days, 0);
  EXPECT_EQ(ms, 0);
  EXPECT_FALSE(SplitDateTime(std::numeric_limits<double>::quiet_NaN(), days, ms));
}

TEST(SystemTimeToTextFlags, PartsShownOnlyWhenNeeded) {
  const SystemTimeRecord midnight = Rec(2024, 5, 6, 0, 0, 0, 0);
  const SystemTimeRecord timeOnly = Rec(0, 0, 0, 7, 8, 0, 0);
  const struct {
    SystemTimeRecord rec;
    unsigned flags;
    const char* text;
  } cases[] = {
      {midnight, 0, "06.05.2024"},
      {midnight, dfAlwaysTime, "06.05.2024 00:00"},
      {midnight, dfAlwaysTime | dfAlwaysSeconds, "06.05.2024 00:00:00"},
      {midnight, dfAlwaysTime | dfAlwaysSeconds | dfAlwaysMillis, "06.05.2024 00:00:00.000"},
      {midnight, dfAlwaysMillis, "06.05.2024"},  // zero seconds and millis still read as hh:nn
      {timeOnly, 0, "07:08"},
      {timeOnly, dfAlwaysDate, "30.12.1899 07:08"},
      {timeOnly, dfAlwaysSeconds, "07:08:00"},
      {Rec(0, 0, 0, 7, 8, 9, 0), dfAlwaysMillis, "07:08:09.000"},
      {Rec(0, 0, 0, 7, 8, 0, 5), 0, "07:08:00.005"},
      {Rec(2024, 5, 6, 0, 0, 1, 0), 0, "06.05.2024 00:00:01"},
      {Rec(2024, 5, 6, 0, 30, 0, 0), 0, "06.05.2024 00:30"},  // hour 0 alone is no midnight
      {Rec(0, 0, 0, 99, 99, 99, 9999), 0, "23:59:59.999"},       // clamped when printed
      {Rec(20000, 13, 40, 1, 2, 0, 0), 0, "31.12.9999 01:02"},
      {Rec(0, 0, 0, 0, 0, 0, 0), 0, "00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(SystemTimeToTextFlags(c.rec, c.flags), c.text) << c.text;
  EXPECT_EQ(SystemTimeToText(midnight), "06.05.2024");
}

// A run of one letter sets a minimum width, padded with zeros: ddd gives 006. Three m's give the
// month name instead, with the case of each pattern letter applied to the matching letter of the
// name. For z the three-digit 010 is cut or extended on the right, so zz gives 01 and zzzzz gives
// 01000. Minutes are n, since m is the month.
TEST(FormatSystemTime, Patterns) {
  const SystemTimeRecord t = Rec(2024, 5, 6, 7, 8, 9, 10);
  const struct {
    const char* pattern;
    const char* text;
  } cases[] = {
      {"dd.mm.yyyy,hh:nn:ss.zzz", "06.05.2024,07:08:09.010"},
      {"d/m/yy", "6/5/24"},
      {"Mmm d, yyyy", "May 6, 2024"},
      {"MMM mmm mMm", "MAY may mAy"},
      {"mmmm", "0005"},
      {"z", "0"},
      {"zz", "01"},
      {"zzz", "010"},
      {"zzzzz", "01000"},
      {"y", "24"},  // a longer number is not cut
      {"yyy", "2024"},
      {"yyyyyy", "002024"},
      {"HH:NN:SS", "07:08:09"},
      {"'day' d", "day 6"},
      {"\"d\"d", "d6"},
      {"''d", "6"},
      {"d 'rest dd", "6 rest dd"},  // no closing quote: the rest is literal
      {"'it\"s' d", "it\"s 6"},     // the other quote character is plain text inside
      {"[ddd]", "[006]"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatSystemTime(t, c.pattern), c.text) << c.pattern;
}

TEST(FormatSystemTime, ZeroDateAndClamping) {
  EXPECT_EQ(FormatSystemTime(SystemTimeRecord{}, "dd.mm.yyyy hh:nn"), "30.12.1899 00:00");
  // Only the year is set, yet this is not treated as the zero date: day and month are raised to 1
  // instead.
  EXPECT_EQ(FormatSystemTime(Rec(10000, 0, 0, 24, 60, 60, 1000), "d.m.yyyy h:n:s.zzz"),
            "1.1.9999 23:59:59.999");
  EXPECT_EQ(FormatSystemTime(Rec(2024, 5, 6, 0, 0, 0, 0), "Mmm"), "May");
  // Month 13 is handled in two ways: the name falls back to JAN, while the number is clamped to
  // 12.
  EXPECT_EQ(FormatSystemTime(Rec(2024, 13, 6, 0, 0, 0, 0), "MMM mm"), "JAN 12");
}

TEST(Calendar, DayNumbers) {
  const struct {
    int32_t number;
    uint16_t day, month, year;
  } cases[] = {
      {0, 1, 1, 1},
      {693593, 30, 12, 1899},
      {58, 28, 2, 1},
      {59, 1, 3, 1},
      {1460, 31, 12, 4},           // a leap year's last day
      {146096, 31, 12, 400},       // the 400-year cycle's last day
      {146097, 1, 1, 401},
      {36523, 31, 12, 100},        // 100 is not a leap year
      {730178, 29, 2, 2000},
      {739011, 6, 5, 2024},
      {75234110, 31, 12, 65535},   // past the year clamp, the true (leap) year's last day
  };
  for (const auto& c : cases) {
    // Reset for every case, so an output left unwritten cannot pass on the previous case's value.
    uint16_t d = 0, m = 0, y = 0;
    DayNumberToDate(c.number, d, m, y);
    EXPECT_EQ(d, c.day) << c.number;
    EXPECT_EQ(m, c.month) << c.number;
    EXPECT_EQ(y, c.year) << c.number;
  }
  // The day before day 0, a Saturday, must be Friday (5); the weekday has to stay right for
  // negative values.
  EXPECT_EQ(DateTimeToSystemTime(1.0 - 2).wDayOfWeek, 5);
}

// Days of the year count from 0, so day 59 is 1 March in a common year and 29 February in a leap
// year.
TEST(Calendar, MonthsAndLeapYears) {
  EXPECT_EQ(DayOfYearToMonth(365, true), 12);
  EXPECT_EQ(DayOfYearToMonth(364, false), 12);
  EXPECT_EQ(DayOfYearToMonth(0, false), 1);
  EXPECT_EQ(DayOfYearToMonth(59, false), 3);
  EXPECT_EQ(DayOfYearToMonth(59, true), 2);
  EXPECT_EQ(DayOfYearToMonth(333, false), 11);
  EXPECT_EQ(DayOfYearToMonth(334, false), 12);
  for (int d = 0; d < 366; ++d) {
    const int m = DayOfYearToMonth(d, true);
    // Month m covers ends[m - 1] up to but not including ends[m]; for February that is days 31 to
    // 59.
    static const int ends[13] = {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366};
    EXPECT_TRUE(d >= ends[m - 1] && d < ends[m]) << d;
  }
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_TRUE(IsLeapYear(2024));
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_FALSE(IsLeapYear(2023));
  // Month numbers outside 1 to 12 give January's name.
  EXPECT_EQ(MonthAbbrev(0), "JAN");
  EXPECT_EQ(MonthAbbrev(13), "JAN");
  EXPECT_EQ(MonthAbbrev(1), "JAN");
  EXPECT_EQ(MonthAbbrev(12), "DEC");
  EXPECT_EQ(MonthAbbrev(9), "SEP");
}

}  // namespace
