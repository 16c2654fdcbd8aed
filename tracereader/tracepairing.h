// The trace reader's pairing: the records of one run, each INIT paired with its FREE, and what
// is left alive kept in a few words an object. Internal to the trace reader.
#pragma once
#include "base/version.h"
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "tracereader/tracerecord.h"
#include "tracereader/tracereport.h"

namespace winutil::tracereader {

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
  void Clear();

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

  void Rehash(size_t size);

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
  void Finish(const RecordView* summary, size_t summaryLine);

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
  void Clear();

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
  void Start(size_t lineNumber);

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
  void Erase(uint32_t i);

  void ResetTable(size_t size);

  void GrowTable();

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

// The warning of a FREE that found no object alive.
std::string OrphanNote(int kind, uint32_t address, std::string_view text);
// The warning of a summary that cannot be read or that disagrees with the objects left alive
// (`paired`); empty when it agrees.
std::string SummaryNote(bool read, std::string_view text, const int64_t counts[][2], const int64_t paired[][2]);
// An ended run as the interface gives it.
TraceRunInfo Expand(const PairingRun& run);

}  // namespace winutil::tracereader
