#include "sysinfo/biosscan.h"

#include <algorithm>
#include <cstdlib>

#include "text/strings.h"

namespace {

// Bytes from p to the end of the image; 0 for a position outside it.
int Available(std::string_view image, int p) {
  if (p < 0 || static_cast<size_t>(p) >= image.size()) return 0;
  return static_cast<int>(image.size() - static_cast<size_t>(p));
}

unsigned char Byte(std::string_view s, int i) { return static_cast<unsigned char>(s[static_cast<size_t>(i)]); }

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsAlnum(unsigned char c) { return IsDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
int TwoDigits(unsigned char hi, unsigned char lo) { return (hi - '0') * 10 + (lo - '0'); }

bool IsDateSeparator(unsigned char c, bool relaxed) {
  return c == '/' || (relaxed && (c == '-' || c == '.' || c == '\\'));
}

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int month, int year) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool HasSignature(std::string_view image, int offset, std::string_view signature) {
  if (Available(image, offset) < static_cast<int>(signature.size())) return false;
  return CompareAsciiNoCase(image.substr(static_cast<size_t>(offset), signature.size()), signature) == 0;
}

// The bytes of s before its first zero byte (all of s without one).
std::string_view UpToZero(std::string_view s) { return s.substr(0, s.find('\0')); }

// The serial number at the fixed place: letters, digits and the four separators.
constexpr std::string_view kSerialCharRanges = "09AZaz//--..\\";

// Copyright markers in the order they are tried.
constexpr std::string_view kStrictMarkers[] = {"Copyright (C)", "(C) Copyright", "Copyright(C)", "(C)Copyright"};

// The longest text a marker or whole-text extraction looks at.
constexpr int kMaxTextLength = 255;
constexpr int kMaxSerialLength = 128;
constexpr int kMinScannedSerialLength = 16;

// Search ranges of the date scan: the upper half from its end, the lower half from its start.
constexpr int kUpperHalfStart = 0x1000;

std::string ExtractWholeText(std::string_view window) {
  const size_t zero = window.find('\0');
  if (zero == std::string_view::npos) return {};  // an unterminated window is not a text
  const std::string_view text = TrimBlanks(window.substr(0, zero));
  if (text.size() <= 3) return {};
  size_t high = 0;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 32) {
      high = text.size();
      break;
    }
    if (c >= 127) ++high;
  }
  if (text.size() <= 4 * high) return {};
  return std::string(text);
}

std::string ExtractMarkedText(std::string_view window, bool looseMarkers, bool afterMarker) {
  const int n = static_cast<int>(window.size());
  int pos = 0;
  if (looseMarkers) {
    const bool sign = MatchMarker("(C)", window, pos);
    if (MatchMarker("Copyright", window, pos) && !sign) MatchMarker("(C)", window, pos);
  } else {
    for (const std::string_view marker : kStrictMarkers)
      if (MatchMarker(marker, window, pos)) break;
  }
  if (pos == 0) return {};

  int end = pos;
  while (end < n) {
    const unsigned char c = Byte(window, end);
    if (c < 32 || c == '*' || c == '=' || c >= 127) break;
    ++end;
    if (c == '.') break;  // the period closes the sentence and belongs to it
  }
  if (end - pos <= 3) return {};

  const std::string_view text = TrimBlanks(afterMarker ? window.substr(static_cast<size_t>(pos),
                                                                       static_cast<size_t>(end - pos))
                                                       : window.substr(0, static_cast<size_t>(end)));
  if (text.size() <= 3) return {};
  return std::string(text);
}

// A marked text at any offset, the first hit winning; true when one was found.
bool SearchMarkedText(std::string_view image, bool looseMarkers, std::string& version, std::string& copyright) {
  const int last = std::min<int>(static_cast<int>(image.size()), kBIOSImageSize) - 1;
  for (int k = 0; k <= last; ++k) {
    std::string t = ExtractBIOSText(image, k, last, false, looseMarkers, false);
    if (t.empty()) continue;
    std::string u = ExtractBIOSText(image, k, last, false, looseMarkers, true);
    if (!u.empty()) version = std::move(u);
    copyright = std::move(t);
    return true;
  }
  return false;
}

}  // namespace

