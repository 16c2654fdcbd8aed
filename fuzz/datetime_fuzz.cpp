// Date-time conversions on arbitrary records, patterns and doubles (NaN and infinities too):
// no crash or undefined behaviour, and every result equal to that of a plain reference written
// here from the rules themselves:
//   - the record of a date-time value, with the date found by counting whole years and months
//     from 1 January of year 1 (not by the 400/100/4/1-year split the library uses);
//   - the automatic form under every combination of the four flags;
//   - the picture pattern, field by field;
//   - the text of a date-time value.
// The reference scales the fraction of the day in long double and rounds half away from zero,
// as the rule says; that is the one place where it does what the library does, not otherwise.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "text/datetime.h"
#include "text/floattext.h"

using namespace winutil;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// --- The reference ---

bool Leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Days from 1 January of year 1 to 1 January of year y.
int64_t DaysBeforeYear(int64_t y) {
  const int64_t p = y - 1;
  return 365 * p + p / 4 - p / 100 + p / 400;
}

// The date of a day number: the year is the one whose 1 January is the last at or before the
// day, found from an estimate and stepped to exactly; then the months are counted off.
void RefDate(int64_t n, int64_t& year, int& month, int& day) {
  int64_t y = n * 400 / 146097 + 1;
  while (DaysBeforeYear(y) > n) --y;
  while (DaysBeforeYear(y + 1) <= n) ++y;
  int64_t left = n - DaysBeforeYear(y);
  static const int kLength[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int m = 0;
  for (;;) {
    const int len = kLength[m] + (m == 1 && Leap(y) ? 1 : 0);
    if (left < len) break;
    left -= len;
    ++m;
  }
  year = y;
  month = m + 1;
  day = static_cast<int>(left) + 1;
}

SystemTimeRecord RefSystemTime(double x) {
  SystemTimeRecord t;
  if (!(x >= -2147483648.0 && x <= 2147483647.0)) return t;
  const double days = std::trunc(x);
  if (days < -693593.0 || days > 2146790054.0) return t;
  long double scaled = std::roundl((static_cast<long double>(x) - days) * 86400000.0L);
  if (scaled < 0) scaled = -scaled;
  int64_t ms = static_cast<int64_t>(scaled);
  if (ms > 86399999) ms = 86399999;
  const int64_t n = static_cast<int64_t>(days) + 693593;
  t.wDayOfWeek = static_cast<uint16_t>((n + 1) % 7);
  if (!(x >= 0 && x < 1)) {
    int64_t year;
    int month, day;
    RefDate(n, year, month, day);
    // The year field holds at most 65535; month and day stay those of the true year.
    t.wYear = static_cast<uint16_t>(year > 65535 ? 65535 : year);
    t.wMonth = static_cast<uint16_t>(month);
    t.wDay = static_cast<uint16_t>(day);
  }
  t.wMilliseconds = static_cast<uint16_t>(ms % 1000);
  t.wSecond = static_cast<uint16_t>(ms / 1000 % 60);
  t.wMinute = static_cast<uint16_t>(ms / 60000 % 60);
  t.wHour = static_cast<uint16_t>(ms / 3600000);
  return t;
}

int64_t Clamp(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// v with zeros in front up to `width` digits; a longer number is not cut.
std::string Padded(int64_t v, size_t width) {
  std::string s = std::to_string(v);
  return s.size() < width ? std::string(width - s.size(), '0') + s : s;
}

bool ZeroDate(const SystemTimeRecord& t) { return t.wYear == 0 && t.wMonth == 0 && t.wDay == 0; }

SystemTimeRecord RefWithDefaultDate(SystemTimeRecord t) {
  if (ZeroDate(t)) t.wYear = 1899, t.wMonth = 12, t.wDay = 30;
  return t;
}

std::string RefDateText(const SystemTimeRecord& rec) {
  const SystemTimeRecord t = RefWithDefaultDate(rec);
  return Padded(Clamp(t.wDay, 1, 31), 2) + "." + Padded(Clamp(t.wMonth, 1, 12), 2) + "." +
         Padded(Clamp(t.wYear, 1, 9999), 4);
}

std::string RefTimeText(const SystemTimeRecord& t, int kind) {
  std::string s = Padded(Clamp(t.wHour, 0, 23), 2) + ":" + Padded(Clamp(t.wMinute, 0, 59), 2);
  if (kind == 2 || kind == 6) return s;
  s += ":" + Padded(Clamp(t.wSecond, 0, 59), 2);
  if (kind == 1 || kind == 5) return s;
  return s + "." + Padded(Clamp(t.wMilliseconds, 0, 999), 3);
}

std::string RefAutomatic(const SystemTimeRecord& t, unsigned flags) {
  int timeKind = 0;
  if (t.wSecond == 0 && t.wMilliseconds == 0 && !(flags & 4)) timeKind = 2;
  else if (t.wMilliseconds == 0 && !(flags & 8)) timeKind = 1;
  int kind = timeKind;
  if (ZeroDate(t) && !(flags & 1)) kind = timeKind + 4;
  else if (timeKind == 2 && t.wHour == 0 && t.wMinute == 0 && !(flags & 2)) kind = 3;
  if (kind == 3) return RefDateText(t);
  if (kind >= 4) return RefTimeText(t, kind);
  return RefDateText(t) + " " + RefTimeText(t, kind);
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool IsLetterOfPattern(char c) { return std::string_view("dmyhnsz").find(Lower(c)) != std::string_view::npos; }

std::string RefPattern(const SystemTimeRecord& rec, std::string_view p) {
  static const char* const kMonths[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                          "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  const SystemTimeRecord t = RefWithDefaultDate(rec);
  std::string out;
  size_t i = 0;
  while (i < p.size()) {
    const char c = p[i];
    if (c == '\'' || c == '"') {
      size_t j = i + 1;
      while (j < p.size() && p[j] != c) out += p[j++];
      i = j + 1;  // past the closing quote, or past the end
      continue;
    }
    if (!IsLetterOfPattern(c)) {
      out += c;
      ++i;
      continue;
    }
    size_t len = 0;
    while (i + len < p.size() && Lower(p[i + len]) == Lower(c)) ++len;
    const std::string_view run = p.substr(i, len);
    switch (Lower(c)) {
      case 'd': out += Padded(Clamp(t.wDay, 1, 31), len); break;
      case 'm':
        if (len == 3) {
          const char* name = kMonths[t.wMonth >= 1 && t.wMonth <= 12 ? t.wMonth - 1 : 0];
          for (size_t k = 0; k < 3; ++k) out += run[k] == 'M' ? name[k] : Lower(name[k]);
        } else {
          out += Padded(Clamp(t.wMonth, 1, 12), len);
        }
        break;
      case 'y': out += len <= 2 ? Padded(Clamp(t.wYear % 100, 0, 99), len) : Padded(Clamp(t.wYear, 1, 9999), len); break;
      case 'h': out += Padded(Clamp(t.wHour, 0, 23), len); break;
      case 'n': out += Padded(Clamp(t.wMinute, 0, 59), len); break;
      case 's': out += Padded(Clamp(t.wSecond, 0, 59), len); break;
      case 'z': {
        const std::string three = Padded(Clamp(t.wMilliseconds, 0, 999), 3);
        out += len <= 3 ? three.substr(0, len) : three + std::string(len - 3, '0');
        break;
      }
    }
    i += len;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < sizeof(SystemTimeRecord) + sizeof(double)) return 0;
  SystemTimeRecord rec;
  std::memcpy(&rec, data, sizeof rec);
  double x;
  std::memcpy(&x, data + sizeof rec, sizeof x);
  const std::string_view pattern(reinterpret_cast<const char*>(data) + sizeof rec + sizeof x,
                                 size - sizeof rec - sizeof x);

  Check(FormatSystemTime(rec, pattern) == RefPattern(rec, pattern));
  for (unsigned flags = 0; flags < 16; ++flags) Check(SystemTimeToTextFlags(rec, flags) == RefAutomatic(rec, flags));

  // The value as given, and its day alone with the record's time as the fraction, which puts
  // the date's boundaries (month and year ends, the leap days) in reach of small inputs.
  const double dayOnly = std::isfinite(x) ? std::trunc(std::fmod(x, 3e6)) + (rec.wMilliseconds % 1000) / 1000.0 : x;
  // And the days around the start of the record's year and its 1 March, so that every century
  // and 400-year boundary and every leap day is a matter of one year field away.
  const int64_t yearStart = DaysBeforeYear(rec.wYear % 10000 + 1) - 693593;
  const double fraction = (rec.wMilliseconds % 1000) / 1000.0;
  const double boundaries[] = {static_cast<double>(yearStart - 1), static_cast<double>(yearStart),
                               static_cast<double>(yearStart + 58), static_cast<double>(yearStart + 59),
                               static_cast<double>(yearStart + 60) + fraction};
  for (const double v : boundaries) Check(DateTimeToSystemTime(v) == RefSystemTime(v));
  for (const double v : {x, dayOnly, -dayOnly}) {
    const SystemTimeRecord t = DateTimeToSystemTime(v);
    Check(t == RefSystemTime(v));
    Check(DateTimeToText(v) == RefAutomatic(t, 0));
    Check(FormatSystemTime(t, "dd.mm.yyyy,hh:nn:ss.zzz") == RefPattern(t, "dd.mm.yyyy,hh:nn:ss.zzz"));
  }

  const std::string f = FloatToText(x);
  if (std::isnan(x)) Check(f == "0");
  (void)RoundHalfAway(x);
  (void)FloatToTextSci(x);
  return 0;
}
