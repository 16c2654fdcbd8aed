// Reading trace files for the report: a large file in parts at once, each on a thread of its
// own, the report of each part held back until the file's counts that head it are known; and the
// tool's command line.
#include "tracereader/tracereport.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "tracereader/traceformat.h"
#include "tracereader/tracescanner.h"

namespace winutil {

using namespace tracereader;

namespace {

constexpr const char* kUsage = "usage: tracereport [--class NAME] [--all] FILE...\n";

// Files at least this large are read in parts at once, each part at least half of this.
constexpr uint64_t kPartsFrom = 16 << 20;
// More parts than this gain little: the file's bytes come no faster.
constexpr unsigned kMostParts = 4;

bool SeekTo(std::FILE* f, uint64_t offset) {
#ifdef _WIN32
  return fseeko64(f, static_cast<_off64_t>(offset), SEEK_SET) == 0;
#else
  return fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using OwnedFile = std::unique_ptr<std::FILE, FileCloser>;

// The file opened for reading in large pieces, which need no buffer of the C runtime's between;
// none, with the reason in errno, when it cannot be opened.
OwnedFile OpenUnbuffered(const std::string& file) {
  errno = 0;
  OwnedFile f(std::fopen(file.c_str(), "rb"));
  if (f) std::setvbuf(f.get(), nullptr, _IONBF, 0);
  return f;
}

// What stopped the reading of a stretch of a file.
struct ReadTrouble {
  int error = 0;             // a read failed: errno
  bool outOfMemory = false;  // the heap had no more
  size_t line = 0;           // the line being read then, within the stretch (0: none yet)
  size_t alive = 0;          // and the objects alive in its run
  bool any() const { return error != 0 || outOfMemory; }
};

// Feeds f from where it stands to the scanner, at most `bytes` bytes, and ends the input. The
// heap running out is caught here, where the scanner can still say how far it came: its memory
// is given back as it goes out of scope.
TraceFileInfo Read(std::FILE* f, TraceAnalyzer::Scanner& scanner, uint64_t bytes, size_t pieceBytes,
                   ReadTrouble& trouble) {
  try {
    std::vector<char> buffer(std::max<size_t>(pieceBytes, 1));
    size_t got;
    while (!scanner.stopped() && bytes > 0 &&
           (got = std::fread(buffer.data(), 1, static_cast<size_t>(std::min<uint64_t>(buffer.size(), bytes)), f)) > 0) {
      bytes -= got;
      scanner.AddText(std::string_view(buffer.data(), got));
    }
    if (std::ferror(f)) {
      trouble.error = errno ? errno : EIO;
      return {};
    }
    return scanner.Finish(!scanner.stopped() && scanner.insideALine());
  } catch (const std::bad_alloc&) {
    trouble.outOfMemory = true;
    trouble.line = scanner.lines();
    trouble.alive = scanner.alive();
    return {};
  }
}

// One part of a file, [from, to) of its bytes, and what was read from it: its counts, and the
// report of its runs held back until the counts before it are known.
struct FilePart {
  uint64_t from = 0, to = UINT64_MAX;
  bool last = true;
  ReportOut held;
  bool live = false;            // a held run has a live object
  TraceFileInfo counts;         // lines, records, long lines (numbered within the part)
  size_t runs = 0;
  bool cutShort = false;        // a run did not fit in `held`: from its start on, only counted
  TraceAnalyzer::Scanner::Mark resume;  // where that run starts
  uint64_t end = 0;             // the offset the reading stopped at
  ReadTrouble trouble;
};

// Reads a part of the file from f, its runs' report into its held text. `firstCut` is the
// number of the first part whose runs did not all fit: a later part need not report its runs,
// which are read again with that part's.
void ReadPart(std::FILE* f, FilePart& part, unsigned index, const TraceReportOptions& options,
              const TraceReadOptions& read, std::atomic<unsigned>& firstCut) {
  TraceAnalyzer::Scanner scanner(options.all, [&](const PairingRun& run, size_t number) {
    if (firstCut.load(std::memory_order_relaxed) < index) return false;
    const ReportOut::Mark mark = part.held.mark();
    if (AppendPairedRun(part.held, number, run, options, part.live)) return true;
    part.held.Rollback(mark);
    for (unsigned seen = firstCut.load(); index < seen && !firstCut.compare_exchange_weak(seen, index);) {
    }
    return false;
  });
  if (part.from > 0) {
    // From the byte before, so that a line that starts at `from` is seen to start there.
    if (!SeekTo(f, part.from - 1)) {
      part.trouble.error = errno ? errno : EIO;
      return;
    }
    scanner.StartInsideALine(part.from - 1, part.to);
  }
  if (!part.last) scanner.StopAfterSummaryFrom(part.to);
  part.counts = Read(f, scanner, UINT64_MAX, read.pieceBytes, part.trouble);
  part.runs = scanner.runs();
  part.cutShort = scanner.cutShort();
  part.resume = scanner.resume();
  part.end = scanner.offset();
}

// How many parts of a file are read at once.
unsigned PartsOf(const std::string& file, const TraceReportOptions& options, const TraceReadOptions& read) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return 1;
  const uint64_t size = std::filesystem::file_size(file, ec);
  if (ec || size == 0) return 1;
  uint64_t parts = read.readers;
  if (parts == 0) {
    if (options.all || size < kPartsFrom) return 1;
    parts = std::min<uint64_t>({kMostParts, std::max(1u, std::thread::hardware_concurrency()), size / (kPartsFrom / 2)});
  }
  // Every part but the first starts at a byte of its own.
  return static_cast<unsigned>(std::min(parts, size));
}

// What the heap running out stopped: the line being read (none when it stopped the reading from
// starting), counted after `linesBefore` lines, and the objects alive in its run.
std::string OutOfMemoryAt(const ReadTrouble& trouble, size_t linesBefore) {
  if (trouble.line == 0) return "out of memory";
  return "out of memory at line " + std::to_string(linesBefore + trouble.line) + ", with " +
         std::to_string(trouble.alive) + " objects alive in its run";
}

// The report of one file read as a stream, to out; false (with the reason in err) when it cannot
// be read or holds no record. The report's first line counts the whole file, so the runs'
// report is held back until the file has been read; when it outgrows what may be held, the
// rest of the file is only counted, and then read again from the run that did not fit, its
// report written as it is made.
bool ReportFile(const std::string& file, const TraceReportOptions& options, const TraceReadOptions& read,
                ReportOut& out, std::string& err, bool& live) {
  const auto refuse = [&](const std::string& why) {
    err += "tracereport: cannot read " + file + ": " + why + "\n";
    return false;
  };
  const auto refuseCode = [&](int code) { return refuse(std::generic_category().message(code)); };
  std::error_code ec;
  if (std::filesystem::is_directory(file, ec)) return refuseCode(EISDIR);
  const unsigned count = PartsOf(file, options, read);
  std::vector<OwnedFile> files(count);
  files[0] = OpenUnbuffered(file);
  if (!files[0]) return refuseCode(errno ? errno : EIO);
  std::vector<FilePart> parts(count);
  for (FilePart& part : parts) part.held = ReportOut::Held(read.heldBytes / count);
  std::atomic<unsigned> firstCut{count};
  const auto readPart = [&](unsigned i) {
    try {
      ReadPart(files[i].get(), parts[i], i, options, read, firstCut);
    } catch (const std::bad_alloc&) {
      parts[i].trouble.outOfMemory = true;
    }
  };
  if (count == 1) {
    readPart(0);
  } else {
    const uint64_t size = std::filesystem::file_size(file, ec);
    for (unsigned i = 0; i < count; ++i) {
      parts[i].from = size * i / count;
      parts[i].to = i + 1 < count ? size * (i + 1) / count : UINT64_MAX;
      parts[i].last = i + 1 == count;
    }
    std::vector<std::thread> threads;
    for (unsigned i = 1; i < count; ++i) {
      files[i] = OpenUnbuffered(file);
      if (!files[i]) {
        parts[i].trouble.error = errno ? errno : EIO;
        continue;
      }
      try {
        threads.emplace_back(readPart, i);
      } catch (const std::system_error&) {
        readPart(i);  // no thread to be had: read it here
      }
    }
    readPart(0);
    for (std::thread& t : threads) t.join();
  }
  // The file's counts, from those of its parts.
  TraceFileInfo info;
  size_t runs = 0;
  for (const FilePart& part : parts) {
    if (part.trouble.outOfMemory) return refuse(OutOfMemoryAt(part.trouble, info.lines));
    if (part.trouble.error) return refuseCode(part.trouble.error);
    for (const TraceLongLine& l : part.counts.longLines) info.longLines.push_back({info.lines + l.lineNumber, l.bytes});
    info.lines += part.counts.lines;
    info.records += part.counts.records;
    info.incompleteLastLine = info.incompleteLastLine || part.counts.incompleteLastLine;
    runs += part.runs;
  }
  if (info.records == 0) {
    err += "tracereport: " + file + ": no trace records in " + std::to_string(info.lines) +
           (info.lines == 1 ? " line\n" : " lines\n");
    return false;
  }
  out.Append(FormatTraceHeader(file, info, runs));
  info.longLines.clear();
  size_t lines = 0, runsBefore = 0;
  const FilePart* cut = nullptr;
  for (FilePart& part : parts) {
    out.AppendHeld(part.held, lines, runsBefore);
    part.held.Release();
    live = live || part.live;
    if (part.cutShort) {
      cut = &part;
      break;
    }
    lines += part.counts.lines;
    runsBefore += part.runs;
  }
  if (!cut) return true;

  // The run that did not fit and the rest of the file, read again as far as the first reading
  // went (a file still being written has grown since), the report written as it is made.
  const size_t linesBefore = lines + cut->resume.lines, recordsBefore = cut->resume.records,
               runsBeforeCut = runsBefore + cut->resume.runs;
  size_t recordsInParts = 0;
  for (const FilePart* p = parts.data(); p != cut; ++p) recordsInParts += p->counts.records;
  const uint64_t from = cut->resume.offset, until = parts.back().end;
  parts.clear();
  if (!SeekTo(files[0].get(), from)) return refuseCode(errno ? errno : EIO);
  out.SetBases(linesBefore, runsBeforeCut);
  TraceAnalyzer::Scanner scanner(options.all, [&](const PairingRun& run, size_t number) {
    AppendPairedRun(out, number, run, options, live);
    return true;
  });
  scanner.StartAt(from);
  ReadTrouble trouble;
  const TraceFileInfo again = Read(files[0].get(), scanner, until - from, read.pieceBytes, trouble);
  out.SetBases(0, 0);
  const auto stop = [&](const std::string& why) {
    err += "tracereport: " + file + ": " + why + "; the report of it above is not complete\n";
    return false;
  };
  if (trouble.outOfMemory) return stop(OutOfMemoryAt(trouble, linesBefore));
  if (trouble.error) return stop("cannot read it again: " + std::generic_category().message(trouble.error));
  if (linesBefore + again.lines != info.lines || recordsInParts + recordsBefore + again.records != info.records ||
      runsBeforeCut + scanner.runs() != runs)
    return stop("it changed while it was read");
  return true;
}

}  // namespace

int TraceReportMain(const std::vector<std::string>& args, const TraceReportSink& sink, std::string& err,
                    const TraceReadOptions& read) {
  ReportOut out(&sink);
  TraceReportOptions options;
  std::vector<std::string> files;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-h" || a == "--help") {
      out.Append(kUsage);
      out.Flush();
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
    bool live = false, read_ = false;
    try {
      read_ = ReportFile(file, options, read, out, err, live);
      out.Flush();
    } catch (const std::bad_alloc&) {
      read_ = false;
      err += "tracereport: cannot read " + file + ": out of memory\n";
    }
    if (!read_) {
      status = 2;
      continue;
    }
    if (live && status == 0) status = 1;
  }
  return status;
}

int TraceReportMain(const std::vector<std::string>& args, std::string& out, std::string& err,
                    const TraceReadOptions& read) {
  return TraceReportMain(args, [&out](std::string_view piece) { out.append(piece); }, err, read);
}

}  // namespace winutil