bool HasAMISignature(std::string_view image) { return HasSignature(image, kAMISignatureOffset, kAMISignature); }

bool IsCompaqCase(std::string_view image) {
  return !HasAMISignature(image) && HasSignature(image, kCompaqSignatureOffset, kCompaqSignature);
}

std::string CheckBIOSDate(std::string_view image, int p, bool relaxed, std::string& fallback) {
  const int avail = Available(image, p);
  if (avail < 8) return {};
  const std::string_view s = image.substr(static_cast<size_t>(p), static_cast<size_t>(std::min(avail, 10)));
  const unsigned char sep = Byte(s, 2);
  if (!IsDigit(Byte(s, 0)) || !IsDigit(Byte(s, 1)) || !IsDateSeparator(sep, relaxed) || !IsDigit(Byte(s, 3)) ||
      !IsDigit(Byte(s, 4)) || Byte(s, 5) != sep || !IsDigit(Byte(s, 6)) || !IsDigit(Byte(s, 7)))
    return {};

  int month = TwoDigits(Byte(s, 0), Byte(s, 1));
  int day = TwoDigits(Byte(s, 3), Byte(s, 4));
  if (month > 12) std::swap(month, day);  // day first
  if (month < 1 || month > 12 || day < 1 || day > 31) return {};

  int year = TwoDigits(Byte(s, 6), Byte(s, 7));
  size_t length = 8;
  if (year >= 10 && year < 30 && s.size() >= 10 && IsDigit(Byte(s, 8)) && IsDigit(Byte(s, 9))) {
    year = year * 100 + TwoDigits(Byte(s, 8), Byte(s, 9));
    length = 10;
  }

  // 12/31/99 is the placeholder many BIOSes carry instead of a real date.
  if (day == 31 && month == 12 && year == 99) {
    if (fallback.empty()) fallback = std::string(s.substr(0, 8));
    return {};
  }
  if (day > DaysInMonth(month, year)) return {};
  return std::string(s.substr(0, length));
}

std::string ScanBIOSDate(std::string_view image) {
  std::string fallback;
  std::string date = CheckBIOSDate(image, kBIOSDateOffset, true, fallback);
  if (date.empty()) {
    if (HasAMISignature(image))
      date = CheckBIOSDate(image, kAMIDateOffset, true, fallback);
    else if (IsCompaqCase(image))
      date = CheckBIOSDate(image, kCompaqDateOffset, true, fallback);
  }
  for (const bool relaxed : {false, true}) {
    for (int p = kBIOSImageSize - 1; date.empty() && p >= kUpperHalfStart; --p)
      date = CheckBIOSDate(image, p, relaxed, fallback);
    for (int p = 0; date.empty() && p < kUpperHalfStart; ++p) date = CheckBIOSDate(image, p, relaxed, fallback);
  }
  return date.empty() ? fallback : date;
}

std::string CheckSerialCandidate(std::string_view image, int p, bool fixedPlace, bool relaxed) {
  int n = Available(image, p);
  if (n <= 3) return {};
  n = std::min(n, kMaxSerialLength);
  const std::string_view s = image.substr(static_cast<size_t>(p), static_cast<size_t>(n));

  if (fixedPlace) return ExtractCleanText(UpToZero(s), 3, kSerialCharRanges, 50);

  if (n < kMinScannedSerialLength || !IsAlnum(Byte(s, 0))) return {};
  bool nonZero = false;
  int last = 0, run = 0, finishedRuns = 0, longestRun = 0, prevDiff = 0;
  for (int i = 1; i < n; ++i) {
    const unsigned char c = Byte(s, i);
    if (IsAlnum(c)) {
      if (c != '0') nonZero = true;
      last = i;
      longestRun = std::max({longestRun, finishedRuns, run});
    } else if (c == '/' || c == '-' || c == '_' || (relaxed && (c == '.' || c == '\\' || c == ':'))) {
      // a separator: part of the identifier, but it cannot end it
    } else {
      break;
    }
    // Runs of equal steps between neighbours reveal ramps (ABCD...) and repetitions (AAAA...).
    const int d = std::abs(static_cast<int>(c) - static_cast<int>(Byte(s, i - 1)));
    if (d == prevDiff) {
      ++run;
    } else {
      finishedRuns = std::max(finishedRuns, run);
      run = 1;
      prevDiff = d;
    }
  }
  const int m = last + 1;
  if (!nonZero || m < kMinScannedSerialLength || m <= 2 * longestRun) return {};
  return std::string(s.substr(0, static_cast<size_t>(m)));
}

