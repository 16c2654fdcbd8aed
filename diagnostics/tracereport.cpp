#include "diagnostics/tracereport.h"

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

namespace winutil {

namespace {

// Field offsets of a record line.
constexpr size_t kTimeAt = 11, kElapsedAt = 23, kKindAt = 40, kActionAt = 44, kTagAt = 49, kSizeAt = 58,
                 kAddressAt = 69, kTextAt = 79;
// No record is longer: its text is a class name or a summary. A longer line is counted and not
// read, so that a file without line ends costs no more memory than a short line.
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

int KindIndex(const char* name) {
  for (int k = 0; k <= kTraceCountedKinds; ++k)
    if (std::memcmp(name, kKindNames[k], 4) == 0) return k;
  return -1;
}

int KindIndex(std::string_view name) { return name.size() == 4 ? KindIndex(name.data()) : -1; }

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

// The time stamp "dd.mm.yyyy,hh:nn:ss.zzz" of a record whose fixed fields were read, in
// milliseconds.
int64_t TimeMsOf(const char* s) {
  const int32_t day = DigitsAt<int32_t>(s, 0, 2), month = DigitsAt<int32_t>(s, 3, 2),
                year = DigitsAt<int32_t>(s, 6, 4);
  const int32_t secondOfDay =
      (DigitsAt<int32_t>(s, kTimeAt, 2) * 60 + DigitsAt<int32_t>(s, 14, 2)) * 60 + DigitsAt<int32_t>(s, 17, 2);
  return (static_cast<int64_t>(DaysFromCivil(year, month, day)) * 86400 + secondOfDay) * 1000 +
         DigitsAt<int32_t>(s, 20, 3);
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

std::string Hex8(uint32_t v) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string r(8, '0');
  for (int i = 7; i >= 0; --i, v >>= 4) r[static_cast<size_t>(i)] = kDigits[v & 15];
  return r + "h";
}

// A record line read in place: its fixed fields stay at their offsets from `line`; what the
// pairing needs is taken out of them.
struct RecordView {
  const char* line = nullptr;
  std::string_view text;
  uint32_t address = 0;
  int kind = -1;  // index into kKindNames
  bool isFree = false;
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

// The record's fields as the interface gives them.
TraceLineInfo LineInfoOf(const char* fixed, std::string_view text, size_t lineNumber) {
  TraceLineInfo r;
  r.lineNumber = lineNumber;
  r.time.assign(fixed, kElapsedAt);
  r.timeMs = TimeMsOf(fixed);
  r.kind = kKindNames[KindIndex(fixed + kKindAt)];
  r.isFree = fixed[kActionAt] == 'F';
  r.tag.assign(fixed + kTagAt, 8);
  r.size = DigitsAt<int64_t>(fixed, kSizeAt, 10);
  r.address = Hex8At(fixed + kAddressAt);
  r.text.assign(text);
  return r;
}

// A warning of a run, by the number of its line within the part of the file read.
struct RunNote {
  size_t line;
  std::string what;
};

// A record kept for the report: its fixed fields in place, its text in the store's texts.
struct KeptRecord {
  size_t lineNumber = 0;
  char fixed[kTextAt] = {};
  size_t textAt = 0, textSize = 0;
};

// An INIT kept for the report and, once paired, its FREE.
struct KeptObject {
  uint64_t number = 0;  // the INIT's number in its run
  KeptRecord init;
  bool freed = false;
  KeptRecord free;
};

// An ended run as it is kept: its objects and warnings are ranges of the store's.
struct KeptRun {
  size_t firstLine = 0, lastLine = 0;
  bool hasSummary = false;
  KeptRecord summary;
  size_t objectsFrom = 0, objectsTo = 0, notesFrom = 0, notesTo = 0;
};

// The ended runs of a part of the file in a compact form, in a few blocks that grow: a part read
// on a thread of its own then asks the heap for next to nothing (the C runtime's heap of the
// 32-bit build serializes the threads that call it at once). A run becomes a TraceRunInfo when
// it is reported.
struct RunStore {
  std::vector<KeptRun> runs;
  std::vector<KeptObject> objects;
  std::vector<RunNote> notes;
  std::string texts;

