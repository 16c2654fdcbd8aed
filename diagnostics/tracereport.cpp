#include "diagnostics/tracereport.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <system_error>

namespace winutil {

namespace {

// Field offsets of a record line.
constexpr size_t kTimeAt = 11, kElapsedAt = 23, kSysAt = 35, kKindAt = 40, kActionAt = 44, kTagAt = 49,
                 kSizeAt = 58, kAddressAt = 69, kTextAt = 79;
constexpr std::string_view kElapsed = "(0000000000)";
// Kinds 0 to 10 by the names the records carry.
constexpr const char* kKindNames[] = {"APPL", "MEMR", "VDYN", "PDYN", "OBJC", "HNDL",
                                      "GMEM", "HMEM", "LMEM", "VMEM", "CUST"};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The decimal number of the digits at [at, at + n); false when one is not a digit.
bool Digits(std::string_view s, size_t at, size_t n, int64_t& value) {
  value = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (!IsDigit(s[i])) return false;
    value = value * 10 + (s[i] - '0');
  }
  return true;
}

int KindIndex(std::string_view name) {
  for (int k = 0; k <= kTraceCountedKinds; ++k)
    if (name == kKindNames[k]) return k;
  return -1;
}

// Days from 01.01.0001 of a date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = y / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 306;
}

// The time stamp "dd.mm.yyyy,hh:nn:ss.zzz" at the start of the line, in milliseconds.
bool ParseTimeStamp(std::string_view s, int64_t& ms) {
  int64_t day, month, year, hour, minute, second, milli;
  if (s[2] != '.' || s[5] != '.' || s[10] != ',' || s[13] != ':' || s[16] != ':' || s[19] != '.') return false;
  if (!Digits(s, 0, 2, day) || !Digits(s, 3, 2, month) || !Digits(s, 6, 4, year) || !Digits(s, kTimeAt, 2, hour) ||
      !Digits(s, 14, 2, minute) || !Digits(s, 17, 2, second) || !Digits(s, 20, 3, milli))
    return false;
  if (month < 1 || month > 12 || day < 1 || day > 31 || year < 1 || hour > 23 || minute > 59 || second > 59)
    return false;
  ms = (((DaysFromCivil(year, month, day) * 24 + hour) * 60 + minute) * 60 + second) * 1000 + milli;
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

std::string ObjectName(const TraceLineInfo& r) { return r.kind + " " + Hex8(r.address) + " " + r.text; }

// Pairs the records of one run and keeps what is still alive by kind and address.
class RunBuilder {
 public:
  bool empty() const { return !started_; }

  void Add(const TraceLineInfo& r) {
    if (!started_) run_.firstLine = r.lineNumber;
    started_ = true;
    run_.lastLine = r.lineNumber;
    const std::string key = r.kind + Hex8(r.address);
    if (!r.isFree) {
      alive_[key].push_back(run_.objects.size());
      run_.objects.push_back({r, false, {}});
      return;
    }
    auto it = alive_.find(key);
    if (it == alive_.end() || it->second.empty()) {
      run_.warnings.push_back("line " + std::to_string(r.lineNumber) + ": FREE without INIT: " + ObjectName(r));
      return;
    }
    // The same address alive twice means two writers; the FREE names its class, so the
    // latest object of that class is taken, else the latest one.
    std::vector<size_t>& live = it->second;
    size_t pick = live.size() - 1;
    for (size_t i = live.size(); i-- > 0;)
      if (run_.objects[live[i]].init.text == r.text) {
        pick = i;
        break;
      }
    TraceObjectInfo& object = run_.objects[live[pick]];
    object.freed = true;
    object.free = r;
    live.erase(live.begin() + static_cast<std::ptrdiff_t>(pick));
  }

  TraceRunInfo Finish(const TraceLineInfo* summary) {
    if (summary) {
      if (!started_) run_.firstLine = summary->lineNumber;
      run_.lastLine = summary->lineNumber;
      run_.hasSummary = true;
      run_.summary = *summary;
      run_.summaryRead = ParseTraceSummary(summary->text, run_.summaryCounts);
      CompareWithSummary();
    }
    TraceRunInfo done = std::move(run_);
    *this = RunBuilder();
    return done;
  }

 private:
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

  bool started_ = false;
  TraceRunInfo run_;
  std::map<std::string, std::vector<size_t>> alive_;
};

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
  if (s.size() < kTextAt) return false;
  if (s.compare(kElapsedAt, kElapsed.size(), kElapsed) != 0 || s.compare(kSysAt, 5, "\tSYS\t") != 0 ||
      s[kTagAt - 1] != '\t' || s[kSizeAt - 1] != '\t' || s[kAddressAt - 1] != '\t' || s[kAddressAt + 8] != 'h' ||
      s[kTextAt - 1] != '\t')
    return false;
  const std::string_view action = s.substr(kActionAt, 4);
  if (action != "INIT" && action != "FREE") return false;
  if (KindIndex(s.substr(kKindAt, 4)) < 0) return false;
  const std::string_view tag = s.substr(kTagAt, 8);
  if (tag.find_first_of("\t\r\n") != std::string_view::npos) return false;
  const std::string_view text = s.substr(kTextAt);
  if (text.find_first_of("\r\n") != std::string_view::npos) return false;
  int64_t ms = 0, size = 0;
  uint32_t address = 0;
  if (!ParseTimeStamp(s, ms) || !Digits(s, kSizeAt, 10, size) || !ParseHex8(s, kAddressAt, address)) return false;
  r.time.assign(s.substr(0, kElapsedAt));
  r.timeMs = ms;
  r.kind.assign(s.substr(kKindAt, 4));
  r.isFree = action == "FREE";
  r.tag.assign(tag);
  r.size = size;
  r.address = address;
  r.text.assign(text);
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

TraceFileInfo AnalyzeTrace(std::string_view text) {
  TraceFileInfo info;
  RunBuilder run;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) {
      // A record is written in one piece, so a file that ends inside a line was cut while it
      // was written or copied: what is there cannot be trusted.
      info.incompleteLastLine = true;
      break;
    }
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++info.lines;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    TraceLineInfo r;
    if (!ParseTraceLine(line, r)) continue;
    ++info.records;
    r.lineNumber = info.lines;
    if (r.kind == kKindNames[0]) {
      // Only the unload writes APPLFREE; an APPLINIT belongs to no object.
      if (r.isFree) info.runs.push_back(run.Finish(&r));
      continue;
    }
    run.Add(r);
  }
  if (!run.empty()) info.runs.push_back(run.Finish(nullptr));
  return info;
}

