// Trace files read from arbitrary bytes, compared with a plain reference written here from the
// record layout and the report's rules:
//   - a record line has the fixed fields at their offsets (a valid time stamp, "(0000000000)",
//     the tabs, "SYS", a kind name, INIT or FREE, a tag, ten digits of size, eight upper-case
//     hexadecimal digits and "h"); every other line is no record, and a last line without its
//     line end is not read;
//   - an unload summary (APPLFREE) ends a run; APPLINIT belongs to no object;
//   - a FREE ends, among the objects alive at its kind and address in the run, the latest of its
//     class, or the latest one when none is of its class; with none alive it is warned about;
//   - a summary reads as ten pairs "count,bytes;" and an optional "MEMLEAK", and it is warned
//     about exactly when it cannot be read or when its pairs differ from the objects left alive;
//   - the live counts and the report's live flag agree with the objects left alive;
//   - the text read in pieces, as a file is read, reports as the text read whole;
//   - so does the text as a file, read in parts at once with little of the report held back
//     (the tool's way: the rest of the file counted, then read again from the run that did not
//     fit), and the exit status follows the live objects.
// The reference reads numbers of at most 11 digits, as the reader does: a longer one with
// leading zeros is a choice of the reader, not of the format. Its time stamps count days from
// 1 January of year 1 by whole years and months, independently of the reader's calendar.
// fuzz/tracereport.dict gives the fuzzer the record's pieces, so it builds records from nothing.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tracereader/tracereport.h"

#include <unistd.h>

using namespace winutil;

