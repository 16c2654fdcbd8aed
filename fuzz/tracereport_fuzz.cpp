// Trace files read from arbitrary bytes. Invariants: every object the analysis keeps comes from
// an INIT record of the text, counted here line by line on their own, so live objects never
// outnumber INIT records; a FREE is paired only with an earlier INIT of its kind and address;
// the report is made without failing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "diagnostics/tracereport.h"

using namespace winutil;

namespace {
void Check(bool ok) {
  if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const TraceFileInfo info = AnalyzeTrace(text);

  size_t inits = 0, lines = 0;
  for (size_t pos = 0, end; (end = text.find('\n', pos)) != std::string::npos; pos = end + 1) {
    ++lines;
    std::string_view line(text.data() + pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    TraceLineInfo r;
    if (ParseTraceLine(line, r) && !r.isFree && r.kind != "APPL") ++inits;
  }
  Check(info.lines == lines);
  Check(info.records <= info.lines);

  size_t objects = 0, live = 0;
  for (const TraceRunInfo& run : info.runs) {
    Check(run.firstLine >= 1 && run.firstLine <= run.lastLine && run.lastLine <= info.lines);
    for (const TraceObjectInfo& o : run.objects) {
      Check(!o.init.isFree && o.init.lineNumber >= run.firstLine && o.init.lineNumber <= run.lastLine);
      if (o.freed)
        Check(o.free.isFree && o.free.lineNumber > o.init.lineNumber && o.free.kind == o.init.kind &&
              o.free.address == o.init.address);
    }
    objects += run.objects.size();
    live += TraceLiveCount(run);
  }
  Check(objects == inits);
  Check(live <= inits);

  TraceReportOptions options;
  options.all = size % 2 == 1;
  bool liveFound = false;
  FormatTraceReport("fuzz", info, options, liveFound);
  Check(liveFound == (live > 0));
  return 0;
}