size_t TraceLiveCount(const TraceRunInfo& run, std::string_view className) {
  size_t n = 0;
  for (const TraceObjectInfo& o : run.objects)
    if (!o.freed && ClassSelected(o, className)) ++n;
  return n;
}

std::string FormatTraceReport(std::string_view fileName, const TraceFileInfo& info, const TraceReportOptions& options,
                              bool& liveFound) {
  liveFound = false;
  std::string out;
  out.append(fileName)
      .append(": ")
      .append(std::to_string(info.records))
      .append(" records in ")
      .append(std::to_string(info.lines))
      .append(" lines, ")
      .append(std::to_string(info.runs.size()))
      .append(info.runs.size() == 1 ? " run\n" : " runs\n");
  if (info.incompleteLastLine)
    out += "warning: line " + std::to_string(info.lines + 1) + ": the file ends inside this line; it is not read\n";
  for (size_t i = 0; i < info.runs.size(); ++i) {
    const TraceRunInfo& run = info.runs[i];
    out += "run " + std::to_string(i + 1) + ", lines " + std::to_string(run.firstLine) + "-" +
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
  }
  return out;
}

int TraceReportMain(const std::vector<std::string>& args, std::string& out, std::string& err) {
  TraceReportOptions options;
  std::vector<std::string> files;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--all") {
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
    std::error_code ec;
    std::ifstream in;
    if (std::filesystem::is_regular_file(file, ec)) in.open(file, std::ios::binary);
    std::string text;
    if (in) text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in.is_open() || in.bad()) {
      err += "tracereport: cannot read " + file + "\n";
      status = 2;
      continue;
    }
    bool live = false;
    out += FormatTraceReport(file, AnalyzeTrace(text), options, live);
    if (live && status == 0) status = 1;
  }
  return status;
}

}  // namespace winutil
