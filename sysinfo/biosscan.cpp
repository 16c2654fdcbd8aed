#include "sysinfo/biosscan.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "text/datetime.h"
#include "text/strings.h"

namespace winutil {

namespace {

// Bytes from p to the end of the image; 0 for a position outside it.
int Available(std::string_view image, int p) {
  if (p < 0 || static_cast<size_t>(p) >= image.size()) return 0;
  return static_cast<int>(image.size() - static_cast<size_t>(p));
}

unsigned char Byte(std::string_view s, int i) { return static_cast<unsigned char>(s[static_cast<size_t>(i)]); }

constexpr bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
constexpr bool IsAlnum(unsigned char c) { return IsDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
int TwoDigits(unsigned char hi, unsigned char lo) { return (hi - '0') * 10 + (lo - '0'); }

bool IsDateSeparator(unsigned char c, bool relaxed) {
  return c == '/' || (relaxed && (c == '-' || c == '.' || c == '\\'));
}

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

constexpr bool IsSerialSeparator(unsigned char c, bool relaxed) {
  return c == '/' || c == '-' || c == '_' || (relaxed && (c == '.' || c == '\\' || c == ':'));
}

// The identifier search over the whole image. Checking every offset by walking its up to 128
// bytes costs a few million steps on an image of long letter runs; instead, what the walk would
// find is read from tables built once per image, so each offset costs a few lookups. For an
// offset p the walk covers the bytes after p up to the first byte that is neither letter, digit
// nor separator (at most 128 bytes from p); its outcome depends only on:
//   - q, the last letter or digit the walk reaches (the candidate is p..q, m = q - p + 1);
//   - whether a letter or digit other than "0" lies in p+1..q;
//   - the longest block of equal neighbour differences among the differences at p+1..q-1.
// Next() answers with the first offset passing these rules; the caller confirms it with the
// candidate check itself.
class SerialSearch {
 public:
  // Over a part of the image, offsets counted from its start; starts below startLimit.
  SerialSearch(std::string_view part, int startLimit)
      : s_(part.substr(0, std::min<size_t>(part.size(), kBIOSImageSize + kMaxSerialLength))),
        n_(static_cast<int>(s_.size())),
        starts_(std::min(n_, startLimit)) {
    const auto end = static_cast<int16_t>(n_);
    for (auto& stop : stop_) stop.assign(static_cast<size_t>(n_) + 1, end);
    prevAlnum_.assign(static_cast<size_t>(n_), -1);
    prevNonZero_.assign(static_cast<size_t>(n_), -1);
    nextBlock_.assign(static_cast<size_t>(n_) + 1, end);
    for (int x = n_ - 1; x >= 0; --x) {
      const unsigned char c = Byte(s_, x);
      for (int r = 0; r < 2; ++r)
        stop_[r][x] = IsAlnum(c) || IsSerialSeparator(c, r == 1) ? stop_[r][x + 1] : static_cast<int16_t>(x);
    }
    for (int y = 0; y < n_; ++y) {
      const unsigned char c = Byte(s_, y);
      const int16_t before = y > 0 ? prevAlnum_[y - 1] : int16_t{-1};
      const int16_t nonZeroBefore = y > 0 ? prevNonZero_[y - 1] : int16_t{-1};
      prevAlnum_[y] = IsAlnum(c) ? static_cast<int16_t>(y) : before;
      prevNonZero_[y] = IsAlnum(c) && c != '0' ? static_cast<int16_t>(y) : nonZeroBefore;
    }
    // blockLen[j]: how many differences, ending with the one at j, are equal (difference at j
    // is between bytes j-1 and j). Capped: anything from 128 up rejects every candidate alike.
    std::vector<uint8_t> blockLen(static_cast<size_t>(n_), 0);
    for (int j = 1; j < n_; ++j) {
      const bool same = j >= 2 && Diff(j) == Diff(j - 1);
      blockLen[j] = same ? static_cast<uint8_t>(std::min(blockLen[j - 1] + 1, 255)) : 1;
    }
    for (int j = n_ - 1; j >= 1; --j) nextBlock_[j] = blockLen[j] == 1 ? static_cast<int16_t>(j) : nextBlock_[j + 1];
    // Range maxima of blockLen over spans of 2^k, for spans up to 127 differences.
    maxLen_[0] = std::move(blockLen);
    for (int k = 1; k < kLevels; ++k) {
      const int half = 1 << (k - 1);
      maxLen_[k].assign(static_cast<size_t>(n_), 0);
      for (int j = 0; j + (1 << k) <= n_; ++j) maxLen_[k][j] = std::max(maxLen_[k - 1][j], maxLen_[k - 1][j + half]);
    }
  }

  // The first offset from `from` on whose candidate passes the rules, or -1.
  int Next(int from, bool relaxed) const {
    for (int p = std::max(from, 0); p < starts_; ++p)
      if (Passes(p, relaxed)) return p;
    return -1;
  }

 private:
  static constexpr int kLevels = 7;  // 2^6 = 64: two spans of 64 cover any 127 differences

  int Diff(int j) const { return std::abs(static_cast<int>(Byte(s_, j)) - static_cast<int>(Byte(s_, j - 1))); }

  bool Passes(int p, bool relaxed) const {
    if (!IsAlnum(Byte(s_, p))) return false;
    const int n = std::min(kMaxSerialLength, n_ - p);
    if (n < kMinScannedSerialLength) return false;
    const int walked = std::min(n, stop_[relaxed ? 1 : 0][p + 1] - p);  // bytes p..p+walked-1
    const int q = prevAlnum_[p + walked - 1];
    if (q <= p) return false;
    const int m = q - p + 1;
    if (m < kMinScannedSerialLength || prevNonZero_[q] <= p) return false;
    return m > 2 * LongestBlock(p + 1, q - 1);
  }

  // The longest block of equal differences among those at a..b, the first block cut at a.
  int LongestBlock(int a, int b) const {
    if (b < a) return 0;
    const int f = a + 1 <= b ? nextBlock_[a + 1] : b + 1;
    int longest = std::min(f, b + 1) - a;
    if (f <= b) longest = std::max(longest, RangeMax(f, b));
    return longest;
  }

  int RangeMax(int a, int b) const {
    int k = 0;
    while ((2 << k) <= b - a + 1) ++k;
    return std::max(maxLen_[k][a], maxLen_[k][b - (1 << k) + 1]);
  }

  std::string_view s_;
  int n_;
  int starts_;
  // Positions fit 16 bits: the tables span at most kBIOSImageSize + kMaxSerialLength bytes.
  std::vector<int16_t> stop_[2];  // first byte from x on that ends the walk (strict, relaxed)
  std::vector<int16_t> prevAlnum_;
  std::vector<int16_t> prevNonZero_;
  std::vector<int16_t> nextBlock_;  // first j from here on where a block of equal differences starts
  std::vector<uint8_t> maxLen_[kLevels];
};

// Where the identifier search can find anything at all, from one pass over the bytes it would
// walk. A candidate needs 16 consecutive letters, digits and separators (the relaxed set holds
// the strict one), a letter or digit other than "0" among them, and a change between the
// differences of neighbouring bytes: where a stretch is one block of equal differences (a
// repetition like AAAA or a ramp like ABCD), every candidate inside it has a block of at least
// m - 2 equal differences and fails the m > 2 x block rule. A walk never leaves the stretch it
// starts in, so only the stretches that pass can hold a candidate; images without one, the
// usual case, are then done without more.
struct Stretch {
  int begin, end;
};

std::vector<Stretch> SerialStretches(std::string_view image) {
  // Per byte: 1 = letter, digit or relaxed separator, 2 = letter or digit other than "0".
  static constexpr auto kClass = [] {
    struct Table {
      unsigned char v[256];
    } t{};
    for (int c = 0; c < 256; ++c) {
      const auto u = static_cast<unsigned char>(c);
      t.v[c] = static_cast<unsigned char>((IsAlnum(u) || IsSerialSeparator(u, true) ? 1 : 0) |
                                          (IsAlnum(u) && u != '0' ? 2 : 0));
    }
    return t;
  }();
  std::vector<Stretch> stretches;
  const std::string_view s = image.substr(0, std::min<size_t>(image.size(), kBIOSImageSize + kMaxSerialLength));
  const int n = static_cast<int>(s.size());
  // A bit map of such bytes, made without a branch on each byte (an image's code would make
  // that branch unpredictable); the 64-bit words in which a run of 16 set bits starts are found
  // by halving the runs' lengths four times, and only there are the bytes read again: each
  // run is followed to its end and judged.
  constexpr int kWords = (kBIOSImageSize + kMaxSerialLength) / 64 + 2;
  uint64_t bits[kWords] = {};
  const int words = (n + 63) / 64;
  for (int k = 0; k < words; ++k) {
    // Gathered in two 32-bit halves, in registers (shifts of 64-bit values cost several
    // instructions on i686).
    uint32_t half[2] = {0, 0};
    for (int h = 0; h < 2; ++h) {
      const int base = 64 * k + 32 * h;
      const int count = std::min(32, n - base);
      uint32_t w = 0;
      for (int j = 0; j < count; ++j) w |= uint32_t{kClass.v[Byte(s, base + j)] & 1u} << j;
      half[h] = w;
    }
    bits[k] = half[0] | uint64_t{half[1]} << 32;
  }
  for (int k = 0; k < words; ++k) {
    uint64_t t = bits[k], next = bits[k + 1];
    for (const int shift : {1, 2, 4, 8}) {
      t &= (t >> shift) | (next << (64 - shift));
      next &= next >> shift;
    }
    while (t) {
      const int start = 64 * k + __builtin_ctzll(t);
      int end = start + kMinScannedSerialLength;
      while (end < n && (kClass.v[Byte(s, end)] & 1)) ++end;
      unsigned seen = 0;
      bool diffChanges = false;
      int prevDiff = -1;
      for (int i = start; i < end; ++i) {
        seen |= kClass.v[Byte(s, i)];
        if (i == start) continue;
        const int d = std::abs(static_cast<int>(Byte(s, i)) - static_cast<int>(Byte(s, i - 1)));
        diffChanges |= prevDiff >= 0 && d != prevDiff;
        prevDiff = d;
      }
      if ((seen & 2) && diffChanges && start < kBIOSImageSize) stretches.push_back({start, end});
      // On after the run: its end is no such byte (or the image's end).
      if (end >= 64 * (k + 1)) {
        k = end / 64 - 1;  // the loop's step moves to the word of the end
        t = 0;
        if (end / 64 < words) bits[end / 64] &= ~uint64_t{0} << (end & 63);
      } else {
        t &= ~uint64_t{0} << (end & 63);
      }
    }
  }
  return stretches;
}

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

// Every copyright marker starts with "(C" or "Co", in either case. The first offset from k up
// to last where one of them starts, or last + 1: eight bytes are passed over at a time while
// they hold no "(" and no "C" of either case.
int NextMarkerStart(std::string_view image, int k, int last) {
  constexpr uint64_t kOnes = 0x0101010101010101ull, kTops = 0x8080808080808080ull;
  const auto hasZero = [](uint64_t v) { return (v - kOnes) & ~v & kTops; };
  for (; k <= last; ++k) {
    while (k + 8 <= last + 1) {
      uint64_t w;
      std::memcpy(&w, image.data() + k, 8);
      if (hasZero(w ^ (kOnes * '(')) || hasZero((w | (kOnes * 0x20)) ^ (kOnes * 'c'))) break;
      k += 8;
    }
    if (k > last) break;
    const unsigned char c = Byte(image, k);
    if (k + 1 > last) continue;
    const unsigned char next = Byte(image, k + 1) | 0x20;
    if ((c == '(' && next == 'c') || ((c | 0x20) == 'c' && next == 'o')) return k;
  }
  return last + 1;
}

// A marked text at any offset, the first hit winning; true when one was found.
bool SearchMarkedText(std::string_view image, bool looseMarkers, std::string& version, std::string& copyright) {
  const int last = std::min<int>(static_cast<int>(image.size()), kBIOSImageSize) - 1;
  for (int k = NextMarkerStart(image, 0, last); k <= last; k = NextMarkerStart(image, k + 1, last)) {
    std::string t = ExtractBIOSText(image, k, last, false, looseMarkers, false);
    if (t.empty()) continue;
    std::string u = ExtractBIOSText(image, k, last, false, looseMarkers, true);
    if (!u.empty()) version = std::move(u);
    copyright = std::move(t);
    return true;
  }
  return false;
}

// Offsets below kBIOSImageSize where a date's shape starts, in ascending order: digits at 0, 1,
// 3, 4, 6 and 7 and one separator of the relaxed set at 2 and 5, with whether it is the strict
// one. A shape is found from its separator, which few bytes of an image are; the bytes are read
// four at a time while none of them is one.
class DateShapes {
 public:
  explicit DateShapes(std::string_view image) {
    const int n = static_cast<int>(std::min<size_t>(image.size(), kBIOSImageSize + 7));
    const int lastSeparator = n - 6;  // a separator at q needs the bytes q - 2 .. q + 5
    const auto hasZero = [](uint32_t v) { return (v - 0x01010101u) & ~v & 0x80808080u; };
    for (int q = 2; q <= lastSeparator; ++q) {
      while (q + 4 <= lastSeparator + 1) {
        uint32_t w;
        std::memcpy(&w, image.data() + q, 4);
        // "-", "." and "/" are 2D..2F: w - 2D per byte below 3, tested through its top bits.
        const uint32_t x = (w & 0x7F7F7F7Fu) + 0x53535353u;  // top bit: low seven bits >= 2D
        const uint32_t y = (w & 0x7F7F7F7Fu) + 0x50505050u;  // top bit: low seven bits >= 30
        if (((x & ~y & ~w) & 0x80808080u) || hasZero(w ^ 0x5C5C5C5Cu)) break;
        q += 4;
      }
      if (q > lastSeparator) break;
      const unsigned char c = Byte(image, q);
      if (!IsDateSeparator(c, true) || Byte(image, q + 3) != c) continue;
      const int p = q - 2;
      if (IsDigit(Byte(image, p)) && IsDigit(Byte(image, p + 1)) && IsDigit(Byte(image, p + 3)) &&
          IsDigit(Byte(image, p + 4)) && IsDigit(Byte(image, p + 6)) && IsDigit(Byte(image, p + 7)) &&
          p < kBIOSImageSize)
        shapes_.push_back({p, c == '/'});
    }
  }

  struct Shape {
    int offset;
    bool strict;
  };
  const std::vector<Shape>& All() const { return shapes_; }

 private:
  std::vector<Shape> shapes_;
};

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
  // Only the offsets with a date's shape are checked, in the search's order.
  const DateShapes found(image);
  const std::vector<DateShapes::Shape>& shapes = found.All();
  for (const bool relaxed : {false, true}) {
    for (size_t i = shapes.size(); date.empty() && i-- > 0 && shapes[i].offset >= kUpperHalfStart;)
      if (relaxed || shapes[i].strict) date = CheckBIOSDate(image, shapes[i].offset, relaxed, fallback);
    for (size_t i = 0; date.empty() && i < shapes.size() && shapes[i].offset < kUpperHalfStart; ++i)
      if (relaxed || shapes[i].strict) date = CheckBIOSDate(image, shapes[i].offset, relaxed, fallback);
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
    } else if (IsSerialSeparator(c, relaxed)) {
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
  if (!serial.empty()) return serial;
  const std::vector<Stretch> stretches = SerialStretches(image);
  // A short stretch is walked at each of its offsets (its walks are short); a long one is
  // searched through the tables of SerialSearch, built over it alone.
  constexpr int kWalkedStretch = 48;
  for (const bool relaxed : {false, true}) {
    for (const Stretch& st : stretches) {
      if (st.end - st.begin <= kWalkedStretch) {
        for (int p = st.begin; p < st.end && p < kBIOSImageSize; ++p) {
          serial = CheckSerialCandidate(image, p, false, relaxed);
          if (!serial.empty()) return serial;
        }
        continue;
      }
      const SerialSearch search(image.substr(static_cast<size_t>(st.begin), static_cast<size_t>(st.end - st.begin)),
                                kBIOSImageSize - st.begin);
      for (int p = search.Next(0, relaxed); p >= 0; p = search.Next(p + 1, relaxed)) {
        serial = CheckSerialCandidate(image, st.begin + p, false, relaxed);
        if (!serial.empty()) return serial;
      }
    }
  }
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

}  // namespace winutil
