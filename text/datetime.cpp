#include "text/datetime.h"

#include <cmath>

#include "text/floattext.h"
#include "text/inttext.h"

#ifdef _WIN32
#include <windows.h>
#include <cstddef>
static_assert(sizeof(winutil::SystemTimeRecord) == sizeof(SYSTEMTIME));
static_assert(offsetof(winutil::SystemTimeRecord, wYear) == offsetof(SYSTEMTIME, wYear));
static_assert(offsetof(winutil::SystemTimeRecord, wMonth) == offsetof(SYSTEMTIME, wMonth));
static_assert(offsetof(winutil::SystemTimeRecord, wDayOfWeek) == offsetof(SYSTEMTIME, wDayOfWeek));
static_assert(offsetof(winutil::SystemTimeRecord, wDay) == offsetof(SYSTEMTIME, wDay));
static_assert(offsetof(winutil::SystemTimeRecord, wHour) == offsetof(SYSTEMTIME, wHour));
static_assert(offsetof(winutil::SystemTimeRecord, wMinute) == offsetof(SYSTEMTIME, wMinute));
static_assert(offsetof(winutil::SystemTimeRecord, wSecond) == offsetof(SYSTEMTIME, wSecond));
static_assert(offsetof(winutil::SystemTimeRecord, wMilliseconds) == offsetof(SYSTEMTIME, wMilliseconds));
#endif

namespace winutil {

namespace {

// Days from 1 January to the end of each month; index 0 is 0.
constexpr int32_t kCumulativeDays[2][13] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366},
};