  KeptRecord Keep(const char* fixed, std::string_view text, size_t lineNumber) {
    KeptRecord k;
    k.lineNumber = lineNumber;
    std::memcpy(k.fixed, fixed, sizeof k.fixed);
    k.textAt = texts.size();
    k.textSize = text.size();
    texts.append(text);
    return k;
  }
  std::string_view TextOf(const KeptRecord& k) const { return std::string_view(texts).substr(k.textAt, k.textSize); }
  TraceLineInfo Info(const KeptRecord& k) const { return LineInfoOf(k.fixed, TextOf(k), k.lineNumber); }
  void clear() {
    runs.clear();
    objects.clear();
    notes.clear();
    texts.clear();
  }
};

// A run as the reader hands it on: its line numbers count from the start of the part of the
// file that was read, and its warnings wait for the numbers they will name.
struct PairedRun {
  TraceRunInfo info;
  std::vector<RunNote> notes;
};

// The warning of a summary that cannot be read or that disagrees with the objects left alive.
void CompareWithSummary(const TraceRunInfo& run, std::vector<RunNote>& notes) {
  if (!run.summaryRead) {
    notes.push_back({run.summary.lineNumber, "the summary cannot be read: " + run.summary.text});
    return;
  }
  int64_t paired[kTraceCountedKinds][2] = {};
  for (const TraceObjectInfo& o : run.objects) {
    if (o.freed) continue;
    const int k = KindIndex(o.init.kind);
    if (k < 1) continue;
    paired[k - 1][0] += 1;
    paired[k - 1][1] += o.init.size;
  }
  std::string differences;
  for (int k = 0; k < kTraceCountedKinds; ++k) {
    if (paired[k][0] == run.summaryCounts[k][0] && paired[k][1] == run.summaryCounts[k][1]) continue;
    differences += std::string(differences.empty() ? "" : "; ") + kKindNames[k + 1] + " " +
                   std::to_string(run.summaryCounts[k][0]) + "," + std::to_string(run.summaryCounts[k][1]) +
                   " in the summary, " + std::to_string(paired[k][0]) + "," + std::to_string(paired[k][1]) +
                   " by the records";
  }
  if (!differences.empty())
    notes.push_back({run.summary.lineNumber, "the summary disagrees with the records: " + differences});
}

// A kept run as the interface gives it, its summary compared with what it left alive.
PairedRun Expand(const RunStore& store, const KeptRun& kept) {
  PairedRun done;
  TraceRunInfo& run = done.info;
  run.firstLine = kept.firstLine;
  run.lastLine = kept.lastLine;
  run.objects.reserve(kept.objectsTo - kept.objectsFrom);
  for (size_t i = kept.objectsFrom; i < kept.objectsTo; ++i) {
    const KeptObject& o = store.objects[i];
    run.objects.push_back(TraceObjectInfo{store.Info(o.init), o.freed, o.freed ? store.Info(o.free) : TraceLineInfo{}});
  }
  done.notes.assign(store.notes.begin() + static_cast<std::ptrdiff_t>(kept.notesFrom),
                    store.notes.begin() + static_cast<std::ptrdiff_t>(kept.notesTo));
  if (kept.hasSummary) {
    run.hasSummary = true;
    run.summary = store.Info(kept.summary);
    run.summaryRead = ParseTraceSummary(run.summary.text, run.summaryCounts);
    CompareWithSummary(run, done.notes);
  }
  return done;
}

// The run with its line numbers counted from the start of the file, `lines` being the lines
// before the part of the file it was read from.
TraceRunInfo Publish(PairedRun&& run, size_t lines) {
  TraceRunInfo info = std::move(run.info);
  if (lines != 0) {
    info.firstLine += lines;
    info.lastLine += lines;
    if (info.hasSummary) info.summary.lineNumber += lines;
    for (TraceObjectInfo& o : info.objects) {
      o.init.lineNumber += lines;
      if (o.freed) o.free.lineNumber += lines;
    }
  }
  info.warnings.reserve(run.notes.size());
  for (const RunNote& n : run.notes) info.warnings.push_back("line " + std::to_string(n.line + lines) + ": " + n.what);
  return info;
}

// Pairs the records of one run and keeps what is still alive, by kind and address and, within
// one address, newest first. A live object is a slot of a pool with the record's fixed fields in
// place; a trace is mostly objects made and freed again soon, and those cost no memory of their
// own. The slots are found through an open hash table of kind and address, which gives one
// look-up per record without a call to the heap. At the end of the run what it left alive (and
// its freed objects, when they are kept for the report) goes to the store.
class PairingRun {
 public:
  PairingRun(bool keepFreed, RunStore& store) : keepFreed_(keepFreed), store_(store) { Resize(kFirstTableSize); }
  bool empty() const { return !started_; }

