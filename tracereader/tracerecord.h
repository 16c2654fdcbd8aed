// The trace reader's records: a record line's fixed fields read in place, and the few words a
// run keeps of a record. Internal to the trace reader. What every line of a trace goes through
// is defined here, inline, so that the scanner and the pairing read a record without a call.
#pragma once
#include "base/version.h"
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "tracereader/tracereport.h"

namespace winutil::tracereader {

// Field offsets of a record line.
inline constexpr size_t kTimeAt = 11, kElapsedAt = 23, kKindAt = 40, kActionAt = 44, kTagAt = 49,
                        kSizeAt = 58, kAddressAt = 69, kTextAt = 79;
// No record is longer: its text is a class name or a summary. A longer line is counted, named in
// a warning and not read, so that a file without line ends costs no more memory than a short
// line.
inline constexpr size_t kLongestRecordLine = 64 * 1024;
// Kinds 0 to 10 by the names the records carry.
inline constexpr const char* kKindNames[] = {"APPL", "MEMR", "VDYN", "PDYN", "OBJC", "HNDL",
                                             "GMEM", "HMEM", "LMEM", "VMEM", "CUST"};

// The classes of bytes the fixed fields are made of, looked up once per byte.
enum : uint8_t { kDigitByte = 1, kHexByte = 2, kFieldEndByte = 4 };
struct ByteClasses {
  uint8_t of[256] = {};
  constexpr ByteClasses() {
    for (int c = '0'; c <= '9'; ++c) of[c] = kDigitByte | kHexByte;
    for (int c = 'A'; c <= 'F'; ++c) of[c] = kHexByte;
    of[static_cast<int>('\t')] = of[static_cast<int>('\r')] = of[static_cast<int>('\n')] = kFieldEndByte;
  }
};
inline constexpr ByteClasses kBytes;
inline uint8_t ClassOf(char c) { return kBytes.of[static_cast<unsigned char>(c)]; }

// The value of the digits at [at, at + n), which are known to be digits.
template <class Number>
Number DigitsAt(const char* s, size_t at, size_t n) {
  Number value = 0;
  for (size_t i = at; i < at + n; ++i) value = value * 10 + static_cast<Number>(s[i] - '0');
  return value;
}

// The value of eight hexadecimal digits, which are known to be "0"-"9" or "A"-"F": the low four
// bits of the letters count from 1.
inline uint32_t Hex8At(const char* s) {
  uint32_t value = 0;
  for (size_t i = 0; i < 8; ++i) {
    const auto c = static_cast<uint32_t>(static_cast<unsigned char>(s[i]));
    value = value << 4 | ((c & 15) + 9 * (c >> 6));
  }
  return value;
}

// How a kept record packs its time stamp, its kind, INIT or FREE and its size's two top bits into
// two words, each with only 32-bit operations: the date word holds the day, month, year and
// hour, the clock word the minute, second, millisecond and kind.
inline constexpr int kMonthShift = 5, kYearShift = 9, kHourShift = 23;                         // date word
inline constexpr uint32_t kFreeBit = uint32_t{1} << 28, kAliveBit = uint32_t{1} << 29;         // date word
inline constexpr int kSecondShift = 6, kMilliShift = 12, kKindShift = 22, kSizeTopShift = 26;  // clock word

// A record line read in place: its fixed fields stay at their offsets from `line`; what the
// pairing needs is taken out of them.
struct RecordView {
  const char* line = nullptr;
  std::string_view text;
  uint32_t address = 0;
  int kind = -1;  // index into kKindNames
  bool isFree = false;
  uint32_t date = 0, clock = 0;  // the fields read to check them, packed (the milliseconds not yet)
};

// Four bytes of s from `at`, as the machine orders them: both sides of every comparison below
// are loaded this way, so the order does not matter.
inline uint32_t WordAt(const char* s, size_t at) {
  uint32_t w;
  std::memcpy(&w, s + at, sizeof w);
  return w;
}

// Whether one of the four bytes of w is zero (exactly: a borrow only ever runs past a zero).
constexpr uint32_t HasZeroByte(uint32_t w) { return (w - 0x01010101u) & ~w & 0x80808080u; }

// Whether one of the four bytes of w is a CR or an LF.
inline uint32_t HasLineEndByte(uint32_t w) { return HasZeroByte(w ^ 0x0A0A0A0Au) | HasZeroByte(w ^ 0x0D0D0D0Du); }

// The first LF in [p, end), or end.
inline const char* FindLf(const char* p, const char* end) {
  while (end - p >= 4 && !HasZeroByte(WordAt(p, 0) ^ 0x0A0A0A0Au)) p += 4;
  while (p < end && *p != '\n') ++p;
  return p;
}

// The bytes of the fixed fields, as masks for reading them four at a time: a digit ("#") has
// the high half 3 and a low half up to 9, a constant byte is itself, and a byte checked on its
// own ("?": the kind, the action, the tag, the address) is left out.
struct FixedLayout {
  unsigned char want[kTextAt] = {}, care[kTextAt] = {}, digit[kTextAt] = {};
  constexpr explicit FixedLayout(const char* layout) {
    for (size_t i = 0; i < kTextAt; ++i) {
      const char c = layout[i];
      if (c == '#') {
        want[i] = 0x30;
        care[i] = digit[i] = 0xF0;
      } else if (c != '?') {
        want[i] = static_cast<unsigned char>(c);
        care[i] = 0xFF;
      }
    }
  }
};
inline constexpr char kLayoutText[] =
    "##.##.####,##:##:##.###(0000000000)\tSYS\t????????\t????????\t##########\t????????h\t";
static_assert(sizeof kLayoutText - 1 == kTextAt);
inline constexpr FixedLayout kLayout(kLayoutText);
// The words that cover the fixed fields; the last one overlaps the one before.
inline constexpr size_t kLayoutWordsAt[] = {0,  4,  8,  12, 16, 20, 24, 28, 32,
                                            36, 48, 52, 56, 60, 64, 68, 72, kTextAt - 4};

inline constexpr char kKindWords[] = "APPLMEMRVDYNPDYNOBJCHNDLGMEMHMEMLMEMVMEMCUST";
static_assert(sizeof kKindWords - 1 == 4 * (kTraceCountedKinds + 1));

// The fixed fields of a record at s, which holds at least kTextAt bytes: the layout, the time
// stamp and its ranges, the kind and the action, the tag, the size's digits, the address. No
// byte of them can be a line end, so a line whose fixed fields read is longer than they are, and
// its end is looked for only after them. The layout and the digits are read four bytes at a
// time, every word's differences or-ed together and tested once.
inline bool ReadFixedFields(const char* s, RecordView& r) {
  uint32_t bad = 0;
  for (const size_t at : kLayoutWordsAt) {
    const uint32_t w = WordAt(s, at);
    bad |= ((w & WordAt(reinterpret_cast<const char*>(kLayout.care), at)) ^
            WordAt(reinterpret_cast<const char*>(kLayout.want), at)) |
           (((w & 0x0F0F0F0Fu) + 0x06060606u) & WordAt(reinterpret_cast<const char*>(kLayout.digit), at));
  }
  if (bad) return false;
  const uint32_t action = WordAt(s, kActionAt);
  bool isFree;
  if (action == WordAt("INIT", 0))
    isFree = false;
  else if (action == WordAt("FREE", 0))
    isFree = true;
  else
    return false;
  const uint32_t kindWord = WordAt(s, kKindAt);
  int kind = 0;
  while (kind <= kTraceCountedKinds && kindWord != WordAt(kKindWords, 4 * static_cast<size_t>(kind))) ++kind;
  if (kind > kTraceCountedKinds) return false;
  uint8_t hex = kHexByte, ends = 0;
  for (size_t i = 0; i < 8; ++i) {
    hex &= ClassOf(s[kAddressAt + i]);
    ends |= ClassOf(s[kTagAt + i]);
  }
  if (!hex || (ends & kFieldEndByte)) return false;
  const uint32_t day = DigitsAt<uint32_t>(s, 0, 2), month = DigitsAt<uint32_t>(s, 3, 2),
                 year = DigitsAt<uint32_t>(s, 6, 4), hour = DigitsAt<uint32_t>(s, kTimeAt, 2),
                 minute = DigitsAt<uint32_t>(s, 14, 2), second = DigitsAt<uint32_t>(s, 17, 2);
  if (month - 1 > 11 || day - 1 > 30 || year == 0 || hour > 23 || minute > 59 || second > 59) return false;
  r.line = s;
  r.kind = kind;
  r.isFree = isFree;
  r.address = Hex8At(s + kAddressAt);
  r.date = day | month << kMonthShift | year << kYearShift | hour << kHourShift | (isFree ? kFreeBit : 0);
  r.clock = minute | second << kSecondShift | static_cast<uint32_t>(kind) << kKindShift;
  return true;
}

// Reads a whole record line (without its line end); false for any other line.
bool ReadRecord(std::string_view s, RecordView& r);

// A record as a run keeps it: its time stamp, kind and size in the date and clock words, its
// tag and text as a number in the run's table of types. A live object costs this (28 bytes in
// the 32-bit build, 32 in the 64-bit one) and its share of the table of addresses (8 bytes an
// entry, at most half of them in use), whatever its text.
inline constexpr uint32_t kNone = 0xFFFFFFFF;

struct PackedRecord {
  uint32_t date = 0, clock = 0;
  size_t line = 0;
  uint32_t sizeLow = 0, address = 0;
  uint32_t type = 0;  // the tag and the text, in the run's TypeTable
  // A live object: the one alive before it at its kind and address. A freed one that is kept:
  // its FREE among the run's frees. A slot not in use: the next one.
  uint32_t link = kNone;
};

inline uint32_t FieldOf(uint32_t word, int shift, int bits) { return word >> shift & ((uint32_t{1} << bits) - 1); }
inline int KindOf(const PackedRecord& r) { return static_cast<int>(FieldOf(r.clock, kKindShift, 4)); }
inline int64_t SizeOf(const PackedRecord& r) {
  return static_cast<int64_t>(uint64_t{FieldOf(r.clock, kSizeTopShift, 2)} << 32 | r.sizeLow);
}

// The record `v`, whose fixed fields were read, packed; its tag and text are `type`.
inline PackedRecord Pack(const RecordView& v, uint32_t type, size_t line) {
  const uint64_t size =
      uint64_t{DigitsAt<uint32_t>(v.line, kSizeAt, 5)} * 100000u + DigitsAt<uint32_t>(v.line, kSizeAt + 5, 5);
  PackedRecord r;
  r.date = v.date;
  r.clock = v.clock | DigitsAt<uint32_t>(v.line, 20, 3) << kMilliShift |
            static_cast<uint32_t>(size >> 32) << kSizeTopShift;
  r.line = line;
  r.sizeLow = static_cast<uint32_t>(size);
  r.address = v.address;
  r.type = type;
  return r;
}

// Eight hexadecimal digits and "h": the address as the record writes it.
inline std::string& AppendHex8(std::string& out, uint32_t v) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  char r[9];
  for (int i = 7; i >= 0; --i, v >>= 4) r[i] = kDigits[v & 15];
  r[8] = 'h';
  return out.append(r, sizeof r);
}

// The time stamp "dd.mm.yyyy,hh:nn:ss.zzz" as written, into t[0..22].
void TimeChars(const PackedRecord& r, char* t);
// The time stamp in milliseconds since 01.01.0001.
int64_t TimeMs(const PackedRecord& r);
// The record's fields as the interface gives them.
TraceLineInfo InfoOf(const PackedRecord& p, std::string_view tag, std::string_view text);

}  // namespace winutil::tracereader
