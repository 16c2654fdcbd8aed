// The trace reader's scanner: a file, or a part of it read on a thread of its own, split into
// lines, its records handed to the pairing and its runs, once ended, to the caller. Internal to
// the trace reader.
#pragma once
#include "base/version.h"
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tracereader/tracepairing.h"
#include "tracereader/tracereport.h"

namespace winutil {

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
  using OnRun = std::function<bool(const tracereader::PairingRun&, size_t)>;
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

  // The next bytes of the input, as they come: a line may go on from one piece into the next.
  void AddText(std::string_view piece);
  // One whole line at `offset`, without its LF.
  void AddLine(std::string_view line, uint64_t offset);
  void AddLongLine(uint64_t bytes) {
    ++lines_;
    NoteLongLine(bytes);
  }

  // The end of the input; hands on the run that was not ended by a summary.
  TraceFileInfo Finish(bool endsInsideALine);
  // Whether the input stopped inside a line that was being read.
  bool insideALine() const { return carrying_ && mode_ == Mode::kAnalyze; }

 private:
  enum class Mode {
    kPartOfALine,  // the rest of the line the part starts in: the part before reads it
    kSeek,         // the lines up to the part's first summary: the part before reads them
    kAnalyze,      // the part's own lines
    kStopped,      // the part has ended
  };

  void Carry(const char* p, const char* end, uint64_t offset);

  // A whole line (none: too long to be a record, of `bytes` bytes) that starts at `offset`.
  void EndLine(const std::string* line, uint64_t offset, uint64_t bytes);
  void EndLine(const std::string_view* line, uint64_t offset, uint64_t bytes);

  void NoteLongLine(uint64_t bytes) { longLines_.push_back({lines_, bytes}); }

  // A record that starts at `offset`, the next line at `next`.
  void Record(const tracereader::RecordView& r, uint64_t offset, uint64_t next);

  // The run ends, at its summary or at the end of the input.
  void EndRun(const tracereader::RecordView* summary);

  tracereader::PairingRun run_;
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

}  // namespace winutil