namespace {

// A failed check names its line, so that a finding says which rule it broke.
void Check(bool ok, int line = __builtin_LINE()) {
  if (ok) return;
  std::fprintf(stderr, "check failed at line %d of %s\n", line, __FILE__);
  std::abort();
}

// --- The reference ---

const char* const kKinds[] = {"APPL", "MEMR", "VDYN", "PDYN", "OBJC", "HNDL", "GMEM", "HMEM", "LMEM", "VMEM", "CUST"};

int KindOf(std::string_view name) {
  for (int k = 0; k < 11; ++k)
    if (name == kKinds[k]) return k;
  return -1;
}

bool Number(std::string_view s, size_t at, size_t n, int64_t& v) {
  v = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  return true;
}

bool Leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int64_t DayCount(int64_t y, int64_t m, int64_t d) {
  static const int kLength[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int64_t days = 365 * (y - 1) + (y - 1) / 4 - (y - 1) / 100 + (y - 1) / 400;
  for (int64_t i = 1; i < m; ++i) days += kLength[i - 1] + (i == 2 && Leap(y) ? 1 : 0);
  return days + d - 1;
}

struct RefRecord {
  size_t line = 0;
  int kind = -1;
  bool isFree = false;
  int64_t size = 0, timeMs = 0;
  uint32_t address = 0;
  std::string text;
};

bool RefParse(std::string_view s, RefRecord& r) {
  if (s.size() < 79) return false;
  const auto is = [&](size_t at, std::string_view what) { return s.substr(at, what.size()) == what; };
  if (!is(2, ".") || !is(5, ".") || !is(10, ",") || !is(13, ":") || !is(16, ":") || !is(19, ".") ||
      !is(23, "(0000000000)") || !is(35, "\tSYS\t") || !is(48, "\t") || !is(57, "\t") || !is(68, "\t") ||
      !is(77, "h\t"))
    return false;
  int64_t day, month, year, hour, minute, second, milli;
  if (!Number(s, 0, 2, day) || !Number(s, 3, 2, month) || !Number(s, 6, 4, year) || !Number(s, 11, 2, hour) ||
      !Number(s, 14, 2, minute) || !Number(s, 17, 2, second) || !Number(s, 20, 3, milli))
    return false;
  if (day < 1 || day > 31 || month < 1 || month > 12 || year < 1 || hour > 23 || minute > 59 || second > 59)
    return false;
  r.kind = KindOf(s.substr(40, 4));
  if (r.kind < 0 || !(is(44, "INIT") || is(44, "FREE"))) return false;
  r.isFree = is(44, "FREE");
  for (const char c : s.substr(49, 8))
    if (c == '\t' || c == '\r' || c == '\n') return false;
  if (!Number(s, 58, 10, r.size)) return false;
  r.address = 0;
  for (const char c : s.substr(69, 8)) {
    const char* digits = "0123456789ABCDEF";
    const std::string_view d(digits, 16);
    if (d.find(c) == std::string_view::npos) return false;
    r.address = r.address * 16 + static_cast<uint32_t>(d.find(c));
  }
  r.text = std::string(s.substr(79));
  if (r.text.find('\r') != std::string::npos) return false;
  r.timeMs = (((DayCount(year, month, day) * 24 + hour) * 60 + minute) * 60 + second) * 1000 + milli;
  return true;
}

// "n,m;" ten times, then nothing or MEMLEAK; each number signed 32-bit.
bool RefSummary(std::string_view s, int64_t pairs[10][2]) {
  const auto take = [&s](int64_t& v, char after) {
    size_t i = s.size() > 0 && s[0] == '-' ? 1 : 0;
    const size_t first = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    if (i == first || i - first > 11 || i >= s.size() || s[i] != after) return false;
    v = 0;
    for (size_t k = first; k < i; ++k) v = v * 10 + (s[k] - '0');
    if (first == 1) v = -v;
    if (v < INT32_MIN || v > INT32_MAX) return false;
    s.remove_prefix(i + 1);
    return true;
  };
  for (int k = 0; k < 10; ++k)
    if (!take(pairs[k][0], ',') || !take(pairs[k][1], ';')) return false;
  return s.empty() || s == "MEMLEAK";
}

struct RefObject {
  RefRecord init;
  size_t freeLine = 0;  // 0: alive
};

struct RefRun {
  size_t first = 0, last = 0;
  bool hasSummary = false, summaryRead = false;
  int64_t pairs[10][2] = {};
  std::vector<RefObject> objects;
  size_t freesWithoutInit = 0;
};

std::vector<RefRun> RefAnalyze(std::string_view text, size_t& lines, size_t& records) {
  std::vector<RefRun> runs;
  RefRun run;
  bool started = false;
  lines = records = 0;
  for (size_t pos = 0, end; (end = text.find('\n', pos)) != std::string_view::npos; pos = end + 1) {
    ++lines;
    std::string_view line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    RefRecord r;
    if (!RefParse(line, r)) continue;
    ++records;
    r.line = lines;
    if (r.kind == 0 && !r.isFree) continue;
    if (!started) run.first = lines;
    started = true;
    run.last = lines;
    if (r.kind == 0) {
      run.hasSummary = true;
      run.summaryRead = RefSummary(r.text, run.pairs);
      runs.push_back(run);
      run = RefRun();
      started = false;
    } else if (!r.isFree) {
      run.objects.push_back({r, 0});
    } else {
      long pick = -1;
      for (long i = static_cast<long>(run.objects.size()) - 1; i >= 0; --i) {
        const RefObject& o = run.objects[static_cast<size_t>(i)];
        if (o.freeLine != 0 || o.init.kind != r.kind || o.init.address != r.address) continue;
        if (o.init.text == r.text) {
          pick = i;
          break;
        }
        if (pick < 0) pick = i;
      }
      if (pick < 0) ++run.freesWithoutInit;
      else run.objects[static_cast<size_t>(pick)].freeLine = lines;
    }
  }
  if (started) runs.push_back(run);
  return runs;
}

// The warnings of a run that begin, after their "line N: ", with `what` (the rest of a warning
// quotes the record, which may hold any text).
size_t Warnings(const TraceRunInfo& run, std::string_view what) {
  size_t n = 0;
  for (const std::string& w : run.warnings) {
    const size_t colon = w.find(": ");
    n += w.rfind("line ", 0) == 0 && colon != std::string::npos && w.compare(colon + 2, what.size(), what) == 0;
  }
  return n;
}

// The file each input is written to, removed when the fuzzer ends (its name outlives the
// handlers run at exit).
const std::string& InputFile() {
  static const std::string* const file = [] {
    const std::string name = "fuzz_tracereport_" + std::to_string(static_cast<unsigned long>(::getpid())) + ".log";
    const auto* f = new std::string((std::filesystem::temp_directory_path() / name).string());
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove(InputFile(), ec);
    });
    return f;
  }();
  return *file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const TraceFileInfo info = AnalyzeTrace(text);
  size_t lines, records;
  const std::vector<RefRun> ref = RefAnalyze(text, lines, records);
  Check(info.lines == lines && info.records == records);
  Check(info.incompleteLastLine == (!text.empty() && text.back() != '\n'));
  Check(info.runs.size() == ref.size());