constexpr const char* kMonthAbbrevs[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                           "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

bool IsPatternLetter(char c) {
  switch (LowerAscii(c)) {
    case 'd': case 'm': case 'y': case 'h': case 'n': case 's': case 'z': return true;
    default: return false;
  }
}

bool IsQuote(char c) { return c == '\'' || c == '"'; }

// v (0..9999) as at least `width` digits, zeros in front; the field's text is appended in
// place, so that a pattern costs no temporary strings.
void AppendPadded(std::string& out, int32_t v, size_t width) {
  // Four digits are all there is room for, so callers clamp first. Zero still gives one digit, and
  // width only pads: 7 at width 3 gives 007, while 2024 at width 2 keeps all four digits.
  char digits[4];
  int n = 0;
  do {
    digits[3 - n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v && n < 4);
  if (width > static_cast<size_t>(n)) out.append(width - static_cast<size_t>(n), '0');
  out.append(digits + 4 - n, static_cast<size_t>(n));
}

// Two, three and four digits into a buffer.
char* Put2(char* p, int32_t v) {
  // v must be 0 to 99, or the first character is not a digit. No terminator is written; the
  // returned end pointer marks the length.
  p[0] = static_cast<char>('0' + v / 10);
  p[1] = static_cast<char>('0' + v % 10);
  return p + 2;
}
char* Put3(char* p, int32_t v) {
  p[0] = static_cast<char>('0' + v / 100);
  return Put2(p + 1, v % 100);
}
char* Put4(char* p, int32_t v) { return Put2(Put2(p, v / 100), v % 100); }

// One field of a pattern: letter (lower case), run as written in the pattern.
void AppendField(std::string& out, const SystemTimeRecord& t, char letter, std::string_view run) {
  const size_t len = run.size();
  switch (letter) {
    case 'd': AppendPadded(out, Clamp(t.wDay, 1, 31), len); break;
    case 'm':
      // Only a run of exactly three is a name; four letters give a padded number, 0005 for May.
      // Each letter takes its case from the pattern, so Mmm gives May and mmm gives may.
      if (len == 3) {
        const char* name = kMonthAbbrevs[t.wMonth >= 2 && t.wMonth <= 12 ? t.wMonth - 1 : 0];
        for (size_t i = 0; i < 3; ++i) out += run[i] == 'M' ? UpperAscii(name[i]) : LowerAscii(name[i]);
      } else {
        AppendPadded(out, Clamp(t.wMonth, 1, 12), len);
      }
      break;
    case 'y':
      // One or two letters drop the century: 1905 is 5 as y and 05 as yy. Three or more write the
      // full year.
      if (len <= 2) AppendPadded(out, Clamp(t.wYear % 100, 0, 99), len);
      else AppendPadded(out, Clamp(t.wYear, 1, 9999), len);
      break;
    case 'h': AppendPadded(out, Clamp(t.wHour, 0, 23), len); break;
    case 'n': AppendPadded(out, Clamp(t.wMinute, 0, 59), len); break;
    case 's': AppendPadded(out, Clamp(t.wSecond, 0, 59), len); break;
    case 'z': {
      // Shorter runs cut digits off and do not round, and longer ones add zeros: 987 gives 9, 98,
      // 987 and 9870 for one to four letters.
      const int32_t ms = Clamp(t.wMilliseconds, 0, 999);
      if (len == 1) AppendPadded(out, ms / 100, 1);
      else if (len == 2) AppendPadded(out, ms / 10, 2);
      else {
        AppendPadded(out, ms, 3);
        out.append(len - 3, '0');
      }
      break;
    }
  }
}

}  // namespace

bool IsLeapYear(int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

std::string MonthAbbrev(int32_t month) {
  return kMonthAbbrevs[month >= 2 && month <= 12 ? month - 1 : 0];
}

int DayOfYearToMonth(int32_t d, bool leap) {
  const int32_t* t = kCumulativeDays[leap ? 1 : 0];
  if (d < t[1]) return 1;
  if (d >= t[12]) return 12;
  int low = 1, high = 12;
  // Bisection that keeps t[low] <= d < t[high]; the two returns above make this true at the start.
  // Day 59 is month 3 in a common year (t[2] = 59) but month 2 in a leap year (t[2] = 60).
  while (high - low > 1) {
    const int probe = (low + high) / 2;
    if (d < t[probe]) high = probe;
    else low = probe;
  }
  return high;
}

void DayNumberToDate(int32_t n, uint16_t& day, uint16_t& month, uint16_t& year) {
  if (n < 0) n = 0;
  // Peels off cycles of 400, 100, 4 and 1 years, which have 146097, 36524, 1461 and 365 days.
  const int32_t q400 = n / 146097;
  int32_t r = n % 146097;
  int32_t q100 = r / 36524;
  r %= 36524;
  // The last day of a 400-year cycle would start a fifth century. For n = 146096 the division
  // gives 4 and 0, put back to 3 and 36524; the same step for q1 below gives year 400, day index
  // 365, which is 31 December.
  if (q100 == 4) { q100 = 3; r = 36524; }
  const int32_t q4 = r / 1461;
  r %= 1461;
  int32_t q1 = r / 365;
  r %= 365;
  if (q1 == 4) { q1 = 3; r = 365; }
  const int64_t y = int64_t{400} * q400 + 100 * q100 + 4 * q4 + q1;
  // The year is held at 65535, the most its 16 bits can take.
  year = static_cast<uint16_t>((y > 65534 ? 65534 : y) + 1);
  // The day of the year belongs to the true year: past the clamp, a leap year's last day
  // would otherwise read as 32 December.
  const bool leap = IsLeapYear(static_cast<int32_t>(y + 1));
  const int m = DayOfYearToMonth(r, leap);
  if (m > 1) r -= kCumulativeDays[leap ? 1 : 0][m - 1];
  month = static_cast<uint16_t>(m);
  day = static_cast<uint16_t>(r + 1);
}

bool SplitDateTime(double x, int32_t& days, int32_t& millis) {
  days = 0;
  millis = 0;
  // Written as a negated range test so that NaN, which fails both comparisons, is refused too. The
  // bounds also keep the cast to int32_t valid.
  if (!(x >= -2147483648.0 && x <= 2147483647.0)) return false;
  // The fraction is scaled at full precision, whatever the caller's x87 setting.
  FullPrecisionGuard guard;
  const double whole = std::trunc(x);
  days = static_cast<int32_t>(whole);
  // The fraction has the sign of x, and only its size counts: -1.5 gives day -1 and 43200000 ms. A
  // fraction that rounds up to 86400000 is held at 86399999 and does not carry into the next day.
  int32_t ms = RoundHalfAway((static_cast<long double>(x) - whole) * 86400000.0L);
  if (ms < 0) ms = -ms;
  millis = Clamp(ms, 0, 86399999);
  return true;
}

SystemTimeRecord DateTimeToSystemTime(double x) {
  SystemTimeRecord t;
  int32_t days, ms;
  // The lower bound is 1 January of year 1. The upper one is the largest day count whose sum with
  // 693593 still fits an int32_t.
  if (!SplitDateTime(x, days, ms) || days < -kOleDateDayNumber || days > 2146790054) return t;
  const int32_t n = days + kOleDateDayNumber;
  // Day 0 is a Monday, hence the + 1 with Sunday as 0.
  t.wDayOfWeek = static_cast<uint16_t>((int64_t{n} + 1) % 7);  // n may be INT32_MAX
  // Values from 0 up to 1 keep a zero date and so mean a time of day only. -0.25 also has day
  // count 0 but gets the date 30.12.1899.
  if (!(x >= 0 && x < 1)) DayNumberToDate(n, t.wDay, t.wMonth, t.wYear);
  t.wMilliseconds = static_cast<uint16_t>(ms % 1000);
  ms /= 1000;
  t.wSecond = static_cast<uint16_t>(ms % 60);
  ms /= 60;
  t.wMinute = static_cast<uint16_t>(ms % 60);
  t.wHour = static_cast<uint16_t>(ms / 60);
  return t;
}

SystemTimeRecord WithDefaultDate(const SystemTimeRecord& t) {
  SystemTimeRecord r = t;
  if (r.wYear == 0 && r.wMonth == 0 && r.wDay == 0) {
    r.wYear = 1899;
    r.wMonth = 12;
    r.wDay = 30;
  }
  return r;
}

namespace {
// dd.mm.yyyy
char* WriteDateDMY(char* p, const SystemTimeRecord& rec) {
  const SystemTimeRecord t = WithDefaultDate(rec);
  p = Put2(p, Clamp(t.wDay, 1, 31));
  *p++ = '.';
  p = Put2(p, Clamp(t.wMonth, 1, 12));
  *p++ = '.';
  return Put4(p, Clamp(t.wYear, 1, 9999));
}

// hh:nn, hh:nn:ss or hh:nn:ss.zzz by kind.
char* WriteTimeOfKind(char* p, const SystemTimeRecord& t, int kind) {
  p = Put2(p, Clamp(t.wHour, 0, 23));
  *p++ = ':';
  p = Put2(p, Clamp(t.wMinute, 0, 59));
  // Kinds 4 to 6 are the forms of 0 to 2 without a date, so each pair shares one time layout.
  if (kind == 2 || kind == 6) return p;
  *p++ = ':';
  p = Put2(p, Clamp(t.wSecond, 0, 59));
  if (kind == 1 || kind == 5) return p;
  *p++ = '.';
  return Put3(p, Clamp(t.wMilliseconds, 0, 999));
}
}  // namespace

std::string FormatDateDMY(const SystemTimeRecord& rec) {
  // Exactly the ten characters of dd.mm.yyyy, with no terminator; the clamped year cannot need a
  // fifth digit.
  char buf[10];
  return std::string(buf, WriteDateDMY(buf, rec));
}

std::string FormatTimeOfKind(const SystemTimeRecord& t, int kind) {
  char buf[12];
  return std::string(buf, WriteTimeOfKind(buf, t, kind));
}

std::string SystemTimeToTextFlags(const SystemTimeRecord& t, unsigned flags) {
  // 0 shows milliseconds, 1 seconds, 2 minutes only. Adding 4 leaves out the date, and 3 is a date
  // alone: 12.05.2024 at midnight prints without a time, but midnight without a date prints 00:00.
  int timeKind;
  if (t.wSecond == 0 && t.wMilliseconds == 0 && !(flags & dfAlwaysSeconds)) timeKind = 2;
  else if (t.wMilliseconds == 0 && !(flags & dfAlwaysMillis)) timeKind = 1;
  else timeKind = 0;
  int kind;
  if (t.wYear == 0 && t.wMonth == 0 && t.wDay == 0 && !(flags & dfAlwaysDate)) kind = timeKind + 4;
  else if (timeKind == 2 && t.wHour == 0 && t.wMinute == 0 && !(flags & dfAlwaysTime)) kind = 3;
  else kind = timeKind;
  // Written into one buffer, so that the text is made once.
  char buf[24];
  // The longest form takes 10 + 1 + 12 = 23 characters.
  char* p = buf;
  if (kind <= 3) p = WriteDateDMY(p, t);
  if (kind < 3) *p++ = ' ';
  if (kind != 3) p = WriteTimeOfKind(p, t, kind);
  return std::string(buf, p);
}

std::string SystemTimeToText(const SystemTimeRecord& t) { return SystemTimeToTextFlags(t, 0); }

std::string DateTimeToText(double x) { return SystemTimeToText(DateTimeToSystemTime(x)); }

std::string FormatSystemTime(const SystemTimeRecord& rec, std::string_view pattern) {
  std::string out;
  AppendSystemTime(out, rec, pattern);
  return out;
}

void AppendSystemTime(std::string& out, const SystemTimeRecord& rec, std::string_view pattern) {
  const SystemTimeRecord t = WithDefaultDate(rec);
  // No field is more than twice as long as its letters (d is 2 digits, yyy 4): with room for
  // twice the pattern, the text is made with one allocation at most.
  out.reserve(out.size() + 2 * pattern.size() + 4);
  size_t i = 0;
  const size_t n = pattern.size();
  while (i < n) {
    const char c = pattern[i];
    if (IsQuote(c)) {
      const size_t close = pattern.find(c, i + 1);
      const size_t end = close == std::string_view::npos ? n : close;
      out.append(pattern.substr(i + 1, end - i - 1));
      i = close == std::string_view::npos ? n : close + 1;
    } else if (IsPatternLetter(c)) {
      const char letter = LowerAscii(c);
      size_t j = i + 1;
      while (j < n && LowerAscii(pattern[j]) == letter) ++j;
      AppendField(out, t, letter, pattern.substr(i, j - i));
      i = j;
    } else {
      size_t j = i + 1;
      while (j < n && !IsPatternLetter(pattern[j]) && !IsQuote(pattern[j])) ++j;
      out.append(pattern.substr(i, j - i));
      i = j;
    }
  }
}

}  // namespace winutil
