// Date-time conversions on arbitrary records, patterns and doubles (NaN and infinities too):
// no crash or undefined behaviour, records either all zero or with fields in range.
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
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < sizeof(SystemTimeRecord) + sizeof(double)) return 0;
  SystemTimeRecord rec;
  std::memcpy(&rec, data, sizeof rec);
  double x;
  std::memcpy(&x, data + sizeof rec, sizeof x);
  const std::string_view pattern(reinterpret_cast<const char*>(data) + sizeof rec + sizeof x,
                                 size - sizeof rec - sizeof x);

  (void)FormatSystemTime(rec, pattern);
  for (unsigned flags = 0; flags < 16; flags += 5) (void)SystemTimeToTextFlags(rec, flags);

  const SystemTimeRecord t = DateTimeToSystemTime(x);
  const double days = std::isfinite(x) ? std::trunc(x) : 1e300;
  const bool inRange = days >= -693593.0 && days <= 2146790054.0;
  if (!inRange) {
    Check(t == SystemTimeRecord{});
  } else {
    Check(t.wHour < 24 && t.wMinute < 60 && t.wSecond < 60 && t.wMilliseconds < 1000 && t.wDayOfWeek < 7);
    if (!(x >= 0 && x < 1)) Check(t.wMonth >= 1 && t.wMonth <= 12 && t.wDay >= 1 && t.wDay <= 31 && t.wYear >= 1);
  }
  (void)DateTimeToText(x);
  const std::string f = FloatToText(x);
  if (std::isnan(x)) Check(f == "0");
  (void)RoundHalfAway(x);
  (void)FloatToTextSci(x);
  return 0;
}