  bool anyLive = false;
  for (size_t i = 0; i < ref.size(); ++i) {
    const TraceRunInfo& run = info.runs[i];
    const RefRun& want = ref[i];
    Check(run.firstLine == want.first && run.lastLine == want.last && run.hasSummary == want.hasSummary);
    Check(run.objects.size() == want.objects.size());
    size_t live = 0;
    int64_t alive[10][2] = {};
    for (size_t k = 0; k < want.objects.size(); ++k) {
      const TraceObjectInfo& o = run.objects[k];
      const RefObject& w = want.objects[k];
      Check(!o.init.isFree && o.init.lineNumber == w.init.line && o.init.kind == kKinds[w.init.kind] &&
            o.init.address == w.init.address && o.init.size == w.init.size && o.init.text == w.init.text &&
            o.init.timeMs == w.init.timeMs);
      Check(o.freed == (w.freeLine != 0) && (!o.freed || o.free.lineNumber == w.freeLine));
      if (w.freeLine == 0) {
        ++live;
        alive[w.init.kind - 1][0] += 1;
        alive[w.init.kind - 1][1] += w.init.size;
      }
    }
    Check(TraceLiveCount(run) == live);
    if (!want.objects.empty()) {
      const std::string& cls = want.objects.back().init.text;
      size_t ofClass = 0;
      for (const RefObject& w : want.objects) ofClass += w.freeLine == 0 && (cls.empty() || w.init.text == cls);  // empty: every class
      Check(TraceLiveCount(run, cls) == ofClass);
    }
    anyLive = anyLive || live > 0;

    Check(Warnings(run, "FREE without INIT") == want.freesWithoutInit);
    Check(run.summaryRead == want.summaryRead);
    Check(Warnings(run, "the summary cannot be read") == (want.hasSummary && !want.summaryRead ? 1u : 0u));
    bool agrees = true;
    for (int k = 0; k < 10; ++k) {
      if (want.summaryRead) Check(run.summaryCounts[k][0] == want.pairs[k][0] && run.summaryCounts[k][1] == want.pairs[k][1]);
      agrees = agrees && alive[k][0] == want.pairs[k][0] && alive[k][1] == want.pairs[k][1];
    }
    Check(Warnings(run, "the summary disagrees") == (want.summaryRead && !agrees ? 1u : 0u));
  }

  TraceReportOptions options;
  options.all = size % 2 == 1;
  bool liveFound = false;
  const std::string report = FormatTraceReport("fuzz", info, options, liveFound);
  Check(liveFound == anyLive);

  // Read in pieces (a file read as a stream), lines cross the pieces' borders: the same report.
  const size_t piece = 1 + (size > 0 ? data[0] % 97 : 0);
  std::vector<TraceRunInfo> runs;
  TraceAnalyzer analyzer(options.all, [&](TraceRunInfo&& run) { runs.push_back(std::move(run)); });
  for (size_t at = 0; at < size; at += piece) analyzer.AddText(std::string_view(text).substr(at, piece));
  TraceFileInfo pieces = analyzer.Finish();
  pieces.runs = std::move(runs);
  Check(FormatTraceReport("fuzz", pieces, options, liveFound) == report);

  // The tool's reading of the text as a file.
  const std::string& file = InputFile();
  std::FILE* f = std::fopen(file.c_str(), "wb");
  Check(f != nullptr && std::fwrite(data, 1, size, f) == size);
  std::fclose(f);
  TraceReadOptions read;
  read.readers = 1 + (size > 1 ? data[1] % 5 : 0);
  read.pieceBytes = piece;
  read.heldBytes = size > 2 ? size_t{data[2]} * 8 : 0;
  std::vector<std::string> args{file};
  if (options.all) args.insert(args.begin(), "--all");
  std::string out, err;
  const int status = TraceReportMain(args, out, err, read);
  if (info.records == 0) {
    Check(status == 2 && out.empty());
  } else {
    Check(status == (anyLive ? 1 : 0) && err.empty());
    Check(out == FormatTraceReport(file, info, options, liveFound));
  }
  return 0;
}