  void Add(const RecordView& r, size_t lineNumber) {
    if (!started_) Start(lineNumber);
    run_.lastLine = lineNumber;
    const auto kind = static_cast<uint32_t>(r.kind);
    uint32_t i = Find(r.address, kind);
    if (!r.isFree) {
      uint32_t index;
      if (!freeSlots_.empty()) {
        index = freeSlots_.back();
        freeSlots_.pop_back();
      } else {
        index = static_cast<uint32_t>(slots_.size());
        slots_.emplace_back();
      }
      Slot& s = slots_[index];
      s.lineNumber = lineNumber;
      s.number = next_++;
      s.address = r.address;
      s.kind = kind;
      s.alive = true;
      std::memcpy(s.fixed, r.line, sizeof s.fixed);
      s.text.assign(r.text);
      if (table_[i].newest != kNone) {
        s.older = table_[i].newest;
        table_[i].newest = index;
        return;
      }
      s.older = kNone;
      table_[i] = Entry{r.address, kind, index};
      if (++used_ * 2 > table_.size()) Resize(table_.size() * 2);
      return;
    }
    if (table_[i].newest == kNone) {
      store_.notes.push_back({lineNumber, std::string("FREE without INIT: ") + kKindNames[r.kind] + " " +
                                              Hex8(r.address) + " " + std::string(r.text)});
      return;
    }
    // The same address alive twice means two writers; the FREE names its class, so the
    // latest object of that class is taken, else the latest one.
    uint32_t pick = table_[i].newest, before = kNone;
    if (slots_[pick].older != kNone)
      for (uint32_t s = pick, previous = kNone; s != kNone; previous = s, s = slots_[s].older)
        if (slots_[s].text == r.text) {
          pick = s;
          before = previous;
          break;
        }
    Slot& p = slots_[pick];
    if (before != kNone)
      slots_[before].older = p.older;
    else if (p.older != kNone)
      table_[i].newest = p.older;
    else
      Erase(i);
    if (keepFreed_)
      store_.objects.push_back(
          KeptObject{p.number, store_.Keep(p.fixed, p.text, p.lineNumber), true, store_.Keep(r.line, r.text, lineNumber)});
    p.alive = false;
    freeSlots_.push_back(pick);
  }

  // Ends the run, at its summary (none: at the end of the input) and keeps it in the store.
  void Finish(const RecordView* summary, size_t summaryLine) {
    if (!started_) Start(summaryLine);
    for (const Slot& s : slots_)
      if (s.alive) {
        store_.objects.push_back(KeptObject{s.number, store_.Keep(s.fixed, s.text, s.lineNumber), false, {}});
        const uint32_t i = Find(s.address, s.kind);
        if (table_[i].newest != kNone) Erase(i);
      }
    const auto first = store_.objects.begin() + static_cast<std::ptrdiff_t>(run_.objectsFrom);
    std::sort(first, store_.objects.end(), [](const KeptObject& a, const KeptObject& b) { return a.number < b.number; });
    run_.objectsTo = store_.objects.size();
    if (summary) {
      run_.lastLine = summaryLine;
      run_.hasSummary = true;
      run_.summary = store_.Keep(summary->line, summary->text, summaryLine);
    }
    run_.notesTo = store_.notes.size();
    store_.runs.push_back(run_);
    started_ = false;
    next_ = 0;
    // What a run far larger than the others took is given back.
    if (table_.size() > 64 * kFirstTableSize) Resize(kFirstTableSize);
    if (slots_.capacity() > 64 * kFirstTableSize) std::vector<Slot>().swap(slots_);
    slots_.clear();
    freeSlots_.clear();
  }

