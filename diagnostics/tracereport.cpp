#include "diagnostics/tracereport.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

namespace winutil {

namespace {

// Field offsets of a record line.
constexpr size_t kTimeAt = 11, kElapsedAt = 23, kKindAt = 40, kActionAt = 44, kTagAt = 49, kSizeAt = 58,
                 kAddressAt = 69, kTextAt = 79;
// No record is longer: its text is a class name or a summary. A longer line is counted, named in
// a warning and not read, so that a file without line ends costs no more memory than a short
// line.
constexpr size_t kLongestRecordLine = 64 * 1024;
// Kinds 0 to 10 by the names the records carry.
constexpr const char* kKindNames[] = {"APPL", "MEMR", "VDYN", "PDYN", "OBJC", "HNDL",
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
constexpr ByteClasses kBytes;
uint8_t ClassOf(char c) { return kBytes.of[static_cast<unsigned char>(c)]; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The value of the digits at [at, at + n), which are known to be digits.
template <class Number>
Number DigitsAt(const char* s, size_t at, size_t n) {
  Number value = 0;
  for (size_t i = at; i < at + n; ++i) value = value * 10 + static_cast<Number>(s[i] - '0');
  return value;
}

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

// The value of eight hexadecimal digits, which are known to be "0"-"9" or "A"-"F": the low four
// bits of the letters count from 1.
uint32_t Hex8At(const char* s) {
  uint32_t value = 0;
  for (size_t i = 0; i < 8; ++i) {
    const auto c = static_cast<uint32_t>(static_cast<unsigned char>(s[i]));
    value = value << 4 | ((c & 15) + 9 * (c >> 6));
  }
  return value;
}

// A signed 32-bit decimal number at the front of s, which it consumes.
bool TakeInt32(std::string_view& s, int64_t& value) {
  // At most 11 digits are accumulated, so the 64-bit value cannot overflow before the range test;
  // a twelfth digit fails the number. On failure s is left as it was, since the prefix is removed
  // last.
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

// How a kept record packs its time stamp, its kind, INIT or FREE and its size's two top bits into
// two words, each with only 32-bit operations: the date word holds the day, month, year and
// hour, the clock word the minute, second, millisecond and kind.
constexpr int kMonthShift = 5, kYearShift = 9, kHourShift = 23;                         // date word
constexpr uint32_t kFreeBit = uint32_t{1} << 28, kAliveBit = uint32_t{1} << 29;         // date word
constexpr int kSecondShift = 6, kMilliShift = 12, kKindShift = 22, kSizeTopShift = 26;  // clock word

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
uint32_t WordAt(const char* s, size_t at) {
  uint32_t w;
  std::memcpy(&w, s + at, sizeof w);
  return w;
}

// Whether one of the four bytes of w is zero (exactly: a borrow only ever runs past a zero).
constexpr uint32_t HasZeroByte(uint32_t w) { return (w - 0x01010101u) & ~w & 0x80808080u; }

// Whether one of the four bytes of w is a CR or an LF.
uint32_t HasLineEndByte(uint32_t w) { return HasZeroByte(w ^ 0x0A0A0A0Au) | HasZeroByte(w ^ 0x0D0D0D0Du); }

// The first LF in [p, end), or end.
const char* FindLf(const char* p, const char* end) {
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
constexpr char kLayoutText[] = "##.##.####,##:##:##.###(0000000000)\tSYS\t????????\t????????\t##########\t????????h\t";
static_assert(sizeof kLayoutText - 1 == kTextAt);
constexpr FixedLayout kLayout(kLayoutText);
// The words that cover the fixed fields; the last one overlaps the one before.
constexpr size_t kLayoutWordsAt[] = {0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 48, 52, 56, 60, 64, 68, 72, kTextAt - 4};

constexpr char kKindWords[] = "APPLMEMRVDYNPDYNOBJCHNDLGMEMHMEMLMEMVMEMCUST";
static_assert(sizeof kKindWords - 1 == 4 * (kTraceCountedKinds + 1));

// The fixed fields of a record at s, which holds at least kTextAt bytes: the layout, the time
// stamp and its ranges, the kind and the action, the tag, the size's digits, the address. No
// byte of them can be a line end, so a line whose fixed fields read is longer than they are, and
// its end is looked for only after them. The layout and the digits are read four bytes at a
// time, every word's differences or-ed together and tested once.
bool ReadFixedFields(const char* s, RecordView& r) {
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

// Whether s holds one of the characters that end a line.
bool HasLineEnd(std::string_view s) {
  for (const char c : s)
    if (c == '\r' || c == '\n') return true;
  return false;
}

bool ReadRecord(std::string_view s, RecordView& r) {
  if (s.size() < kTextAt || !ReadFixedFields(s.data(), r)) return false;
  r.text = s.substr(kTextAt);
  return !HasLineEnd(r.text);
}

// --- Records kept in a few words ---

// A record as a run keeps it: its time stamp, kind and size in the date and clock words, its
// tag and text as a number in the run's table of types. A live object costs this (28 bytes in
// the 32-bit build, 32 in the 64-bit one) and its share of the table of addresses (8 bytes an
// entry, at most half of them in use), whatever its text.
constexpr uint32_t kNone = 0xFFFFFFFF;

struct PackedRecord {
  uint32_t date = 0, clock = 0;
  size_t line = 0;
  uint32_t sizeLow = 0, address = 0;
  uint32_t type = 0;  // the tag and the text, in the run's TypeTable
  // A live object: the one alive before it at its kind and address. A freed one that is kept:
  // its FREE among the run's frees. A slot not in use: the next one.
  uint32_t link = kNone;
};

uint32_t FieldOf(uint32_t word, int shift, int bits) { return word >> shift & ((uint32_t{1} << bits) - 1); }
int KindOf(const PackedRecord& r) { return static_cast<int>(FieldOf(r.clock, kKindShift, 4)); }
int64_t SizeOf(const PackedRecord& r) {
  return static_cast<int64_t>(uint64_t{FieldOf(r.clock, kSizeTopShift, 2)} << 32 | r.sizeLow);
}

// The record `v`, whose fixed fields were read, packed; its tag and text are `type`.
PackedRecord Pack(const RecordView& v, uint32_t type, size_t line) {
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

// The tags and texts of a run's records, each pair kept once: a program makes objects of a few
// classes, so a record keeps only the number of its pair. Found through an open hash table.
class TypeTable {
 public:
  TypeTable() { Rehash(kFirstSize); }

  uint32_t Intern(const char* tag, std::string_view text) {
    const uint32_t hash = HashOf(tag, text);
    uint32_t i = hash & mask_;
    for (uint32_t t; (t = index_[i]) != kNone; i = (i + 1) & mask_) {
      const Type& e = types_[t];
      if (e.hash == hash && e.textSize == text.size() && std::memcmp(e.tag, tag, sizeof e.tag) == 0 &&
          std::memcmp(texts_.data() + e.textAt, text.data(), text.size()) == 0)
        return t;
    }
    if (types_.size() >= kNone - 1) throw std::bad_alloc();
    const auto t = static_cast<uint32_t>(types_.size());
    Type e;
    e.textAt = texts_.size();
    e.textSize = static_cast<uint32_t>(text.size());
    e.hash = hash;
    std::memcpy(e.tag, tag, sizeof e.tag);
    texts_.append(text);
    types_.push_back(e);
    index_[i] = t;
    if (types_.size() * 2 > index_.size()) Rehash(index_.size() * 2);
    return t;
  }
  std::string_view Text(uint32_t t) const { return {texts_.data() + types_[t].textAt, types_[t].textSize}; }
  std::string_view Tag(uint32_t t) const { return {types_[t].tag, sizeof types_[t].tag}; }
  size_t size() const { return types_.size(); }

  // Forgets every pair; what a run of far more of them than usual took is given back.
  void Clear() {
    if (index_.size() > 64 * kFirstSize) {
      std::vector<Type>().swap(types_);
      std::string().swap(texts_);
      Rehash(kFirstSize);
      return;
    }
    types_.clear();
    texts_.clear();
    std::fill(index_.begin(), index_.end(), kNone);
  }

 private:
  static constexpr size_t kFirstSize = 64;
  struct Type {
    size_t textAt = 0;
    uint32_t textSize = 0, hash = 0;
    char tag[8] = {};
  };

  // Every byte counts, so that texts made to look alike still spread over the table.
  static uint32_t HashOf(const char* tag, std::string_view text) {
    uint32_t h = (static_cast<uint32_t>(text.size()) ^ WordAt(tag, 0)) * 0x9E3779B1u;
    h = (h ^ WordAt(tag, 4)) * 0x85EBCA6Bu;
    size_t i = 0;
    for (; i + 4 <= text.size(); i += 4) h = (h ^ WordAt(text.data(), i)) * 0x9E3779B1u;
    uint32_t last = 0;
    for (; i < text.size(); ++i) last = last << 8 | static_cast<unsigned char>(text[i]);
    h = (h ^ last) * 0x85EBCA6Bu;
    return h ^ h >> 15;
  }

  void Rehash(size_t size) {
    index_.assign(size, kNone);
    mask_ = static_cast<uint32_t>(size - 1);
    for (uint32_t t = 0; t < types_.size(); ++t) {
      uint32_t i = types_[t].hash & mask_;
      while (index_[i] != kNone) i = (i + 1) & mask_;
      index_[i] = t;
    }
  }

  std::vector<Type> types_;
  std::string texts_;
  std::vector<uint32_t> index_;
  uint32_t mask_ = 0;
};

// Pairs the records of one run and keeps what is still alive, by kind and address and, within
// one address, newest first. A live object is a slot of a pool of packed records, in blocks that
// never move; a trace is mostly objects made and freed again soon, and their slots serve the
// next ones. The slots are found through an open hash table of the addresses alive, each with
// its newest slot's number, which gives one look-up per record without a call to the heap.
// When the run has ended it is read in place (in the order of its INITs), then cleared.
class PairingRun {
 public:
  explicit PairingRun(bool keepFreed) : keepFreed_(keepFreed) { ResetTable(kFirstTableSize); }
  bool empty() const { return !started_; }
  // The objects alive now.
  size_t alive() const { return alive_; }

  void Add(const RecordView& r, size_t lineNumber) {
    if (!started_) Start(lineNumber);
    lastLine_ = lineNumber;
    const uint32_t i = Find(r.address, r.kind);
    if (!r.isFree) {
      const uint32_t index = NewSlot();
      PackedRecord& s = Slot(index);
      s = Pack(r, types_.Intern(r.line + kTagAt, r.text), lineNumber);
      s.date |= kAliveBit;
      s.link = table_[i].slot;
      ++alive_;
      const bool newEntry = table_[i].slot == kNone;
      table_[i] = Entry{r.address, index};
      if (newEntry && ++used_ * 2 > table_.size()) GrowTable();
      return;
    }
    if (table_[i].slot == kNone) {
      orphans_.push_back(Pack(r, types_.Intern(r.line + kTagAt, r.text), lineNumber));
      return;
    }
    // The same address alive twice means two writers; the FREE names its class, so the
    // latest object of that class is taken, else the latest one.
    uint32_t pick = table_[i].slot, before = kNone;
    if (Slot(pick).link != kNone)
      for (uint32_t s = pick, previous = kNone; s != kNone; previous = s, s = Slot(s).link)
        if (types_.Text(Slot(s).type) == r.text) {
          pick = s;
          before = previous;
          break;
        }
    PackedRecord& p = Slot(pick);
    if (before != kNone)
      Slot(before).link = p.link;
    else if (p.link != kNone)
      table_[i].slot = p.link;
    else
      Erase(i);
    p.date &= ~kAliveBit;
    --alive_;
    if (keepFreed_) {
      if (frees_.size() >= kNone) throw std::bad_alloc();
      p.link = static_cast<uint32_t>(frees_.size());
      frees_.push_back(Pack(r, types_.Intern(r.line + kTagAt, r.text), lineNumber));
    } else {
      p.link = freeSlots_;
      freeSlots_ = pick;
    }
  }

  // Ends the run, at its summary (none: at the end of the input): its objects in the order of
  // their INITs, the counts it left alive.
  void Finish(const RecordView* summary, size_t summaryLine) {
    if (!started_) Start(summaryLine);
    if (!keepFreed_) {
      order_.clear();
      order_.reserve(alive_);
    }
    for (uint32_t i = 0; i < slotCount_; ++i) {
      const PackedRecord& s = Slot(i);
      if (!(s.date & kAliveBit)) continue;
      if (!keepFreed_) order_.push_back(i);
      const int k = KindOf(s);
      if (k < 1) continue;
      paired_[k - 1][0] += 1;
      paired_[k - 1][1] += SizeOf(s);
    }
    // Slots are taken again as objects are freed; with the freed ones kept, they are not, and
    // the pool is in the order of the INITs already.
    if (!keepFreed_)
      std::sort(order_.begin(), order_.end(), [this](uint32_t a, uint32_t b) { return Slot(a).line < Slot(b).line; });
    if (summary) {
      lastLine_ = summaryLine;
      hasSummary_ = true;
      summary_ = Pack(*summary, types_.Intern(summary->line + kTagAt, summary->text), summaryLine);
      summaryRead_ = ParseTraceSummary(summary->text, summaryCounts_);
    }
  }

  // The ended run, until Clear.
  size_t firstLine() const { return firstLine_; }
  size_t lastLine() const { return lastLine_; }
  bool hasSummary() const { return hasSummary_; }
  const PackedRecord& summary() const { return summary_; }
  bool summaryRead() const { return summaryRead_; }
  const int64_t (*summaryCounts() const)[2] { return summaryCounts_; }
  // The pairs (count, bytes) of kinds 1 to 10 that the records left alive.
  const int64_t (*pairedCounts() const)[2] { return paired_; }
  // Its objects, alive and (when kept) freed, in the order of their INITs.
  size_t objects() const { return keepFreed_ ? slotCount_ : order_.size(); }
  const PackedRecord& Object(size_t k) const { return Slot(keepFreed_ ? static_cast<uint32_t>(k) : order_[k]); }
  // The FREE that ended an object; none while it is alive.
  const PackedRecord* FreeOf(const PackedRecord& o) const { return o.date & kAliveBit ? nullptr : &frees_[o.link]; }
  // The FREE records that found no object alive, in file order.
  const std::vector<PackedRecord>& orphans() const { return orphans_; }
  const TypeTable& types() const { return types_; }

  // Forgets the run; what a run far larger than the others took is given back.
  void Clear() {
    started_ = hasSummary_ = summaryRead_ = false;
    alive_ = used_ = 0;
    slotCount_ = 0;
    freeSlots_ = kNone;
    if (table_.size() > 64 * kFirstTableSize)
      ResetTable(kFirstTableSize);
    else
      std::fill(table_.begin(), table_.end(), Entry{});
    if (chunks_.size() > kKeptChunks) chunks_.resize(kKeptChunks);
    ClearKept(order_);
    ClearKept(frees_);
    ClearKept(orphans_);
    types_.Clear();
  }

 private:
  static constexpr size_t kFirstTableSize = 256;
  static constexpr unsigned kChunkBits = 12;
  static constexpr uint32_t kChunkSize = uint32_t{1} << kChunkBits;
  static constexpr size_t kKeptChunks = 4;

  template <class T>
  static void ClearKept(std::vector<T>& v) {
    if (v.capacity() > 64 * kFirstTableSize)
      std::vector<T>().swap(v);
    else
      v.clear();
  }

  // The run's first line.
  void Start(size_t lineNumber) {
    started_ = true;
    firstLine_ = lastLine_ = lineNumber;
    std::memset(summaryCounts_, 0, sizeof summaryCounts_);
    std::memset(paired_, 0, sizeof paired_);
    summary_ = PackedRecord{};
  }

  PackedRecord& Slot(uint32_t i) { return chunks_[i >> kChunkBits][i & (kChunkSize - 1)]; }
  const PackedRecord& Slot(uint32_t i) const { return chunks_[i >> kChunkBits][i & (kChunkSize - 1)]; }

  uint32_t NewSlot() {
    if (freeSlots_ != kNone) {
      const uint32_t i = freeSlots_;
      freeSlots_ = Slot(i).link;
      return i;
    }
    if (slotCount_ == kNone - 1) throw std::bad_alloc();  // no number left for one more
    if ((slotCount_ >> kChunkBits) == chunks_.size()) chunks_.push_back(std::make_unique<PackedRecord[]>(kChunkSize));
    return slotCount_++;
  }

  // An entry of the table: an address and its newest live object (none: a free entry).
  struct Entry {
    uint32_t address = 0, slot = kNone;
  };

  // Kinds share the home of an address: objects of two kinds at one address are rare.
  uint32_t Home(uint32_t address) const { return (address * 0x9E3779B1u) >> shift_; }

  // The entry of the kind and address, or the free entry where it goes.
  uint32_t Find(uint32_t address, int kind) const {
    uint32_t i = Home(address);
    for (; table_[i].slot != kNone; i = (i + 1) & mask_)
      if (table_[i].address == address && KindOf(Slot(table_[i].slot)) == kind) break;
    return i;
  }

  // Frees entry i; the entries after it that can move closer to their home move up, so that
  // every look-up still ends at the first free entry.
  void Erase(uint32_t i) {
    for (uint32_t j = (i + 1) & mask_; table_[j].slot != kNone; j = (j + 1) & mask_)
      if (((j - Home(table_[j].address)) & mask_) >= ((j - i) & mask_)) {
        table_[i] = table_[j];
        i = j;
      }
    table_[i].slot = kNone;
    --used_;
  }

  void ResetTable(size_t size) {
    std::vector<Entry>(size).swap(table_);
    mask_ = static_cast<uint32_t>(size - 1);
    shift_ = 32;
    for (size_t n = size; n > 1; n >>= 1) --shift_;
  }

  void GrowTable() {
    std::vector<Entry> old;
    old.swap(table_);
    ResetTable(old.size() * 2);
    for (const Entry& e : old) {
      if (e.slot == kNone) continue;
      uint32_t i = Home(e.address);
      while (table_[i].slot != kNone) i = (i + 1) & mask_;
      table_[i] = e;
    }
  }

  bool keepFreed_;
  bool started_ = false, hasSummary_ = false, summaryRead_ = false;
  size_t firstLine_ = 0, lastLine_ = 0;
  PackedRecord summary_;
  int64_t summaryCounts_[kTraceCountedKinds][2] = {};
  int64_t paired_[kTraceCountedKinds][2] = {};
  size_t alive_ = 0;
  std::vector<std::unique_ptr<PackedRecord[]>> chunks_;
  uint32_t slotCount_ = 0;      // slots handed out since the run began
  uint32_t freeSlots_ = kNone;  // the first of the slots given back
  std::vector<Entry> table_;
  uint32_t mask_ = 0, shift_ = 32;
  size_t used_ = 0;  // entries in use
  std::vector<uint32_t> order_;
  std::vector<PackedRecord> frees_, orphans_;
  TypeTable types_;
};

// --- The report's text ---

// Appends the decimal digits of a number.
template <class Number>
std::string& AppendNumber(std::string& out, Number n) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  return out.append(digits, static_cast<size_t>(end - digits));
}

// Eight hexadecimal digits and "h".
std::string& AppendHex8(std::string& out, uint32_t v) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  char r[9];
  for (int i = 7; i >= 0; --i, v >>= 4) r[i] = kDigits[v & 15];
  r[8] = 'h';
  return out.append(r, sizeof r);
}

// Where a report goes as it is made:
//  - into a string that is its whole text (the default);
//  - to a sink, handed on in pieces of about kPieceBytes, its line and run numbers counted from
//    bases that SetBases gives;
//  - held back, at most a limit of bytes, while the counts before it are not known: its line
//    and run numbers are noted and written when it is appended to a sink with those counts.
class ReportOut {
 public:
  ReportOut() = default;
  explicit ReportOut(const TraceReportSink* sink) : sink_(sink) {}
  static ReportOut Held(size_t limit) {
    ReportOut r;
    r.held_ = true;
    r.limit_ = limit;
    return r;
  }

  ReportOut& Append(std::string_view s) {
    text_.append(s);
    return *this;
  }
  template <class Number>
  ReportOut& AppendInt(Number n) {
    AppendNumber(text_, n);
    return *this;
  }
  ReportOut& AppendHex(uint32_t v) {
    AppendHex8(text_, v);
    return *this;
  }
  // A line number, counted within the stretch of the file read.
  ReportOut& LineNumber(size_t n) { return Counted(n, false); }
  // A run's number, counted within the stretch of the file read.
  ReportOut& RunNumber(size_t n) { return Counted(n, true); }
  void SetBases(size_t lines, size_t runs) {
    lineBase_ = lines;
    runBase_ = runs;
  }

  // A line has been made: a sink gets the text once enough has gathered.
  void EndOfLine() {
    if (sink_ && text_.size() >= kPieceBytes) Hand();
  }
  void Flush() {
    if (sink_ && !text_.empty()) Hand();
  }
  // Held text beyond its limit.
  bool full() const { return held_ && text_.size() + fixups_.size() * sizeof(Fixup) > limit_; }

  struct Mark {
    size_t text = 0, fixups = 0;
  };
  Mark mark() const { return {text_.size(), fixups_.size()}; }
  void Rollback(const Mark& m) {
    text_.resize(m.text);
    fixups_.resize(m.fixups);
  }

  // Held text, its numbers counted after `lines` lines and `runs` runs.
  void AppendHeld(const ReportOut& held, size_t lines, size_t runs) {
    const std::string_view from(held.text_);
    size_t at = 0;
    for (const Fixup& f : held.fixups_) {
      AppendInPieces(from.substr(at, f.at - at));
      AppendNumber(text_, f.value + (f.run ? runs : lines));
      at = f.at;
    }
    AppendInPieces(from.substr(at));
  }
  // Gives back what held text took.
  void Release() {
    std::string().swap(text_);
    std::vector<Fixup>().swap(fixups_);
  }

  std::string& text() { return text_; }

 private:
  static constexpr size_t kPieceBytes = 64 * 1024;
  struct Fixup {
    size_t at;     // where the number goes in the text
    size_t value;  // the number within the stretch
    bool run;      // a run's number; else a line's
  };

  ReportOut& Counted(size_t n, bool run) {
    if (held_)
      fixups_.push_back({text_.size(), n, run});
    else
      AppendNumber(text_, n + (run ? runBase_ : lineBase_));
    return *this;
  }
  void Hand() {
    (*sink_)(text_);
    text_.clear();
  }
  void AppendInPieces(std::string_view s) {
    while (!s.empty()) {
      const size_t n = sink_ ? std::min(s.size(), kPieceBytes) : s.size();
      text_.append(s.substr(0, n));
      s.remove_prefix(n);
      EndOfLine();
    }
  }

  const TraceReportSink* sink_ = nullptr;
  bool held_ = false;
  size_t limit_ = 0;
  size_t lineBase_ = 0, runBase_ = 0;
  std::string text_;
  std::vector<Fixup> fixups_;
};

// The run's first line.
void AppendHeading(ReportOut& out, size_t number, size_t firstLine, size_t lastLine, bool hasSummary,
                   std::string_view summaryTime, std::string_view summaryText) {
  out.Append("run ").RunNumber(number).Append(", lines ").LineNumber(firstLine).Append("-").LineNumber(lastLine);
  if (hasSummary)
    out.Append(": unloaded ").Append(summaryTime).Append(", summary ").Append(summaryText).Append("\n");
  else
    out.Append(": no summary; objects alive at the end of the file\n");
}

// An object's line up to its end (a freed one goes on with its lifetime).
ReportOut& AppendObject(ReportOut& out, const char* state, std::string_view time, std::string_view kind,
                        std::string_view tag, int64_t size, uint32_t address, std::string_view text) {
  out.Append("  ").Append(state).Append("  ").Append(time).Append("  ").Append(kind).Append("  ").Append(tag);
  return out.Append("  ").AppendInt(size).Append(" bytes  ").AppendHex(address).Append("  ").Append(text);
}

// The live objects' classes in the order of their names, with their counts and bytes.
class ClassTotals {
 public:
  void Add(std::string_view name, size_t count, int64_t bytes) { totals_.push_back({name, count, bytes}); }
  bool empty() const { return totals_.empty(); }
  void AppendTo(ReportOut& out) {
    if (totals_.empty()) {
      out.Append("  no live objects\n");
      return;
    }
    std::sort(totals_.begin(), totals_.end(), [](const Total& a, const Total& b) { return a.name < b.name; });
    for (size_t i = 0; i < totals_.size();) {
      Total t = totals_[i];
      while (++i < totals_.size() && totals_[i].name == t.name) {
        t.count += totals_[i].count;
        t.bytes += totals_[i].bytes;
      }
      out.Append("  class ").Append(t.name).Append(": ").AppendInt(t.count).Append(" live, ");
      out.AppendInt(t.bytes).Append(" bytes\n");
      out.EndOfLine();
    }
  }

 private:
  struct Total {
    std::string_view name;
    size_t count;
    int64_t bytes;
  };
  std::vector<Total> totals_;
};

void AppendWarning(ReportOut& out, size_t line, std::string_view what) {
  out.Append("  warning: line ").LineNumber(line).Append(": ").Append(what).Append("\n");
  out.EndOfLine();
}

// The warning of a FREE that found no object alive.
std::string OrphanNote(int kind, uint32_t address, std::string_view text) {
  std::string note = std::string("FREE without INIT: ") + kKindNames[kind] + " ";
  AppendHex8(note, address).append(" ").append(text);
  return note;
}

// The warning of a summary that cannot be read or that disagrees with the objects left alive
// (`paired`); empty when it agrees.
std::string SummaryNote(bool read, std::string_view text, const int64_t counts[][2], const int64_t paired[][2]) {
  if (!read) return "the summary cannot be read: " + std::string(text);
  std::string differences;
  for (int k = 0; k < kTraceCountedKinds; ++k) {
    if (paired[k][0] == counts[k][0] && paired[k][1] == counts[k][1]) continue;
    differences += std::string(differences.empty() ? "" : "; ") + kKindNames[k + 1] + " " +
                   std::to_string(counts[k][0]) + "," + std::to_string(counts[k][1]) + " in the summary, " +
                   std::to_string(paired[k][0]) + "," + std::to_string(paired[k][1]) + " by the records";
  }
  return differences.empty() ? differences : "the summary disagrees with the records: " + differences;
}

ReportOut& AppendPacked(ReportOut& out, const char* state, const PackedRecord& o, const TypeTable& types) {
  char time[kElapsedAt];
  TimeChars(o, time);
  return AppendObject(out, state, std::string_view(time, sizeof time), kKindNames[KindOf(o)], types.Tag(o.type),
                      SizeOf(o), o.address, types.Text(o.type));
}

// The report of an ended run, numbered `number`; liveFound is set when it has a live object of
// the class asked for. False when held text went beyond its limit: what it appended is to be
// rolled back.
bool AppendPairedRun(ReportOut& out, size_t number, const PairingRun& run, const TraceReportOptions& options,
                     bool& liveFound) {
  const TypeTable& types = run.types();
  char time[kElapsedAt] = {};
  if (run.hasSummary()) TimeChars(run.summary(), time);
  AppendHeading(out, number, run.firstLine(), run.lastLine(), run.hasSummary(), std::string_view(time, sizeof time),
                run.hasSummary() ? types.Text(run.summary().type) : std::string_view());
  // Which types are of the class asked for, and the count and bytes of each one's live objects.
  std::vector<uint8_t> selected(types.size(), options.className.empty());
  if (!options.className.empty())
    for (uint32_t t = 0; t < types.size(); ++t) selected[t] = types.Text(t) == options.className;
  std::vector<std::pair<size_t, int64_t>> live(types.size());
  for (size_t k = 0; k < run.objects(); ++k) {
    const PackedRecord& o = run.Object(k);
    if (!selected[o.type]) continue;
    const PackedRecord* free = run.FreeOf(o);
    if (!free) {
      AppendPacked(out, "live ", o, types).Append("\n");
      live[o.type].first += 1;
      live[o.type].second += SizeOf(o);
    } else if (options.all) {
      AppendPacked(out, "freed", o, types).Append("  (").AppendInt(TimeMs(*free) - TimeMs(o)).Append(" ms)\n");
    } else {
      continue;
    }
    out.EndOfLine();
    if (out.full()) return false;
  }
  ClassTotals classes;
  for (uint32_t t = 0; t < types.size(); ++t)
    if (live[t].first != 0) classes.Add(types.Text(t), live[t].first, live[t].second);
  classes.AppendTo(out);
  for (const PackedRecord& f : run.orphans()) {
    AppendWarning(out, f.line, OrphanNote(KindOf(f), f.address, types.Text(f.type)));
    if (out.full()) return false;
  }
  if (run.hasSummary()) {
    const std::string note = SummaryNote(run.summaryRead(), types.Text(run.summary().type), run.summaryCounts(),
                                         run.pairedCounts());
    if (!note.empty()) AppendWarning(out, run.summary().line, note);
  }
  if (!classes.empty()) liveFound = true;
  out.EndOfLine();
  return !out.full();
}

TraceLineInfo InfoOf(const PackedRecord& r, const TypeTable& types) {
  return InfoOf(r, types.Tag(r.type), types.Text(r.type));
}

// An ended run as the interface gives it.
TraceRunInfo Expand(const PairingRun& run) {
  const TypeTable& types = run.types();
  TraceRunInfo info;
  info.firstLine = run.firstLine();
  info.lastLine = run.lastLine();
  info.objects.reserve(run.objects());
  for (size_t k = 0; k < run.objects(); ++k) {
    const PackedRecord& o = run.Object(k);
    const PackedRecord* free = run.FreeOf(o);
    info.objects.push_back(
        TraceObjectInfo{InfoOf(o, types), free != nullptr, free ? InfoOf(*free, types) : TraceLineInfo{}});
  }
  for (const PackedRecord& f : run.orphans())
    info.warnings.push_back("line " + std::to_string(f.line) + ": " +
                            OrphanNote(KindOf(f), f.address, types.Text(f.type)));
  if (run.hasSummary()) {
    info.hasSummary = true;
    info.summary = InfoOf(run.summary(), types);
    info.summaryRead = run.summaryRead();
    std::memcpy(info.summaryCounts, run.summaryCounts(), sizeof info.summaryCounts);
    const std::string note = SummaryNote(info.summaryRead, info.summary.text, run.summaryCounts(), run.pairedCounts());
    if (!note.empty()) info.warnings.push_back("line " + std::to_string(run.summary().line) + ": " + note);
  }
  return info;
}

// Compares the whole text of the INIT record, case included; an empty name selects every object.
bool ClassSelected(const TraceObjectInfo& o, std::string_view className) {
  return className.empty() || o.init.text == className;
}

ReportOut& AppendInfo(ReportOut& out, const char* state, const TraceLineInfo& r) {
  return AppendObject(out, state, r.time, r.kind, r.tag, r.size, r.address, r.text);
}

// The report of a run as the interface gives it.
void AppendRunInfo(ReportOut& out, size_t number, const TraceRunInfo& run, const TraceReportOptions& options,
                   bool& liveFound) {
  AppendHeading(out, number, run.firstLine, run.lastLine, run.hasSummary, run.summary.time, run.summary.text);
  ClassTotals classes;
  for (const TraceObjectInfo& o : run.objects) {
    if (!ClassSelected(o, options.className)) continue;
    if (!o.freed) {
      AppendInfo(out, "live ", o.init).Append("\n");
      classes.Add(o.init.text, 1, o.init.size);
    } else if (options.all) {
      AppendInfo(out, "freed", o.init).Append("  (").AppendInt(o.free.timeMs - o.init.timeMs).Append(" ms)\n");
    }
  }
  classes.AppendTo(out);
  for (const std::string& w : run.warnings) out.Append("  warning: ").Append(w).Append("\n");
  if (!classes.empty()) liveFound = true;
}

}  // namespace

// Splits the bytes of a file, or of a part of it, into lines and reads the records among them.
// The file's offsets are counted so that a part can be read on its own: it starts inside a line,
// which belongs to the part before; the lines up to its first summary close the run the part
// before is in, and are only looked at; and it ends with the first summary at or after the next
// part's start. Runs begin and end at summaries, so each part then holds whole runs, and its
// runs and counts are the file's between those summaries.
class TraceAnalyzer::Scanner {
 public:
  // Gets each run once it has ended, with its number among the runs read. When it returns
  // false, the rest of the input is only counted, so that the runs from that one on can be read
  // again from resume().
  using OnRun = std::function<bool(const PairingRun&, size_t)>;
  // Where a run's stretch of the input starts: its offset, and the counts before it.
  struct Mark {
    uint64_t offset = 0;
    size_t lines = 0, records = 0, runs = 0;
  };

  Scanner(bool keepFreed, OnRun onRun) : run_(keepFreed), onRun_(std::move(onRun)) {}

  // The part starts at `offset`, inside a line; it has no summary of its own when none starts
  // before `next`.
  void StartInsideALine(uint64_t offset, uint64_t next) {
    offset_ = offset;
    mode_ = Mode::kPartOfALine;
    seekUntil_ = next;
  }
  // The input starts at `offset`, at the start of a line.
  void StartAt(uint64_t offset) { offset_ = resume_.offset = offset; }
  // Stop once the first summary that starts at `offset` or later has been read.
  void StopAfterSummaryFrom(uint64_t offset) { stopFrom_ = offset; }
  bool stopped() const { return mode_ == Mode::kStopped; }
  // A run was refused: from its start on, the input was only counted.
  bool cutShort() const { return !pairing_; }
  // Where the run being read, or the one refused, starts.
  const Mark& resume() const { return resume_; }
  size_t lines() const { return lines_; }
  size_t runs() const { return runs_; }
  size_t alive() const { return run_.alive(); }
  // The offset of the next byte.
  uint64_t offset() const { return offset_; }

  void AddText(std::string_view piece) {
    const char* p = piece.data();
    const char* const end = p + piece.size();
    const uint64_t at = offset_;
    offset_ += piece.size();
    const auto offsetOf = [&](const char* q) { return at + static_cast<uint64_t>(q - piece.data()); };
    if (mode_ == Mode::kStopped) return;
    if (carrying_) {
      const char* lf = FindLf(p, end);
      const size_t n = static_cast<size_t>(lf - p);
      carryBytes_ += n;
      if (n != 0) carryLast_ = lf[-1];
      if (!overlong_) {
        // One byte more than a record: the CR before the LF.
        if (carry_.size() + n > kLongestRecordLine + 1) {
          overlong_ = true;
          std::string().swap(carry_);
        } else {
          carry_.append(p, n);
        }
      }
      if (lf == end) return;
      carrying_ = false;
      EndLine(overlong_ ? nullptr : &carry_, carryFrom_, carryBytes_ - (carryLast_ == '\r' ? 1 : 0));
      carry_.clear();
      overlong_ = false;
      p = lf + 1;
    }
    while (p < end && mode_ != Mode::kStopped) {
      // The usual line, a record: its fixed fields are read where they are, and only its text is
      // looked through for the line end and for a CR, which may only come last.
      RecordView r;
      if (mode_ == Mode::kAnalyze && static_cast<size_t>(end - p) > kTextAt && ReadFixedFields(p, r)) {
        const char* q = p + kTextAt;
        const char* cr = nullptr;
        for (; q < end; ++q) {
          if (end - q >= 4 && !HasLineEndByte(WordAt(q, 0))) {
            q += 3;
            continue;
          }
          if (*q == '\n') break;
          if (*q == '\r' && !cr) cr = q;
        }
        if (q == end) {
          Carry(p, end, offsetOf(p));
          return;
        }
        ++lines_;
        const char* lineEnd = q[-1] == '\r' ? q - 1 : q;
        const auto length = static_cast<size_t>(lineEnd - p);
        if (length > kLongestRecordLine) {
          NoteLongLine(length);
        } else if (!cr || cr == lineEnd) {
          r.text = std::string_view(p + kTextAt, length - kTextAt);
          Record(r, offsetOf(p), offsetOf(q + 1));
        }
        p = q + 1;
        continue;
      }
      const char* lf = FindLf(p, end);
      if (lf == end) {
        Carry(p, end, offsetOf(p));
        return;
      }
      const std::string_view line(p, static_cast<size_t>(lf - p));
      EndLine(&line, offsetOf(p), 0);
      p = lf + 1;
    }
  }

  // One whole line at `offset`, without its LF.
  void AddLine(std::string_view line, uint64_t offset) {
    ++lines_;
    const uint64_t next = offset + line.size() + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() > kLongestRecordLine) {
      NoteLongLine(line.size());
      return;
    }
    RecordView r;
    if (ReadRecord(line, r)) Record(r, offset, next);
  }
  void AddLongLine(uint64_t bytes) {
    ++lines_;
    NoteLongLine(bytes);
  }

  // The end of the input; hands on the run that was not ended by a summary.
  TraceFileInfo Finish(bool endsInsideALine) {
    if (runOpen_) EndRun(nullptr);
    TraceFileInfo info;
    info.lines = lines_;
    info.records = records_;
    info.incompleteLastLine = endsInsideALine;
    info.longLines = std::move(longLines_);
    return info;
  }
  // Whether the input stopped inside a line that was being read.
  bool insideALine() const { return carrying_ && mode_ == Mode::kAnalyze; }

 private:
  enum class Mode {
    kPartOfALine,  // the rest of the line the part starts in: the part before reads it
    kSeek,         // the lines up to the part's first summary: the part before reads them
    kAnalyze,      // the part's own lines
    kStopped,      // the part has ended
  };

  void Carry(const char* p, const char* end, uint64_t offset) {
    carrying_ = true;
    carryFrom_ = offset;
    const auto n = static_cast<size_t>(end - p);
    carryBytes_ = n;
    carryLast_ = end[-1];
    overlong_ = n > kLongestRecordLine + 1;
    if (!overlong_) carry_.assign(p, n);
  }

  // A whole line (none: too long to be a record, of `bytes` bytes) that starts at `offset`.
  void EndLine(const std::string* line, uint64_t offset, uint64_t bytes) {
    const std::string_view view = line ? std::string_view(*line) : std::string_view();
    EndLine(line ? &view : nullptr, offset, bytes);
  }
  void EndLine(const std::string_view* line, uint64_t offset, uint64_t bytes) {
    switch (mode_) {
      case Mode::kPartOfALine:
        mode_ = Mode::kSeek;
        return;
      case Mode::kSeek: {
        if (offset >= seekUntil_) {
          mode_ = Mode::kStopped;
          return;
        }
        std::string_view s = line ? *line : std::string_view();
        if (!s.empty() && s.back() == '\r') s.remove_suffix(1);
        RecordView r;
        if (line && s.size() <= kLongestRecordLine && ReadRecord(s, r) && r.kind == 0 && r.isFree) {
          mode_ = Mode::kAnalyze;
          resume_.offset = offset + line->size() + 1;
        }
        return;
      }
      case Mode::kAnalyze:
        if (line)
          AddLine(*line, offset);
        else
          AddLongLine(bytes);
        return;
      case Mode::kStopped:
        return;
    }
  }

  void NoteLongLine(uint64_t bytes) { longLines_.push_back({lines_, bytes}); }

  // A record that starts at `offset`, the next line at `next`.
  void Record(const RecordView& r, uint64_t offset, uint64_t next) {
    ++records_;
    if (r.kind != 0) {
      runOpen_ = true;
      if (pairing_) run_.Add(r, lines_);
      return;
    }
    // Only the unload writes APPLFREE; an APPLINIT belongs to no object.
    if (!r.isFree) return;
    EndRun(&r);
    if (pairing_) resume_ = Mark{next, lines_, records_, runs_};
    if (offset >= stopFrom_) mode_ = Mode::kStopped;
  }

  // The run ends, at its summary or at the end of the input.
  void EndRun(const RecordView* summary) {
    runOpen_ = false;
    ++runs_;
    if (!pairing_) return;
    run_.Finish(summary, lines_);
    const bool go = !onRun_ || onRun_(run_, runs_);
    run_.Clear();
    pairing_ = go;
  }

  PairingRun run_;
  OnRun onRun_;
  Mode mode_ = Mode::kAnalyze;
  bool pairing_ = true;   // false: a run was refused, and the rest is only counted
  bool runOpen_ = false;  // a record of the next run has come
  Mark resume_;
  uint64_t offset_ = 0;       // of the next byte
  uint64_t seekUntil_ = 0;    // kSeek: where the next part starts
  uint64_t stopFrom_ = UINT64_MAX;
  size_t lines_ = 0, records_ = 0, runs_ = 0;
  std::vector<TraceLongLine> longLines_;
  bool carrying_ = false;  // a line goes on in the next piece
  bool overlong_ = false;  // that line is too long to be a record: only its end is looked for
  uint64_t carryFrom_ = 0;
  uint64_t carryBytes_ = 0;  // that line's bytes so far
  char carryLast_ = 0;       // and the last of them
  std::string carry_;        // the start of that line
};

namespace {

constexpr const char* kUsage = "usage: tracereport [--class NAME] [--all] FILE...\n";

}  // namespace

bool ParseTraceLine(std::string_view s, TraceLineInfo& r) {
  RecordView v;
  if (!ReadRecord(s, v)) return false;
  const size_t lineNumber = r.lineNumber;  // the caller's to set
  r = InfoOf(Pack(v, 0, lineNumber), std::string_view(v.line + kTagAt, 8), v.text);
  return true;
}

// Expects "count,bytes;" once per counted kind, in the order of the kind names from MEMR on: a
// text starting "2,64;0,0;" sets counts[0] to 2 and 64 and counts[1] to zeros. After them only the
// end or "MEMLEAK" may follow. On failure the earlier pairs are already written, so the counts
// mean something only when this returns true.
bool ParseTraceSummary(std::string_view text, int64_t counts[kTraceCountedKinds][2]) {
  for (int k = 0; k < kTraceCountedKinds; ++k) {
    if (!TakeInt32(text, counts[k][0]) || text.empty() || text[0] != ',') return false;
    text.remove_prefix(1);
    if (!TakeInt32(text, counts[k][1]) || text.empty() || text[0] != ';') return false;
    text.remove_prefix(1);
  }
  return text.empty() || text == "MEMLEAK";
}

TraceAnalyzer::TraceAnalyzer(bool keepFreed, std::function<void(TraceRunInfo&&)> onRun)
    : onRun_(std::move(onRun)), scanner_(std::make_unique<Scanner>(keepFreed, [this](const PairingRun& run, size_t) {
        if (onRun_) onRun_(Expand(run));
        return true;
      })) {}

TraceAnalyzer::~TraceAnalyzer() = default;

void TraceAnalyzer::AddLongLine(uint64_t bytes) { scanner_->AddLongLine(bytes); }

void TraceAnalyzer::AddLine(std::string_view line) { scanner_->AddLine(line, 0); }

void TraceAnalyzer::AddText(std::string_view piece) { scanner_->AddText(piece); }

// A record is written in one piece, so a file that ends inside a line was cut while it was
// written or copied: what is there cannot be trusted.
TraceFileInfo TraceAnalyzer::Finish(bool endsInsideALine) { return scanner_->Finish(endsInsideALine); }

TraceFileInfo TraceAnalyzer::Finish() { return scanner_->Finish(scanner_->insideALine()); }

TraceFileInfo AnalyzeTrace(std::string_view text) {
  std::vector<TraceRunInfo> runs;
  TraceAnalyzer analyzer(true, [&](TraceRunInfo&& run) { runs.push_back(std::move(run)); });
  analyzer.AddText(text);
  TraceFileInfo info = analyzer.Finish();
  info.runs = std::move(runs);
  return info;
}

size_t TraceLiveCount(const TraceRunInfo& run, std::string_view className) {
  size_t n = 0;
  for (const TraceObjectInfo& o : run.objects)
    if (!o.freed && ClassSelected(o, className)) ++n;
  return n;
}

std::string FormatTraceHeader(std::string_view fileName, const TraceFileInfo& info, size_t runs) {
  std::string out;
  out.append(fileName)
      .append(": ")
      .append(std::to_string(info.records))
      .append(" records in ")
      .append(std::to_string(info.lines))
      .append(" lines, ")
      .append(std::to_string(runs))
      .append(runs == 1 ? " run\n" : " runs\n");
  for (const TraceLongLine& l : info.longLines)
    out += "warning: line " + std::to_string(l.lineNumber) + ": the line is too long to be a record (" +
           std::to_string(l.bytes) + " bytes); it is not read\n";
  if (info.incompleteLastLine)
    out += "warning: line " + std::to_string(info.lines + 1) + ": the file ends inside this line; it is not read\n";
  return out;
}

std::string FormatTraceRun(size_t number, const TraceRunInfo& run, const TraceReportOptions& options,
                           bool& liveFound) {
  ReportOut out;
  AppendRunInfo(out, number, run, options, liveFound);
  return std::move(out.text());
}

std::string FormatTraceReport(std::string_view fileName, const TraceFileInfo& info, const TraceReportOptions& options,
                              bool& liveFound) {
  liveFound = false;
  ReportOut out;
  out.Append(FormatTraceHeader(fileName, info, info.runs.size()));
  for (size_t i = 0; i < info.runs.size(); ++i) AppendRunInfo(out, i + 1, info.runs[i], options, liveFound);
  return std::move(out.text());
}

namespace {

// Files at least this large are read in parts at once, each part at least half of this.
constexpr uint64_t kPartsFrom = 16 << 20;
// More parts than this gain little: the file's bytes come no faster.
constexpr unsigned kMostParts = 4;

bool SeekTo(std::FILE* f, uint64_t offset) {
#ifdef _WIN32
  return fseeko64(f, static_cast<_off64_t>(offset), SEEK_SET) == 0;
#else
  return fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using OwnedFile = std::unique_ptr<std::FILE, FileCloser>;

// The file opened for reading in large pieces, which need no buffer of the C runtime's between;
// none, with the reason in errno, when it cannot be opened.
OwnedFile OpenUnbuffered(const std::string& file) {
  errno = 0;
  OwnedFile f(std::fopen(file.c_str(), "rb"));
  if (f) std::setvbuf(f.get(), nullptr, _IONBF, 0);
  return f;
}

// What stopped the reading of a stretch of a file.
struct ReadTrouble {
  int error = 0;             // a read failed: errno
  bool outOfMemory = false;  // the heap had no more
  size_t line = 0;           // the line being read then, within the stretch (0: none yet)
  size_t alive = 0;          // and the objects alive in its run
  bool any() const { return error != 0 || outOfMemory; }
};

// Feeds f from where it stands to the scanner, at most `bytes` bytes, and ends the input. The
// heap running out is caught here, where the scanner can still say how far it came: its memory
// is given back as it goes out of scope.
TraceFileInfo Read(std::FILE* f, TraceAnalyzer::Scanner& scanner, uint64_t bytes, size_t pieceBytes,
                   ReadTrouble& trouble) {
  try {
    std::vector<char> buffer(std::max<size_t>(pieceBytes, 1));
    size_t got;
    while (!scanner.stopped() && bytes > 0 &&
           (got = std::fread(buffer.data(), 1, static_cast<size_t>(std::min<uint64_t>(buffer.size(), bytes)), f)) > 0) {
      bytes -= got;
      scanner.AddText(std::string_view(buffer.data(), got));
    }
    if (std::ferror(f)) {
      trouble.error = errno ? errno : EIO;
      return {};
    }
    return scanner.Finish(!scanner.stopped() && scanner.insideALine());
  } catch (const std::bad_alloc&) {
    trouble.outOfMemory = true;
    trouble.line = scanner.lines();
    trouble.alive = scanner.alive();
    return {};
  }
}

// One part of a file, [from, to) of its bytes, and what was read from it: its counts, and the
// report of its runs held back until the counts before it are known.
struct FilePart {
  uint64_t from = 0, to = UINT64_MAX;
  bool last = true;
  ReportOut held;
  bool live = false;            // a held run has a live object
  TraceFileInfo counts;         // lines, records, long lines (numbered within the part)
  size_t runs = 0;
  bool cutShort = false;        // a run did not fit in `held`: from its start on, only counted
  TraceAnalyzer::Scanner::Mark resume;  // where that run starts
  uint64_t end = 0;             // the offset the reading stopped at
  ReadTrouble trouble;
};

// Reads a part of the file from f, its runs' report into its held text. `firstCut` is the
// number of the first part whose runs did not all fit: a later part need not report its runs,
// which are read again with that part's.
void ReadPart(std::FILE* f, FilePart& part, unsigned index, const TraceReportOptions& options,
              const TraceReadOptions& read, std::atomic<unsigned>& firstCut) {
  TraceAnalyzer::Scanner scanner(options.all, [&](const PairingRun& run, size_t number) {
    if (firstCut.load(std::memory_order_relaxed) < index) return false;
    const ReportOut::Mark mark = part.held.mark();
    if (AppendPairedRun(part.held, number, run, options, part.live)) return true;
    part.held.Rollback(mark);
    for (unsigned seen = firstCut.load(); index < seen && !firstCut.compare_exchange_weak(seen, index);) {
    }
    return false;
  });
  if (part.from > 0) {
    // From the byte before, so that a line that starts at `from` is seen to start there.
    if (!SeekTo(f, part.from - 1)) {
      part.trouble.error = errno ? errno : EIO;
      return;
    }
    scanner.StartInsideALine(part.from - 1, part.to);
  }
  if (!part.last) scanner.StopAfterSummaryFrom(part.to);
  part.counts = Read(f, scanner, UINT64_MAX, read.pieceBytes, part.trouble);
  part.runs = scanner.runs();
  part.cutShort = scanner.cutShort();
  part.resume = scanner.resume();
  part.end = scanner.offset();
}

// How many parts of a file are read at once.
unsigned PartsOf(const std::string& file, const TraceReportOptions& options, const TraceReadOptions& read) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return 1;
  const uint64_t size = std::filesystem::file_size(file, ec);
  if (ec || size == 0) return 1;
  uint64_t parts = read.readers;
  if (parts == 0) {
    if (options.all || size < kPartsFrom) return 1;
    parts = std::min<uint64_t>({kMostParts, std::max(1u, std::thread::hardware_concurrency()), size / (kPartsFrom / 2)});
  }
  // Every part but the first starts at a byte of its own.
  return static_cast<unsigned>(std::min(parts, size));
}

// What the heap running out stopped: the line being read (none when it stopped the reading from
// starting), counted after `linesBefore` lines, and the objects alive in its run.
std::string OutOfMemoryAt(const ReadTrouble& trouble, size_t linesBefore) {
  if (trouble.line == 0) return "out of memory";
  return "out of memory at line " + std::to_string(linesBefore + trouble.line) + ", with " +
         std::to_string(trouble.alive) + " objects alive in its run";
}

// The report of one file read as a stream, to out; false (with the reason in err) when it cannot
// be read or holds no record. The report's first line counts the whole file, so the runs'
// report is held back until the file has been read; when it outgrows what may be held, the
// rest of the file is only counted, and then read again from the run that did not fit, its
// report written as it is made.
bool ReportFile(const std::string& file, const TraceReportOptions& options, const TraceReadOptions& read,
                ReportOut& out, std::string& err, bool& live) {
  const auto refuse = [&](const std::string& why) {
    err += "tracereport: cannot read " + file + ": " + why + "\n";
    return false;
  };
  const auto refuseCode = [&](int code) { return refuse(std::generic_category().message(code)); };
  std::error_code ec;
  if (std::filesystem::is_directory(file, ec)) return refuseCode(EISDIR);
  const unsigned count = PartsOf(file, options, read);
  std::vector<OwnedFile> files(count);
  files[0] = OpenUnbuffered(file);
  if (!files[0]) return refuseCode(errno ? errno : EIO);
  std::vector<FilePart> parts(count);
  for (FilePart& part : parts) part.held = ReportOut::Held(read.heldBytes / count);
  std::atomic<unsigned> firstCut{count};
  const auto readPart = [&](unsigned i) {
    try {
      ReadPart(files[i].get(), parts[i], i, options, read, firstCut);
    } catch (const std::bad_alloc&) {
      parts[i].trouble.outOfMemory = true;
    }
  };
  if (count == 1) {
    readPart(0);
  } else {
    const uint64_t size = std::filesystem::file_size(file, ec);
    for (unsigned i = 0; i < count; ++i) {
      parts[i].from = size * i / count;
      parts[i].to = i + 1 < count ? size * (i + 1) / count : UINT64_MAX;
      parts[i].last = i + 1 == count;
    }
    std::vector<std::thread> threads;
    for (unsigned i = 1; i < count; ++i) {
      files[i] = OpenUnbuffered(file);
      if (!files[i]) {
        parts[i].trouble.error = errno ? errno : EIO;
        continue;
      }
      try {
        threads.emplace_back(readPart, i);
      } catch (const std::system_error&) {
        readPart(i);  // no thread to be had: read it here
      }
    }
    readPart(0);
    for (std::thread& t : threads) t.join();
  }
  // The file's counts, from those of its parts.
  TraceFileInfo info;
  size_t runs = 0;
  for (const FilePart& part : parts) {
    if (part.trouble.outOfMemory) return refuse(OutOfMemoryAt(part.trouble, info.lines));
    if (part.trouble.error) return refuseCode(part.trouble.error);
    for (const TraceLongLine& l : part.counts.longLines) info.longLines.push_back({info.lines + l.lineNumber, l.bytes});
    info.lines += part.counts.lines;
    info.records += part.counts.records;
    info.incompleteLastLine = info.incompleteLastLine || part.counts.incompleteLastLine;
    runs += part.runs;
  }
  if (info.records == 0) {
    err += "tracereport: " + file + ": no trace records in " + std::to_string(info.lines) +
           (info.lines == 1 ? " line\n" : " lines\n");
    return false;
  }
  out.Append(FormatTraceHeader(file, info, runs));
  info.longLines.clear();
  size_t lines = 0, runsBefore = 0;
  const FilePart* cut = nullptr;
  for (FilePart& part : parts) {
    out.AppendHeld(part.held, lines, runsBefore);
    part.held.Release();
    live = live || part.live;
    if (part.cutShort) {
      cut = &part;
      break;
    }
    lines += part.counts.lines;
    runsBefore += part.runs;
  }
  if (!cut) return true;

  // The run that did not fit and the rest of the file, read again as far as the first reading
  // went (a file still being written has grown since), the report written as it is made.
  const size_t linesBefore = lines + cut->resume.lines, recordsBefore = cut->resume.records,
               runsBeforeCut = runsBefore + cut->resume.runs;
  size_t recordsInParts = 0;
  for (const FilePart* p = parts.data(); p != cut; ++p) recordsInParts += p->counts.records;
  const uint64_t from = cut->resume.offset, until = parts.back().end;
  parts.clear();
  if (!SeekTo(files[0].get(), from)) return refuseCode(errno ? errno : EIO);
  out.SetBases(linesBefore, runsBeforeCut);
  TraceAnalyzer::Scanner scanner(options.all, [&](const PairingRun& run, size_t number) {
    AppendPairedRun(out, number, run, options, live);
    return true;
  });
  scanner.StartAt(from);
  ReadTrouble trouble;
  const TraceFileInfo again = Read(files[0].get(), scanner, until - from, read.pieceBytes, trouble);
  out.SetBases(0, 0);
  const auto stop = [&](const std::string& why) {
    err += "tracereport: " + file + ": " + why + "; the report of it above is not complete\n";
    return false;
  };
  if (trouble.outOfMemory) return stop(OutOfMemoryAt(trouble, linesBefore));
  if (trouble.error) return stop("cannot read it again: " + std::generic_category().message(trouble.error));
  if (linesBefore + again.lines != info.lines || recordsInParts + recordsBefore + again.records != info.records ||
      runsBeforeCut + scanner.runs() != runs)
    return stop("it changed while it was read");
  return true;
}

}  // namespace

int TraceReportMain(const std::vector<std::string>& args, const TraceReportSink& sink, std::string& err,
                    const TraceReadOptions& read) {
  ReportOut out(&sink);
  TraceReportOptions options;
  std::vector<std::string> files;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-h" || a == "--help") {
      out.Append(kUsage);
      out.Flush();
      return 0;
    } else if (a == "--all") {
      options.all = true;
    } else if (a == "--class" && i + 1 < args.size() && !args[i + 1].empty()) {
      options.className = args[++i];
    } else if (a.rfind("--class=", 0) == 0 && a.size() > 8) {
      options.className = a.substr(8);
    } else if (a.rfind("--", 0) == 0 || a.empty()) {
      err += kUsage;
      return 2;
    } else {
      files.push_back(a);
    }
  }
  if (files.empty()) {
    err += kUsage;
    return 2;
  }
  int status = 0;
  for (const std::string& file : files) {
    bool live = false, read_ = false;
    try {
      read_ = ReportFile(file, options, read, out, err, live);
      out.Flush();
    } catch (const std::bad_alloc&) {
      read_ = false;
      err += "tracereport: cannot read " + file + ": out of memory\n";
    }
    if (!read_) {
      status = 2;
      continue;
    }
    if (live && status == 0) status = 1;
  }
  return status;
}

int TraceReportMain(const std::vector<std::string>& args, std::string& out, std::string& err,
                    const TraceReadOptions& read) {
  return TraceReportMain(args, [&out](std::string_view piece) { out.append(piece); }, err, read);
}

}  // namespace winutil
