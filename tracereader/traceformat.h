// The trace reader's report: where its text goes as it is made, and a run's part of it.
// Internal to the trace reader.
#pragma once
#include "base/version.h"
#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tracereader/tracepairing.h"
#include "tracereader/tracereport.h"

namespace winutil::tracereader {

// Appends the decimal digits of a number.
template <class Number>
std::string& AppendNumber(std::string& out, Number n) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  return out.append(digits, static_cast<size_t>(end - digits));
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

// The report of an ended run, numbered `number`; liveFound is set when it has a live object of
// the class asked for. False when held text went beyond its limit: what it appended is to be
// rolled back.
bool AppendPairedRun(ReportOut& out, size_t number, const PairingRun& run, const TraceReportOptions& options,
                     bool& liveFound);

}  // namespace winutil::tracereader
