// Reading a record line and a summary, and writing a kept record's time stamp back.
#include "tracereader/tracerecord.h"

namespace winutil::tracereader {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Days from 01.01.0001 of a date of the proleptic Gregorian calendar, for the years 1 to 9999
// a time stamp can carry. The sums fit 32 bits, which spares the 32-bit build a division of 64.
int32_t DaysFromCivil(int32_t y, int32_t m, int32_t d) {
  y -= m <= 2;
  const int32_t era = y / 400;
  const int32_t yoe = y - era * 400;
  const int32_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int32_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 306;
}

// A signed 32-bit decimal number at the front of s, which it consumes.
bool TakeInt32(std::string_view& s, int64_t& value) {
  size_t i = 0;
  const bool negative = !s.empty() && s[0] == '-';
  if (negative) ++i;
  const size_t first = i;
  value = 0;
  while (i < s.size() && IsDigit(s[i]) && i - first < 11) value = value * 10 + (s[i++] - '0');
  if (i == first || (i < s.size() && IsDigit(s[i]))) return false;
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return false;
  s.remove_prefix(i);
  return true;
}

// Whether s holds one of the characters that end a line.
bool HasLineEnd(std::string_view s) {
  for (const char c : s)
    if (c == '\r' || c == '\n') return true;
  return false;
}

}  // namespace

bool ReadRecord(std::string_view s, RecordView& r) {
  if (s.size() < kTextAt || !ReadFixedFields(s.data(), r)) return false;
  r.text = s.substr(kTextAt);
  return !HasLineEnd(r.text);
}

// The time stamp "dd.mm.yyyy,hh:nn:ss.zzz" as written, into t[0..22].
void TimeChars(const PackedRecord& r, char* t) {
  const auto put = [t](size_t at, uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i, v /= 10) t[at + static_cast<size_t>(i)] = static_cast<char>('0' + v % 10);
  };
  put(0, FieldOf(r.date, 0, 5), 2);
  t[2] = '.';
  put(3, FieldOf(r.date, kMonthShift, 4), 2);
  t[5] = '.';
  put(6, FieldOf(r.date, kYearShift, 14), 4);
  t[10] = ',';
  put(kTimeAt, FieldOf(r.date, kHourShift, 5), 2);
  t[13] = ':';
  put(14, FieldOf(r.clock, 0, 6), 2);
  t[16] = ':';
  put(17, FieldOf(r.clock, kSecondShift, 6), 2);
  t[19] = '.';
  put(20, FieldOf(r.clock, kMilliShift, 10), 3);
}

// The time stamp in milliseconds since 01.01.0001.
int64_t TimeMs(const PackedRecord& r) {
  const int32_t days = DaysFromCivil(static_cast<int32_t>(FieldOf(r.date, kYearShift, 14)),
                                     static_cast<int32_t>(FieldOf(r.date, kMonthShift, 4)),
                                     static_cast<int32_t>(FieldOf(r.date, 0, 5)));
  const auto secondOfDay = static_cast<int32_t>(
      (FieldOf(r.date, kHourShift, 5) * 60 + FieldOf(r.clock, 0, 6)) * 60 + FieldOf(r.clock, kSecondShift, 6));
  return (static_cast<int64_t>(days) * 86400 + secondOfDay) * 1000 + FieldOf(r.clock, kMilliShift, 10);
}

// The record's fields as the interface gives them.
TraceLineInfo InfoOf(const PackedRecord& p, std::string_view tag, std::string_view text) {
  TraceLineInfo r;
  r.lineNumber = p.line;
  char time[kElapsedAt];
  TimeChars(p, time);
  r.time.assign(time, sizeof time);
  r.timeMs = TimeMs(p);
  r.kind = kKindNames[KindOf(p)];
  r.isFree = (p.date & kFreeBit) != 0;
  r.tag.assign(tag);
  r.size = SizeOf(p);
  r.address = p.address;
  r.text.assign(text);
  return r;
}

}  // namespace winutil::tracereader

namespace winutil {

bool ParseTraceLine(std::string_view s, TraceLineInfo& r) {
  tracereader::RecordView v;
  if (!tracereader::ReadRecord(s, v)) return false;
  const size_t lineNumber = r.lineNumber;  // the caller's to set
  r = tracereader::InfoOf(tracereader::Pack(v, 0, lineNumber), std::string_view(v.line + tracereader::kTagAt, 8),
                          v.text);
  return true;
}

bool ParseTraceSummary(std::string_view text, int64_t counts[kTraceCountedKinds][2]) {
  for (int k = 0; k < kTraceCountedKinds; ++k) {
    if (!tracereader::TakeInt32(text, counts[k][0]) || text.empty() || text[0] != ',') return false;
    text.remove_prefix(1);
    if (!tracereader::TakeInt32(text, counts[k][1]) || text.empty() || text[0] != ';') return false;
    text.remove_prefix(1);
  }
  return text.empty() || text == "MEMLEAK";
}

}  // namespace winutil