 private:
  static constexpr uint32_t kNone = 0xFFFFFFFF;
  static constexpr size_t kFirstTableSize = 256;

  // A live object (or a slot for the next one).
  struct Slot {
    size_t lineNumber = 0;
    uint64_t number = 0;     // the INIT's number in the run
    uint32_t older = kNone;  // the object alive before it at its kind and address
    uint32_t address = 0, kind = 0;
    bool alive = false;
    char fixed[kTextAt] = {};
    std::string text;
  };
  // A kind and address alive in the run, and its newest object; none: a free entry.
  struct Entry {
    uint32_t address = 0, kind = 0, newest = kNone;
  };

  // The run's first line; what it keeps goes after what the store holds.
  void Start(size_t lineNumber) {
    started_ = true;
    run_ = KeptRun{};
    run_.firstLine = run_.lastLine = lineNumber;
    run_.objectsFrom = store_.objects.size();
    run_.notesFrom = store_.notes.size();
  }

  uint32_t Home(uint32_t address, uint32_t kind) const { return ((address ^ kind << 24) * 0x9E3779B1u) >> shift_; }

  // The entry of the kind and address, or the free entry where it goes.
  uint32_t Find(uint32_t address, uint32_t kind) const {
    uint32_t i = Home(address, kind);
    while (table_[i].newest != kNone && (table_[i].address != address || table_[i].kind != kind)) i = (i + 1) & mask_;
    return i;
  }

  // Frees entry i; the entries after it that can move closer to their home move up, so that
  // every look-up still ends at the first free entry.
  void Erase(uint32_t i) {
    for (uint32_t j = (i + 1) & mask_; table_[j].newest != kNone; j = (j + 1) & mask_)
      if (((j - Home(table_[j].address, table_[j].kind)) & mask_) >= ((j - i) & mask_)) {
        table_[i] = table_[j];
        i = j;
      }
    table_[i].newest = kNone;
    --used_;
  }

  void Resize(size_t size) {
    std::vector<Entry> old(size);
    old.swap(table_);
    mask_ = static_cast<uint32_t>(size - 1);
    shift_ = 32;
    for (size_t n = size; n > 1; n >>= 1) --shift_;
    for (const Entry& e : old)
      if (e.newest != kNone) table_[Find(e.address, e.kind)] = e;
  }

  bool keepFreed_;
  RunStore& store_;
  bool started_ = false;
  KeptRun run_;
  uint64_t next_ = 0;  // the number of the next INIT
  std::vector<Slot> slots_;
  std::vector<uint32_t> freeSlots_;
  std::vector<Entry> table_;
  uint32_t mask_ = 0, shift_ = 32;
  size_t used_ = 0;  // entries in use
};

}  // namespace

// Splits the bytes of a file, or of a part of it, into lines and reads the records among them.
// The file's offsets are counted so that a part can be read on its own: it starts inside a line,
// which belongs to the part before; the lines up to its first summary close the run the part
// before is in, and are only looked at; and it ends with the first summary at or after the next
// part's start. Runs begin and end at summaries, so each part then holds whole runs, and its
// runs and counts are the file's between those summaries.
class TraceAnalyzer::Scanner {
 public:
  // `onRun`, when given, gets the store each time a run has been kept in it.
  Scanner(bool keepFreed, std::function<void(RunStore&)> onRun) : run_(keepFreed, store_), onRun_(std::move(onRun)) {}

  // The part starts at `offset`, inside a line; it has no summary of its own when none starts
  // before `next`.
  void StartInsideALine(uint64_t offset, uint64_t next) {
    offset_ = offset;
    mode_ = Mode::kPartOfALine;
    seekUntil_ = next;
  }
  // Stop once the first summary that starts at `offset` or later has been read.
  void StopAfterSummaryFrom(uint64_t offset) { stopFrom_ = offset; }
  bool stopped() const { return mode_ == Mode::kStopped; }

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
      EndLine(overlong_ ? nullptr : &carry_, carryFrom_);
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
        if ((!cr || cr == lineEnd) && static_cast<size_t>(lineEnd - p) <= kLongestRecordLine) {
          r.text = std::string_view(p + kTextAt, static_cast<size_t>(lineEnd - p) - kTextAt);
          Record(r, offsetOf(p));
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
      EndLine(&line, offsetOf(p));
      p = lf + 1;
    }
  }

