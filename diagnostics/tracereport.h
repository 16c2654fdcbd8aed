// Reading the object trace file back: which traced objects were left alive.
//
// The trace file holds fixed-layout records (see objectdbg.h), possibly mixed with debug-log
// lines, which share the file and the time-stamp shape. Each unload writes one summary record
// (APPLFREE), so the records split into runs at the summaries; a run is one load of the module.
// Within a run an INIT is paired with the next FREE of the same kind and address: an address
// is free for reuse once its object is freed. Records carry no process identity, so two
// processes of one module writing the same file at once cannot be told apart; the warnings
// name what does not add up.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One record line, its fields as written.
struct TraceLineInfo {
  size_t lineNumber = 0;  // from 1
  std::string time;       // "dd.mm.yyyy,hh:nn:ss.zzz"
  int64_t timeMs = 0;     // the time stamp in milliseconds since 01.01.0001
  std::string kind;       // "APPL", "OBJC", ... "CUST"
  bool isFree = false;
  std::string tag;  // 8 characters
  int64_t size = 0;
  uint32_t address = 0;
  std::string text;  // the class name, or the summary for APPL
};

// An INIT and, once paired, its FREE.
struct TraceObjectInfo {
  TraceLineInfo init;
  bool freed = false;
  TraceLineInfo free;
};

inline constexpr int kTraceCountedKinds = 10;  // kinds 1 to 10 carry counters

struct TraceRunInfo {
  size_t firstLine = 0, lastLine = 0;
  bool hasSummary = false;
  TraceLineInfo summary;
  // The summary's pairs (live count, live bytes) of kinds 1 to 10, when it could be read.
  bool summaryRead = false;
  int64_t summaryCounts[kTraceCountedKinds][2] = {};
  std::vector<TraceObjectInfo> objects;  // every INIT of the run, in file order
  std::vector<std::string> warnings;
};

struct TraceFileInfo {
  size_t lines = 0;    // lines read
  size_t records = 0;  // of them, trace records
  bool incompleteLastLine = false;  // the file ends inside a line, which is not read
  std::vector<TraceRunInfo> runs;
};

// Reads one record line (without its line end); false for any other line.
bool ParseTraceLine(std::string_view line, TraceLineInfo& record);
// Reads a summary text into the pairs of kinds 1 to 10; false when it is not one.
bool ParseTraceSummary(std::string_view text, int64_t counts[kTraceCountedKinds][2]);
// Splits the file's text into runs and pairs the records of each.
TraceFileInfo AnalyzeTrace(std::string_view text);

// The objects of a run still alive at its end (at its summary, or at the end of the file).
size_t TraceLiveCount(const TraceRunInfo& run, std::string_view className = {});

struct TraceReportOptions {
  std::string className;  // empty: every class
  bool all = false;       // also the freed objects, with their lifetimes
};
// The report of one file, one line per item, LF line ends; liveFound tells whether a listed
// run has a live object.
std::string FormatTraceReport(std::string_view fileName, const TraceFileInfo& info,
                              const TraceReportOptions& options, bool& liveFound);

// The tool's work on its command line (arguments after the program name): the report of each
// file to out, problems to err. Returns the exit status: 0 no live object, 1 some run has one,
// 2 a file could not be read or the command line is wrong.
int TraceReportMain(const std::vector<std::string>& args, std::string& out, std::string& err);
