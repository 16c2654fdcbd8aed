// Pairing a run's records, and the run as the interface gives it.
#include "tracereader/tracepairing.h"

#include <algorithm>
#include <new>

namespace winutil::tracereader {

// The index has to pass 4096 entries before storage is given up. Intern doubles it once more than
// half is used, so that means over 2048 pairs in one run. Up to there the next run starts with the
// table already grown. Numbers given out by Intern mean nothing after this.
void TypeTable::Clear() {
  if (index_.size() > 64 * kFirstSize) {
    std::vector<Type>().swap(types_);
    std::string().swap(texts_);
    // The types are already gone here, so this only sets up an empty index.
    Rehash(kFirstSize);
    return;
  }
  types_.clear();
  texts_.clear();
  std::fill(index_.begin(), index_.end(), kNone);
}

// The size must be a power of two, since the mask is size - 1. The stored hashes place every pair
// again without reading its text, and no pair is compared because Intern keeps them distinct.
void TypeTable::Rehash(size_t size) {
  index_.assign(size, kNone);
  mask_ = static_cast<uint32_t>(size - 1);
  for (uint32_t t = 0; t < types_.size(); ++t) {
    uint32_t i = types_[t].hash & mask_;
    while (index_[i] != kNone) i = (i + 1) & mask_;
    index_[i] = t;
  }
}

void PairingRun::Finish(const RecordView* summary, size_t summaryLine) {
  // A summary with no record before it still makes a run, whose first line is then the summary's.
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
    // Kind 0 has no counts in a summary; kind 1 goes to row 0.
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

void PairingRun::Clear() {
  started_ = hasSummary_ = summaryRead_ = false;
  alive_ = used_ = 0;
  slotCount_ = 0;
  freeSlots_ = kNone;
  if (table_.size() > 64 * kFirstTableSize)
    ResetTable(kFirstTableSize);
  else
    std::fill(table_.begin(), table_.end(), Entry{});
  // Records in the kept blocks stay as they were: Add overwrites a slot whole when it takes it.
  if (chunks_.size() > kKeptChunks) chunks_.resize(kKeptChunks);
  ClearKept(order_);
  ClearKept(frees_);
  ClearKept(orphans_);
  types_.Clear();
}

void PairingRun::Start(size_t lineNumber) {
  started_ = true;
  firstLine_ = lastLine_ = lineNumber;
  std::memset(summaryCounts_, 0, sizeof summaryCounts_);
  // Finish adds to these sums, so they must be zero before each run.
  std::memset(paired_, 0, sizeof paired_);
  summary_ = PackedRecord{};
}

// An entry moves into the hole only if its home is not after the hole, counted around the table.
// With the hole at 10, an entry at 12 whose home is 12 stays (0 < 2); one whose home is 9 moves (3
// >= 2), and 12 becomes the hole.
void PairingRun::Erase(uint32_t i) {
  for (uint32_t j = (i + 1) & mask_; table_[j].slot != kNone; j = (j + 1) & mask_)
    if (((j - Home(table_[j].address)) & mask_) >= ((j - i) & mask_)) {
      table_[i] = table_[j];
      i = j;
    }
  table_[i].slot = kNone;
  --used_;
}

void PairingRun::ResetTable(size_t size) {
  std::vector<Entry>(size).swap(table_);
  mask_ = static_cast<uint32_t>(size - 1);
  shift_ = 32;
  // For 256 entries the shift ends at 24, so Home keeps the top 8 bits of the product, 0 to 255.
  for (size_t n = size; n > 1; n >>= 1) --shift_;
}

// Only entries move; the slots and their links stay. Entry numbers found earlier no longer hold,
// which is why Add grows the table last.
void PairingRun::GrowTable() {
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

std::string OrphanNote(int kind, uint32_t address, std::string_view text) {
  std::string note = std::string("FREE without INIT: ") + kKindNames[kind] + " ";
  AppendHex8(note, address).append(" ").append(text);
  return note;
}

std::string SummaryNote(bool read, std::string_view text, const int64_t counts[][2], const int64_t paired[][2]) {
  // The counts may be filled only in part here, so the text is quoted instead.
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

namespace {

TraceLineInfo InfoOf(const PackedRecord& r, const TypeTable& types) {
  return InfoOf(r, types.Tag(r.type), types.Text(r.type));
}

}  // namespace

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

}  // namespace winutil::tracereader