  // One whole line at `offset`, without its LF.
  void AddLine(std::string_view line, uint64_t offset) {
    ++lines_;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    RecordView r;
    if (line.size() <= kLongestRecordLine && ReadRecord(line, r)) Record(r, offset);
  }
  void AddOtherLine() { ++lines_; }

  // The end of the input; hands on the run that was not ended by a summary.
  TraceFileInfo Finish(bool endsInsideALine) {
    TraceFileInfo info;
    info.lines = lines_;
    info.records = records_;
    info.incompleteLastLine = endsInsideALine;
    if (!run_.empty()) {
      run_.Finish(nullptr, lines_);
      if (onRun_) onRun_(store_);
    }
    return info;
  }
  // The runs kept, once the input has ended.
  RunStore TakeStore() { return std::move(store_); }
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
    overlong_ = n > kLongestRecordLine + 1;
    if (!overlong_) carry_.assign(p, n);
  }

  // A whole line (none: too long to be a record) that starts at `offset`.
  void EndLine(const std::string* line, uint64_t offset) {
    const std::string_view view = line ? std::string_view(*line) : std::string_view();
    EndLine(line ? &view : nullptr, offset);
  }
  void EndLine(const std::string_view* line, uint64_t offset) {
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
        if (line && s.size() <= kLongestRecordLine && ReadRecord(s, r) && r.kind == 0 && r.isFree)
          mode_ = Mode::kAnalyze;
        return;
      }
      case Mode::kAnalyze:
        if (line)
          AddLine(*line, offset);
        else
          AddOtherLine();
        return;
      case Mode::kStopped:
        return;
    }
  }

  void Record(const RecordView& r, uint64_t offset) {
    ++records_;
    if (r.kind != 0) {
      run_.Add(r, lines_);
      return;
    }
    // Only the unload writes APPLFREE; an APPLINIT belongs to no object.
    if (!r.isFree) return;
    run_.Finish(&r, lines_);
    if (onRun_) onRun_(store_);
    if (offset >= stopFrom_) mode_ = Mode::kStopped;
  }

  RunStore store_;
  PairingRun run_;
  std::function<void(RunStore&)> onRun_;
  Mode mode_ = Mode::kAnalyze;
  uint64_t offset_ = 0;       // of the next byte
  uint64_t seekUntil_ = 0;    // kSeek: where the next part starts
  uint64_t stopFrom_ = UINT64_MAX;
  size_t lines_ = 0, records_ = 0;
  bool carrying_ = false;  // a line goes on in the next piece
  bool overlong_ = false;  // that line is too long to be a record: only its end is looked for
  uint64_t carryFrom_ = 0;
  std::string carry_;  // the start of that line
};

namespace {

bool ClassSelected(const TraceObjectInfo& o, std::string_view className) {
  return className.empty() || o.init.text == className;
}

// Appends the decimal digits of a number.
template <class Number>
std::string& AppendNumber(std::string& out, Number n) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  return out.append(digits, static_cast<size_t>(end - digits));
}

std::string& AppendObjectLine(std::string& out, const char* state, const TraceLineInfo& r) {
  out.append("  ").append(state).append("  ").append(r.time).append("  ").append(r.kind).append("  ").append(r.tag);
  AppendNumber(out.append("  "), r.size).append(" bytes  ").append(Hex8(r.address)).append("  ").append(r.text);
  return out;
}

