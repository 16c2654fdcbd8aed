// Splitting the input into lines and runs; the trace reader's interface over it.
#include "tracereader/tracescanner.h"

#include <memory>
#include <utility>

namespace winutil {

using namespace tracereader;

void TraceAnalyzer::Scanner::AddText(std::string_view piece) {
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

void TraceAnalyzer::Scanner::AddLine(std::string_view line, uint64_t offset) {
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

TraceFileInfo TraceAnalyzer::Scanner::Finish(bool endsInsideALine) {
  if (runOpen_) EndRun(nullptr);
  TraceFileInfo info;
  info.lines = lines_;
  info.records = records_;
  info.incompleteLastLine = endsInsideALine;
  info.longLines = std::move(longLines_);
  return info;
}

void TraceAnalyzer::Scanner::Carry(const char* p, const char* end, uint64_t offset) {
  carrying_ = true;
  carryFrom_ = offset;
  const auto n = static_cast<size_t>(end - p);
  carryBytes_ = n;
  carryLast_ = end[-1];
  overlong_ = n > kLongestRecordLine + 1;
  if (!overlong_) carry_.assign(p, n);
}

void TraceAnalyzer::Scanner::EndLine(const std::string* line, uint64_t offset, uint64_t bytes) {
  const std::string_view view = line ? std::string_view(*line) : std::string_view();
  EndLine(line ? &view : nullptr, offset, bytes);
}

void TraceAnalyzer::Scanner::EndLine(const std::string_view* line, uint64_t offset, uint64_t bytes) {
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

void TraceAnalyzer::Scanner::Record(const RecordView& r, uint64_t offset, uint64_t next) {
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

void TraceAnalyzer::Scanner::EndRun(const RecordView* summary) {
  runOpen_ = false;
  ++runs_;
  if (!pairing_) return;
  run_.Finish(summary, lines_);
  const bool go = !onRun_ || onRun_(run_, runs_);
  run_.Clear();
  pairing_ = go;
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

}  // namespace winutil
