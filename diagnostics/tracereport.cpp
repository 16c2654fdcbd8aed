#include "diagnostics/tracereport.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory_resource>
#include <system_error>
#include <utility>

namespace winutil {

namespace {

// Field offsets of a record line.
constexpr size_t kTimeAt = 11, kElapsedAt = 23, kSysAt = 35, kKindAt = 40, kActionAt = 44, kTagAt = 49,
                 kSizeAt = 58, kAddressAt = 69, kTextAt = 79;
constexpr std::string_view kElapsed = "(0000000000)";
// No record is longer: its text is a class name or a summary. A longer line is counted and not
// read, so that a file without line ends costs no more memory than a short line.
constexpr size_t kLongestRecordLine = 64 * 1024;
// Kinds 0 to 10 by the names the records carry.
constexpr const char* kKindNames[] = {"APPL", "MEMR", "VDYN", "PDYN", "OBJC", "HNDL",
                                      "GMEM", "HMEM", "LMEM", "VMEM", "CUST"};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The decimal number of the digits at [at, at + n); false when one is not a digit.
template <class Number>
bool Digits(std::string_view s, size_t at, size_t n, Number& value) {
  value = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (!IsDigit(s[i])) return false;
    value = value * 10 + (s[i] - '0');
  }
  return true;
}

int KindIndex(std::string_view name) {
  if (name.size() != 4) return -1;
  for (int k = 0; k <= kTraceCountedKinds; ++k)
    if (std::memcmp(name.data(), kKindNames[k], 4) == 0) return k;
  return -1;
}

// Whether s holds one of the characters that end a field or a line.
bool HasLineOrFieldEnd(std::string_view s, bool tabToo) {
  for (const char c : s)
    if (c == '\r' || c == '\n' || (tabToo && c == '\t')) return true;
  return false;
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

// The time stamp "dd.mm.yyyy,hh:nn:ss.zzz" at the start of the line, in milliseconds.
bool ParseTimeStamp(std::string_view s, int64_t& ms) {
  int32_t day, month, year, hour, minute, second, milli;
  if (s[2] != '.' || s[5] != '.' || s[10] != ',' || s[13] != ':' || s[16] != ':' || s[19] != '.') return false;
  if (!Digits(s, 0, 2, day) || !Digits(s, 3, 2, month) || !Digits(s, 6, 4, year) || !Digits(s, kTimeAt, 2, hour) ||
      !Digits(s, 14, 2, minute) || !Digits(s, 17, 2, second) || !Digits(s, 20, 3, milli))
    return false;
  if (month < 1 || month > 12 || day < 1 || day > 31 || year < 1 || hour > 23 || minute > 59 || second > 59)
    return false;
  const int32_t secondOfDay = (hour * 60 + minute) * 60 + second;
  ms = (static_cast<int64_t>(DaysFromCivil(year, month, day)) * 86400 + secondOfDay) * 1000 + milli;
  return true;
}

bool ParseHex8(std::string_view s, size_t at, uint32_t& value) {
  value = 0;
  for (size_t i = at; i < at + 8; ++i) {
    const char c = s[i];
    uint32_t digit;
    if (IsDigit(c))
      digit = static_cast<uint32_t>(c - '0');
    else if (c >= 'A' && c <= 'F')
      digit = static_cast<uint32_t>(c - 'A' + 10);
    else
      return false;
    value = value << 4 | digit;
  }
  return true;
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

// A record line read in place: what the analyzer needs, the texts as views of the line.
struct RecordView {
  std::string_view time, tag, text;
  int64_t timeMs = 0, size = 0;
  uint32_t address = 0;
  int kind = -1;  // index into kKindNames
  bool isFree = false;
};

bool ReadRecord(std::string_view s, RecordView& r) {
  if (s.size() < kTextAt) return false;
  if (s.compare(kElapsedAt, kElapsed.size(), kElapsed) != 0 || s.compare(kSysAt, 5, "\tSYS\t") != 0 ||
      s[kTagAt - 1] != '\t' || s[kSizeAt - 1] != '\t' || s[kAddressAt - 1] != '\t' || s[kAddressAt + 8] != 'h' ||
      s[kTextAt - 1] != '\t')
    return false;
  const std::string_view action = s.substr(kActionAt, 4);
  if (action != "INIT" && action != "FREE") return false;
  r.kind = KindIndex(s.substr(kKindAt, 4));
  if (r.kind < 0) return false;
  r.tag = s.substr(kTagAt, 8);
  r.text = s.substr(kTextAt);
  if (HasLineOrFieldEnd(r.tag, true) || HasLineOrFieldEnd(r.text, false)) return false;
  if (!ParseTimeStamp(s, r.timeMs) || !Digits(s, kSizeAt, 10, r.size) || !ParseHex8(s, kAddressAt, r.address))
    return false;
  r.time = s.substr(0, kElapsedAt);
  r.isFree = action == "FREE";
  return true;
}

// The record's fields as the interface gives them; the line number is left as it is.
void ToLineInfo(const RecordView& v, TraceLineInfo& r) {
  r.time.assign(v.time);
  r.timeMs = v.timeMs;
  r.kind.assign(kKindNames[v.kind]);
  r.isFree = v.isFree;
  r.tag.assign(v.tag);
  r.size = v.size;
  r.address = v.address;
  r.text.assign(v.text);
}

}  // namespace

// Pairs the records of one run and keeps what is still alive, by kind and address and, within
// one address, in file order. A record is kept in a compact form of its own, with the texts of
// fixed width in place, and becomes a TraceLineInfo only when the run ends: a trace is mostly
// objects made and freed again soon, and those cost one node of the map and no other memory.
// Freed objects are dropped at their FREE unless they are kept for the report.
class TraceAnalyzer::Run {
 public:
  explicit Run(bool keepFreed) : keepFreed_(keepFreed) {}
  bool empty() const { return !started_; }

  void Add(const RecordView& r, size_t lineNumber) {
    if (!started_) run_.firstLine = lineNumber;
    started_ = true;
    run_.lastLine = lineNumber;
    const uint64_t address = static_cast<uint64_t>(r.kind) << 32 | r.address;
    if (!r.isFree) {
      alive_.emplace(std::piecewise_construct, std::forward_as_tuple(address, next_++),
                     std::forward_as_tuple(r, lineNumber));
      return;
    }
    const auto first = alive_.lower_bound(Key{address, 0});
    const auto end = alive_.lower_bound(Key{address + 1, 0});
    if (first == end) {
      run_.warnings.push_back("line " + std::to_string(lineNumber) + ": FREE without INIT: " + kKindNames[r.kind] +
                              " " + Hex8(r.address) + " " + std::string(r.text));
      return;
    }
    // The same address alive twice means two writers; the FREE names its class, so the
    // latest object of that class is taken, else the latest one.
    auto pick = std::prev(end);
    for (auto it = end; it != first;)
      if ((--it)->second.text == r.text) {
        pick = it;
        break;
      }
    if (keepFreed_) freed_.emplace_back(pick->first.second, TraceObjectInfo{pick->second.Info(), true, Kept(r, lineNumber).Info()});
    alive_.erase(pick);
  }

  TraceRunInfo Finish(const TraceLineInfo* summary) {
    std::vector<std::pair<uint64_t, TraceObjectInfo>> objects = std::move(freed_);
    objects.reserve(objects.size() + alive_.size());
    for (const auto& [key, kept] : alive_) objects.emplace_back(key.second, TraceObjectInfo{kept.Info(), false, {}});
    std::sort(objects.begin(), objects.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    run_.objects.reserve(objects.size());
    for (auto& o : objects) run_.objects.push_back(std::move(o.second));
    if (summary) {
      if (!started_) run_.firstLine = summary->lineNumber;
      run_.lastLine = summary->lineNumber;
      run_.hasSummary = true;
      run_.summary = *summary;
      run_.summaryRead = ParseTraceSummary(summary->text, run_.summaryCounts);
      CompareWithSummary();
    }
    TraceRunInfo done = std::move(run_);
    run_ = TraceRunInfo{};
    started_ = false;
    next_ = 0;
    alive_.clear();
    freed_.clear();
    return done;
  }

 private:
  // A record as the run keeps it.
  struct Kept {
    Kept(const RecordView& r, size_t line)
        : lineNumber(line), timeMs(r.timeMs), size(r.size), address(r.address), kind(r.kind), isFree(r.isFree),
          text(r.text) {
      std::memcpy(time, r.time.data(), sizeof time);
      std::memcpy(tag, r.tag.data(), sizeof tag);
    }
    TraceLineInfo Info() const {
      TraceLineInfo r;
      r.lineNumber = lineNumber;
      r.time.assign(time, sizeof time);
      r.timeMs = timeMs;
      r.kind = kKindNames[kind];
      r.isFree = isFree;
      r.tag.assign(tag, sizeof tag);
      r.size = size;
      r.address = address;
      r.text = text;
      return r;
    }
    size_t lineNumber;
    int64_t timeMs, size;
    uint32_t address;
    int kind;
    bool isFree;
    char time[kElapsedAt];
    char tag[8];
    std::string text;
  };
  // The kind and address, then the number of the INIT in file order.
  using Key = std::pair<uint64_t, uint64_t>;

  void CompareWithSummary() {
    if (!run_.summaryRead) {
      run_.warnings.push_back("line " + std::to_string(run_.summary.lineNumber) +
                              ": the summary cannot be read: " + run_.summary.text);
      return;
    }
    int64_t paired[kTraceCountedKinds][2] = {};
    for (const TraceObjectInfo& o : run_.objects) {
      if (o.freed) continue;
      const int k = KindIndex(o.init.kind);
      if (k < 1) continue;
      paired[k - 1][0] += 1;
      paired[k - 1][1] += o.init.size;
    }
    std::string differences;
    for (int k = 0; k < kTraceCountedKinds; ++k) {
      if (paired[k][0] == run_.summaryCounts[k][0] && paired[k][1] == run_.summaryCounts[k][1]) continue;
      differences += std::string(differences.empty() ? "" : "; ") + kKindNames[k + 1] + " " +
                     std::to_string(run_.summaryCounts[k][0]) + "," + std::to_string(run_.summaryCounts[k][1]) +
                     " in the summary, " + std::to_string(paired[k][0]) + "," + std::to_string(paired[k][1]) +
                     " by the records";
    }
    if (!differences.empty())
      run_.warnings.push_back("line " + std::to_string(run_.summary.lineNumber) +
                              ": the summary disagrees with the records: " + differences);
  }

  bool keepFreed_;
  bool started_ = false;
  TraceRunInfo run_;
  uint64_t next_ = 0;                                          // the number of the next INIT
  // The map's nodes come from a pool of this run's own: an object made and freed again soon
  // takes a node back from the pool instead of a call to the heap, which the 32-bit build's
  // heap answers slowly.
  std::pmr::unsynchronized_pool_resource pool_;
  std::pmr::map<Key, Kept> alive_{&pool_};                     // the objects alive
  std::vector<std::pair<uint64_t, TraceObjectInfo>> freed_;    // with keepFreed_, by INIT number
};

namespace {

bool ClassSelected(const TraceObjectInfo& o, std::string_view className) {
  return className.empty() || o.init.text == className;
}

std::string ObjectLine(const char* state, const TraceLineInfo& r) {
  return std::string("  ") + state + "  " + r.time + "  " + r.kind + "  " + r.tag + "  " + std::to_string(r.size) +
         " bytes  " + Hex8(r.address) + "  " + r.text;
}

constexpr const char* kUsage = "usage: tracereport [--class NAME] [--all] FILE...\n";

}  // namespace

bool ParseTraceLine(std::string_view s, TraceLineInfo& r) {
  RecordView v;
  if (!ReadRecord(s, v)) return false;
  ToLineInfo(v, r);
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
    : keepFreed_(keepFreed), onRun_(std::move(onRun)), run_(new Run(keepFreed)) {}

TraceAnalyzer::~TraceAnalyzer() { delete run_; }

void TraceAnalyzer::AddOtherLine() { ++info_.lines; }

void TraceAnalyzer::AddLine(std::string_view line) {
  ++info_.lines;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  RecordView r;
  if (line.size() > kLongestRecordLine || !ReadRecord(line, r)) return;
  ++info_.records;
  if (r.kind == 0) {
    // Only the unload writes APPLFREE; an APPLINIT belongs to no object.
    if (r.isFree) {
      TraceLineInfo summary;
      ToLineInfo(r, summary);
      summary.lineNumber = info_.lines;
      onRun_(run_->Finish(&summary));
    }
    return;
  }
  run_->Add(r, info_.lines);
}

TraceFileInfo TraceAnalyzer::Finish(bool endsInsideALine) {
  // A record is written in one piece, so a file that ends inside a line was cut while it was
  // written or copied: what is there cannot be trusted.
  info_.incompleteLastLine = endsInsideALine;
  if (!run_->empty()) onRun_(run_->Finish(nullptr));
  TraceFileInfo done = std::move(info_);
  info_ = TraceFileInfo{};
  return done;
}

TraceFileInfo AnalyzeTrace(std::string_view text) {
  std::vector<TraceRunInfo> runs;
  TraceAnalyzer analyzer(true, [&](TraceRunInfo&& run) { runs.push_back(std::move(run)); });
  size_t pos = 0;
  bool cut = false;
  while (pos < text.size()) {
    const size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) {
      cut = true;
      break;
    }
    analyzer.AddLine(text.substr(pos, end - pos));
    pos = end + 1;
  }
  TraceFileInfo info = analyzer.Finish(cut);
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
  std::string out = "run " + std::to_string(number) + ", lines " + std::to_string(run.firstLine) + "-" +
                    std::to_string(run.lastLine) + ": ";
  if (run.hasSummary)
    out += "unloaded " + run.summary.time + ", summary " + run.summary.text + "\n";
  else
    out += "no summary; objects alive at the end of the file\n";
  std::map<std::string, std::pair<size_t, int64_t>> classes;
  for (const TraceObjectInfo& o : run.objects) {
    if (!ClassSelected(o, options.className)) continue;
    if (!o.freed) {
      out += ObjectLine("live ", o.init) + "\n";
      auto& c = classes[o.init.text];
      c.first += 1;
      c.second += o.init.size;
    } else if (options.all) {
      out += ObjectLine("freed", o.init) + "  (" + std::to_string(o.free.timeMs - o.init.timeMs) + " ms)\n";
    }
  }
  if (classes.empty()) out += "  no live objects\n";
  for (const auto& [name, c] : classes)
    out += "  class " + name + ": " + std::to_string(c.first) + " live, " + std::to_string(c.second) + " bytes\n";
  for (const std::string& w : run.warnings) out += "  warning: " + w + "\n";
  if (!classes.empty()) liveFound = true;
  return out;
}

std::string FormatTraceReport(std::string_view fileName, const TraceFileInfo& info, const TraceReportOptions& options,
                              bool& liveFound) {
  liveFound = false;
  std::string out = FormatTraceHeader(fileName, info, info.runs.size());
  for (size_t i = 0; i < info.runs.size(); ++i) out += FormatTraceRun(i + 1, info.runs[i], options, liveFound);
  return out;
}

namespace {

// The report of one file read as a stream; false (with the reason in err) when it cannot be read
// or holds no record.
bool ReportFile(const std::string& file, const TraceReportOptions& options, std::string& out, std::string& err,
                bool& live) {
  const auto refuse = [&](int code) {
    err += "tracereport: cannot read " + file + ": " + std::generic_category().message(code) + "\n";
    return false;
  };
  std::error_code ec;
  if (std::filesystem::is_directory(file, ec)) return refuse(EISDIR);
  errno = 0;
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) return refuse(errno ? errno : EIO);
  std::string body;
  size_t runs = 0;
  TraceAnalyzer analyzer(options.all, [&](TraceRunInfo&& run) { body += FormatTraceRun(++runs, run, options, live); });
  std::vector<char> buffer(1 << 20);
  std::string carry;      // the start of a line that goes on in the next piece
  bool overlong = false;  // that line is too long to be a record: only its end is looked for
  size_t got;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), f)) > 0) {
    const std::string_view piece(buffer.data(), got);
    for (size_t pos = 0; pos < piece.size();) {
      const size_t end = piece.find('\n', pos);
      const std::string_view part = piece.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
      if (!overlong) {
        if (carry.size() + part.size() > kLongestRecordLine) {
          overlong = true;
          std::string().swap(carry);
        } else if (end == std::string_view::npos || !carry.empty()) {
          carry.append(part);
        }
      }
      if (end == std::string_view::npos) break;
      if (overlong)
        analyzer.AddOtherLine();
      else
        analyzer.AddLine(carry.empty() ? part : std::string_view(carry));
      carry.clear();
      overlong = false;
      pos = end + 1;
    }
  }
  const bool failed = std::ferror(f) != 0;
  const int code = errno;
  std::fclose(f);
  if (failed) return refuse(code ? code : EIO);
  const TraceFileInfo info = analyzer.Finish(overlong || !carry.empty());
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

int TraceReportMain(const std::vector<std::string>& args, std::string& out, std::string& err) {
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
    if (!ReportFile(file, options, out, err, live)) {
      status = 2;
      continue;
    }
    if (live && status == 0) status = 1;
  }
  return status;
}

}  // namespace winutil