// The report of a run, appended to out; liveFound is set when it has a live object of the class
// asked for.
void AppendTraceRun(std::string& out, size_t number, const TraceRunInfo& run, const TraceReportOptions& options,
                    bool& liveFound) {
  AppendNumber(out.append("run "), number);
  AppendNumber(out.append(", lines "), run.firstLine);
  AppendNumber(out.append("-"), run.lastLine).append(": ");
  if (run.hasSummary)
    out.append("unloaded ").append(run.summary.time).append(", summary ").append(run.summary.text).append("\n");
  else
    out.append("no summary; objects alive at the end of the file\n");
  // The live objects' classes in the order of their names, with their counts and bytes.
  struct ClassTotal {
    std::string_view name;
    size_t count;
    int64_t bytes;
  };
  std::vector<ClassTotal> classes;
  for (const TraceObjectInfo& o : run.objects) {
    if (!ClassSelected(o, options.className)) continue;
    if (!o.freed) {
      AppendObjectLine(out, "live ", o.init).append("\n");
      const auto c = std::find_if(classes.begin(), classes.end(), [&](const ClassTotal& t) { return t.name == o.init.text; });
      if (c == classes.end()) {
        classes.push_back({o.init.text, 1, o.init.size});
      } else {
        c->count += 1;
        c->bytes += o.init.size;
      }
    } else if (options.all) {
      AppendNumber(AppendObjectLine(out, "freed", o.init).append("  ("), o.free.timeMs - o.init.timeMs).append(" ms)\n");
    }
  }
  if (classes.empty()) out.append("  no live objects\n");
  std::sort(classes.begin(), classes.end(), [](const ClassTotal& a, const ClassTotal& b) { return a.name < b.name; });
  for (const ClassTotal& c : classes) {
    AppendNumber(out.append("  class ").append(c.name).append(": "), c.count).append(" live, ");
    AppendNumber(out, c.bytes).append(" bytes\n");
  }
  for (const std::string& w : run.warnings) out.append("  warning: ").append(w).append("\n");
  if (!classes.empty()) liveFound = true;
}

constexpr const char* kUsage = "usage: tracereport [--class NAME] [--all] FILE...\n";

}  // namespace

bool ParseTraceLine(std::string_view s, TraceLineInfo& r) {
  RecordView v;
  if (!ReadRecord(s, v)) return false;
  const size_t lineNumber = r.lineNumber;  // the caller's to set
  r = LineInfoOf(v.line, v.text, lineNumber);
  return true;
}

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
    : onRun_(std::move(onRun)),
      scanner_(std::make_unique<Scanner>(keepFreed, [this](RunStore& store) {
        onRun_(Publish(Expand(store, store.runs.back()), 0));
        store.clear();
      })) {}

TraceAnalyzer::~TraceAnalyzer() = default;

void TraceAnalyzer::AddOtherLine() { scanner_->AddOtherLine(); }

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
  if (info.incompleteLastLine)
    out += "warning: line " + std::to_string(info.lines + 1) + ": the file ends inside this line; it is not read\n";
  return out;
}

std::string FormatTraceRun(size_t number, const TraceRunInfo& run, const TraceReportOptions& options,
                           bool& liveFound) {
  std::string out;
  AppendTraceRun(out, number, run, options, liveFound);
  return out;
}

