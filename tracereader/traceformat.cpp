// The report's lines: a run's heading, its objects, its classes and its warnings.
#include "tracereader/traceformat.h"

#include <utility>

namespace winutil::tracereader {

namespace {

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

ReportOut& AppendPacked(ReportOut& out, const char* state, const PackedRecord& o, const TypeTable& types) {
  char time[kElapsedAt];
  TimeChars(o, time);
  return AppendObject(out, state, std::string_view(time, sizeof time), kKindNames[KindOf(o)], types.Tag(o.type),
                      SizeOf(o), o.address, types.Text(o.type));
}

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

}  // namespace winutil::tracereader

namespace winutil {

using namespace tracereader;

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

}  // namespace winutil