std::string ScanBIOSSerialNumber(std::string_view image) {
  std::string serial = CheckSerialCandidate(image, kBIOSSerialOffset, true, false);
  if (serial.empty()) {
    if (HasAMISignature(image))
      serial = CheckSerialCandidate(image, kAMISerialOffset, false, true);
    else if (IsCompaqCase(image))
      serial = CheckSerialCandidate(image, kCompaqSerialOffset, false, true);
  }
  for (const bool relaxed : {false, true})
    for (int p = 0; serial.empty() && p < kBIOSImageSize; ++p) serial = CheckSerialCandidate(image, p, false, relaxed);
  return serial;
}

bool MatchMarker(std::string_view marker, std::string_view text, int& pos) {
  const int len = static_cast<int>(marker.size());
  const int n = static_cast<int>(text.size());
  if (len == 0 || pos < 0 || pos > n - len) return false;
  if (!SameTextAsciiBuf(marker.data(), text.data() + pos, len)) return false;
  pos += len;
  while (pos < n && text[static_cast<size_t>(pos)] == ' ') ++pos;
  return true;
}

std::string ExtractBIOSText(std::string_view image, int p, int lastOffset, bool wholeText, bool looseMarkers,
                            bool afterMarker) {
  // The window never reaches past the image, whatever lastOffset says.
  const long long wanted = static_cast<long long>(lastOffset) - p + 1;
  const int n = static_cast<int>(std::min<long long>({wanted, kMaxTextLength, Available(image, p)}));
  if (n <= 3) return {};
  const std::string_view window = image.substr(static_cast<size_t>(p), static_cast<size_t>(n));
  return wholeText ? ExtractWholeText(window) : ExtractMarkedText(window, looseMarkers, afterMarker);
}

void ScanBIOSVersionAndCopyright(std::string_view image, std::string& version, std::string& copyright) {
  const int last = std::min<int>(static_cast<int>(image.size()), kBIOSImageSize) - 1;
  version = ExtractBIOSText(image, kBIOSVersionOffset, kBIOSVersionLastOffset, true, false, false);
  copyright = ExtractBIOSText(image, kBIOSCopyrightOffset, last, true, false, false);

  if (version.empty() || copyright.empty()) {
    // The two makers keep the copyright at a place of their own and have no version text:
    // their signature stands in for it.
    if (HasAMISignature(image)) {
      std::string t = ExtractBIOSText(image, kAMICopyrightOffset, last, false, true, false);
      if (!t.empty()) {
        version = std::string(image.substr(kAMISignatureOffset, kAMISignature.size()));
        copyright = std::move(t);
      }
    } else if (IsCompaqCase(image)) {
      std::string t = ExtractBIOSText(image, kCompaqCopyrightOffset, last, false, true, false);
      if (!t.empty()) {
        version = std::string(image.substr(kCompaqSignatureOffset, kCompaqSignature.size()));
        copyright = std::move(t);
      }
    }
  }

  // Last resort: the first copyright sentence anywhere; what follows its marker names the BIOS.
  if (version.empty() || copyright.empty()) {
    if (!SearchMarkedText(image, false, version, copyright)) SearchMarkedText(image, true, version, copyright);
  }
}
