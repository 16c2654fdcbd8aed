/// \file
/// Dates and times as text: picture patterns (the debug log's time stamps) and an automatic
/// compact form that shows only the parts a value needs. Dates are day first with points, times
/// with colons, month names three-letter English, whatever the user's locale.
#pragma once
#include "base/version.h"
#include <cstdint>
#include <string>
#include <string_view>

namespace winutil {

/// The Windows SYSTEMTIME layout, field for field (datetime.cpp checks this on Windows, so a
/// SYSTEMTIME may be passed through a cast). Year, month and day all 0: a time of day only.
struct SystemTimeRecord {
  uint16_t wYear = 0;          ///< Year.
  uint16_t wMonth = 0;         ///< 1-12
  uint16_t wDayOfWeek = 0;     ///< 0 = Sunday
  uint16_t wDay = 0;           ///< 1-31
  uint16_t wHour = 0;          ///< 0-23
  uint16_t wMinute = 0;        ///< 0-59
  uint16_t wSecond = 0;        ///< 0-59
  uint16_t wMilliseconds = 0;  ///< 0-999
  /// Field by field.
  bool operator==(const SystemTimeRecord&) const = default;
};

/// Flags of the automatic form.
enum : unsigned { dfAlwaysDate = 1, dfAlwaysTime = 2, dfAlwaysSeconds = 4, dfAlwaysMillis = 8 };

/// Day number of 30 December 1899 (day 0 of OLE Automation dates) counted from 1 January of
/// year 1, proleptic Gregorian.
inline constexpr int32_t kOleDateDayNumber = 693593;

/// The time as the pattern says; a time of day only is taken on 30.12.1899.
/// Pattern letters d m y h n s z in either case; runs of one letter are one field ("Mmm" is a
/// month name whose letter case follows the pattern); text in ' or " is copied as it stands.
std::string FormatSystemTime(const SystemTimeRecord& t, std::string_view pattern);
/// FormatSystemTime's text appended to out, with no allocation once out has the room.
void AppendSystemTime(std::string& out, const SystemTimeRecord& t, std::string_view pattern);
/// The automatic compact form: the date and as much of the time as the value needs.
std::string SystemTimeToText(const SystemTimeRecord& t);
/// The automatic form, with the dfAlways... flags forcing parts in.
std::string SystemTimeToTextFlags(const SystemTimeRecord& t, unsigned flags);
/// The automatic form of an OLE Automation date.
/// x is an OLE Automation date: days since 30 December 1899, the fraction's absolute value the
/// time of day (-1.5 is 29 December 1899, 12:00).
std::string DateTimeToText(double x);
/// The fields of an OLE Automation date (see DateTimeToText); all fields 0 for a value outside
/// the supported range (NaN and infinities included).
SystemTimeRecord DateTimeToSystemTime(double x);
/// Splits an OLE Automation date into days and milliseconds.
/// Valid for -2147483648 <= x <= 2147483647: the day count (toward zero) and the milliseconds of
/// the day (0..86399999). Invalid gives false with both 0.
bool SplitDateTime(double x, int32_t& days, int32_t& millis);
/// The date of a day number counted from 1 January of year 1 (negative: day 0).
void DayNumberToDate(int32_t dayNumber, uint16_t& day, uint16_t& month, uint16_t& year);
/// The month (1-12) of a day of the year (0-based).
int DayOfYearToMonth(int32_t dayOfYear, bool leap);
/// True for a Gregorian leap year.
bool IsLeapYear(int32_t year);
/// JAN..DEC; JAN for anything outside 1..12.
std::string MonthAbbrev(int32_t month);
/// The record, with 30.12.1899 as the date of a time of day only.
SystemTimeRecord WithDefaultDate(const SystemTimeRecord& t);
/// dd.mm.yyyy.
std::string FormatDateDMY(const SystemTimeRecord& t);
/// The time of day: kinds 2 and 6 hh:nn, 1 and 5 hh:nn:ss, any other hh:nn:ss.zzz.
std::string FormatTimeOfKind(const SystemTimeRecord& t, int kind);

}  // namespace winutil
