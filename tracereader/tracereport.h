/// \file
/// Reading the object trace file back: which traced objects were left alive.
///
/// The trace file holds fixed-layout records (see diagnostics/objectdbg.h), possibly mixed with debug-log
/// lines, which share the file and the time-stamp shape. Each unload writes one summary record
/// (APPLFREE), so the records split into runs at the summaries; a run is one load of the module.
/// Within a run an INIT is paired with the next FREE of the same kind and address: an address
/// is free for reuse once its object is freed. Records carry no process identity, so two
/// processes of one module writing the same file at once cannot be told apart: when more than
/// one object is alive at a kind and address, a FREE ends the latest of its class there, or the
/// latest one when none is of its class. The warnings name what does not add up.
#pragma once
#include "base/version.h"
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace winutil {

/// One record line, its fields as written.
struct TraceLineInfo {
  size_t lineNumber = 0;  ///< The line's number, from 1.
  std::string time;       ///< The time stamp as written: "dd.mm.yyyy,hh:nn:ss.zzz".
  int64_t timeMs = 0;     ///< The time stamp in milliseconds since 01.01.0001.
  std::string kind;       ///< The resource kind: "APPL", "OBJC", ... "CUST".
  bool isFree = false;    ///< A FREE record; else an INIT.
  std::string tag;        ///< The 8-character tag.
  int64_t size = 0;       ///< The instance size.
  uint32_t address = 0;   ///< The object's address.
  std::string text;       ///< The class name, or the summary for APPL.
};

/// An INIT and, once paired, its FREE.
struct TraceObjectInfo {
  TraceLineInfo init;  ///< The INIT record.
  bool freed = false;  ///< A FREE was paired with it.
  TraceLineInfo free;  ///< The paired FREE record.
};

inline constexpr int kTraceCountedKinds = 10;  ///< Kinds 1 to 10 carry counters.

/// One load of the module: its records from one summary to the next.
struct TraceRunInfo {
  ///@{
  /// The run's first and last line numbers.
  size_t firstLine = 0, lastLine = 0;
  ///@}
  bool hasSummary = false;                            ///< The run ends in a summary record.
  TraceLineInfo summary;                              ///< The summary record.
  // The summary's pairs (live count, live bytes) of kinds 1 to 10, when it could be read.
  bool summaryRead = false;                           ///< The summary's counts were read.
  int64_t summaryCounts[kTraceCountedKinds][2] = {};  ///< Live count and live bytes per kind.
  std::vector<TraceObjectInfo> objects;               ///< Every INIT of the run, in file order.
  std::vector<std::string> warnings;                  ///< What does not add up in the run.
};

/// A line too long to be a record, which is not read.
struct TraceLongLine {
  size_t lineNumber = 0;  ///< The line's number, from 1.
  uint64_t bytes = 0;     ///< Its length without its line end.
};

/// A whole trace file: its counts and its runs.
struct TraceFileInfo {
  size_t lines = 0;                         ///< Lines read.
  size_t records = 0;                       ///< Of them, trace records.
  bool incompleteLastLine = false;          ///< The file ends inside a line, which is not read.
  std::vector<TraceLongLine> longLines;     ///< The lines too long to be records, in file order.
  std::vector<TraceRunInfo> runs;           ///< The runs, in file order.
};

/// Reads one record line (without its line end); false for any other line.
bool ParseTraceLine(std::string_view line, TraceLineInfo& record);
/// Reads a summary text into the pairs of kinds 1 to 10; false when it is not one.
bool ParseTraceSummary(std::string_view text, int64_t counts[kTraceCountedKinds][2]);
/// Reads a trace line by line and hands on each run once it has ended, so that what is kept is
/// the current run's live objects (and, when asked, its freed ones), a few dozen bytes each:
/// memory follows the live objects, not the size of the file.
class TraceAnalyzer {
 public:
  /// `keepFreed`: runs keep their freed objects too; `onRun` gets each run when it ends.
  TraceAnalyzer(bool keepFreed, std::function<void(TraceRunInfo&&)> onRun);
  ~TraceAnalyzer();
  TraceAnalyzer(const TraceAnalyzer&) = delete;
  TraceAnalyzer& operator=(const TraceAnalyzer&) = delete;
  /// One whole line, without its LF; a CR before it is dropped.
  void AddLine(std::string_view line);
  /// One whole line of `bytes` bytes (without its line end), too long to be a record: counted,
  /// not read, and named among the file's long lines.
  void AddLongLine(uint64_t bytes);
  /// The end of the input given by lines; `endsInsideALine`: a last line without its LF came,
  /// which is not read. Hands on the last run; the counts come back with no runs in them.
  TraceFileInfo Finish(bool endsInsideALine);
  /// The next bytes of the file, as they come: a line may go on from one piece into the next.
  void AddText(std::string_view piece);
  /// The end of the input given by pieces: a line the last piece left open is not read.
  TraceFileInfo Finish();

  class Scanner;  ///< The reader of lines and records (internal).

 private:
  std::function<void(TraceRunInfo&&)> onRun_;
  std::unique_ptr<Scanner> scanner_;
};

/// Splits the file's text into runs and pairs the records of each (freed objects kept).
TraceFileInfo AnalyzeTrace(std::string_view text);

/// The objects of a run still alive at its end (at its summary, or at the end of the file).
size_t TraceLiveCount(const TraceRunInfo& run, std::string_view className = {});

/// What a trace report lists.
struct TraceReportOptions {
  std::string className;  ///< The class to report; empty: every class.
  bool all = false;       ///< Also the freed objects, with their lifetimes.
};
/// The report of one file, one line per item, LF line ends; liveFound tells whether a listed
/// run has a live object.
std::string FormatTraceReport(std::string_view fileName, const TraceFileInfo& info,
                              const TraceReportOptions& options, bool& liveFound);
/// The report's first lines: the file's counts of lines, records and runs, then a warning for
/// each line too long to be a record and for a last line the file ends inside.
std::string FormatTraceHeader(std::string_view fileName, const TraceFileInfo& info, size_t runs);
/// The report of the run numbered `number` (from 1); liveFound is set when it has a live object
/// of the class asked for.
std::string FormatTraceRun(size_t number, const TraceRunInfo& run, const TraceReportOptions& options,
                           bool& liveFound);

/// How the tool reads its files; the report is the same whatever these are.
struct TraceReadOptions {
  size_t pieceBytes = 1 << 20;  ///< The bytes read at once.
  /// The parts of one file read at the same time, each by a thread of its own; 0: as many as
  /// pay off for the file's size (a single one for `--all`, whose list of every object is
  /// long and is better written as the file is read).
  unsigned readers = 0;
  /// The report's bytes kept back while the file's counts, which head the report, are not
  /// known yet (shared by the parts). A report that grows beyond is written as it is made: the
  /// rest of the file is counted first, then read again from the run that did not fit.
  size_t heldBytes = 4 << 20;
};

/// Takes the report's text as it is made, a piece at a time.
using TraceReportSink = std::function<void(std::string_view)>;

/// The tool's work on its command line (arguments after the program name): the report of each
/// file to out as it is made, problems to err. Returns the exit status: 0 no live object, 1 some
/// run has one, 2 a file could not be read, holds no trace record at all, ran out of memory, or
/// the command line is wrong. `-h` and `--help` put the usage on out and return 0. Files are
/// read as a stream, and a finished run's objects are not kept.
int TraceReportMain(const std::vector<std::string>& args, const TraceReportSink& out, std::string& err,
                    const TraceReadOptions& read = {});
/// The same with the whole report in one string.
int TraceReportMain(const std::vector<std::string>& args, std::string& out, std::string& err,
                    const TraceReadOptions& read = {});

}  // namespace winutil