std::string FormatTraceReport(std::string_view fileName, const TraceFileInfo& info, const TraceReportOptions& options,
                              bool& liveFound) {
  liveFound = false;
  std::string out = FormatTraceHeader(fileName, info, info.runs.size());
  for (size_t i = 0; i < info.runs.size(); ++i) AppendTraceRun(out, i + 1, info.runs[i], options, liveFound);
  return out;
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

// One part of a file, [from, to) of its bytes, and what was read from it.
struct FilePart {
  uint64_t from = 0, to = UINT64_MAX;
  bool last = true;
  RunStore store;
  TraceFileInfo counts;
  bool endsInsideALine = false;
  int error = 0;
};

// Reads a part of the file from f, handing its runs to onRun.
void ReadPart(std::FILE* f, FilePart& part, bool keepFreed, size_t pieceBytes,
              const std::function<void(RunStore&)>& onRun) {
  TraceAnalyzer::Scanner scanner(keepFreed, onRun);
  if (part.from > 0) {
    // From the byte before, so that a line that starts at `from` is seen to start there.
    if (!SeekTo(f, part.from - 1)) {
      part.error = errno ? errno : EIO;
      return;
    }
    scanner.StartInsideALine(part.from - 1, part.to);
  }
  if (!part.last) scanner.StopAfterSummaryFrom(part.to);
  std::vector<char> buffer(std::max<size_t>(pieceBytes, 1));
  size_t got;
  while (!scanner.stopped() && (got = std::fread(buffer.data(), 1, buffer.size(), f)) > 0)
    scanner.AddText(std::string_view(buffer.data(), got));
  if (std::ferror(f)) {
    part.error = errno ? errno : EIO;
    return;
  }
  part.endsInsideALine = !scanner.stopped() && scanner.insideALine();
  part.counts = scanner.Finish(part.endsInsideALine);
  part.store = scanner.TakeStore();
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

// The report of one file read as a stream; false (with the reason in err) when it cannot be read
// or holds no record.
bool ReportFile(const std::string& file, const TraceReportOptions& options, const TraceReadOptions& read,
                std::string& out, std::string& err, bool& live) {
  const auto refuse = [&](int code) {
    err += "tracereport: cannot read " + file + ": " + std::generic_category().message(code) + "\n";
    return false;
  };
  std::error_code ec;
  if (std::filesystem::is_directory(file, ec)) return refuse(EISDIR);
  OwnedFile f = OpenUnbuffered(file);
  if (!f) return refuse(errno ? errno : EIO);
  std::string body;
  size_t runs = 0;
  const auto format = [&](PairedRun&& run, size_t linesBefore) {
    AppendTraceRun(body, ++runs, Publish(std::move(run), linesBefore), options, live);
  };
  const unsigned count = PartsOf(file, options, read);
  std::vector<FilePart> parts(count);
  if (count == 1) {
    // The runs are reported as they end.
    ReadPart(f.get(), parts[0], options.all, read.pieceBytes, [&](RunStore& store) {
      format(Expand(store, store.runs.back()), 0);
      store.clear();
    });
  } else {
    // The parts' runs wait for the line numbers of the parts before them.
    const uint64_t size = std::filesystem::file_size(file, ec);
    for (unsigned i = 0; i < count; ++i) {
      parts[i].from = size * i / count;
      parts[i].to = i + 1 < count ? size * (i + 1) / count : UINT64_MAX;
      parts[i].last = i + 1 == count;
    }
    const auto readPart = [&](FilePart& part, std::FILE* stream) {
      try {
        ReadPart(stream, part, options.all, read.pieceBytes, nullptr);
      } catch (const std::bad_alloc&) {
        part.error = ENOMEM;
      }
    };
    std::vector<std::thread> threads;
    std::vector<OwnedFile> files(count);
    files[0] = std::move(f);
    for (unsigned i = 1; i < count; ++i) {
      files[i] = OpenUnbuffered(file);
      if (!files[i]) {
        parts[i].error = errno ? errno : EIO;
        continue;
      }
      try {
        threads.emplace_back(readPart, std::ref(parts[i]), files[i].get());
      } catch (const std::system_error&) {
        readPart(parts[i], files[i].get());  // no thread to be had: read it here
      }
    }
    readPart(parts[0], files[0].get());
    for (std::thread& t : threads) t.join();
  }
  TraceFileInfo info;
  for (FilePart& part : parts) {
    if (part.error) return refuse(part.error);
    for (const KeptRun& run : part.store.runs) format(Expand(part.store, run), info.lines);
    info.lines += part.counts.lines;
    info.records += part.counts.records;
    info.incompleteLastLine = info.incompleteLastLine || part.endsInsideALine;
  }
  if (info.records == 0) {
    err += "tracereport: " + file + ": no trace records in " + std::to_string(info.lines) +
           (info.lines == 1 ? " line\n" : " lines\n");
    return false;
  }
  out += FormatTraceHeader(file, info, runs);
  out += body;
  return true;
}

}  // namespace

int TraceReportMain(const std::vector<std::string>& args, std::string& out, std::string& err,
                    const TraceReadOptions& read) {
  TraceReportOptions options;
  std::vector<std::string> files;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-h" || a == "--help") {
      out += kUsage;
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
    bool live = false;
    if (!ReportFile(file, options, read, out, err, live)) {
      status = 2;
      continue;
    }
    if (live && status == 0) status = 1;
  }
  return status;
}

}  // namespace winutil
