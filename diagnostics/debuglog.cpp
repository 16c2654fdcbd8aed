#include "diagnostics/debuglog.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <typeinfo>
#include <vector>

#include "diagnostics/debugmsg.h"
#include "diagnostics/exceptions.h"
#include "base/owners.h"
#include "diagnostics/params.h"
#include "threadstore/threadstore.h"
#include "files/append.h"
#include "files/fileops.h"
#include "files/paths.h"
#include "text/datetime.h"
#include "text/inttext.h"
#include "text/quoting.h"
#include "text/strings.h"

namespace winutil {

namespace {

// The class test's summary of an enabled list. The list enables a name when the name stands in
// it between blanks or its ends: one of its words, or a span of several with their blanks. The
// names of up to eight characters that the list enables are few (each starts a word and ends
// before a blank or the end, at most eight characters on), so the summary holds them all, each
// by a print that tells a name of up to eight characters exactly (PrintOf), in a table chosen by
// a fixed hash of the print. A name is answered with one table read and one comparison of
// prints, however long the list is; the hash takes no setting of its own, so the table's place
// is known as soon as the name is read. The few names that share an entry with another are kept
// in a short list beside the table, which a name whose entry is shared reads in turn. Longer
// names go to the search of the list, and so does every name when the summary cannot serve: the
// list "*", or more names than it holds. The summary is made again by the first class test after
// any assignment of the list; the list's mark (see DebugClassEnabled) tells the test whether it
// is current, and a new record starts with the list's flag raised, so the thread's first test
// also sets the classes up.
constexpr size_t kFilterWords = 255;   // the names the table holds
constexpr size_t kSharedWords = 32;    // the names the short list holds
constexpr unsigned kFilterBits = 12;   // a table of 4096 entries
constexpr size_t kPrintedLength = 8;   // the longest name a print tells exactly

struct NamePrint {
  uint32_t head = 0;   // names of 4 to 8: the first four characters; of 1 to 3: the first, middle and last
  uint32_t tail = 0;   // names of 4 to 8: the last four characters
  uint32_t length = 0;
  bool operator==(const NamePrint&) const = default;
};

// An entry of the table: the byte offset of its name's print in names; 0 for none (names[0]
// matches no name: its length is 0); kSharedEntry when two or more names share it.
constexpr uint16_t kSharedEntry = 0xFFFF;

struct ClassFilter {
  uint16_t entries[size_t{1} << kFilterBits] = {};
  NamePrint names[kFilterWords + 1];
  size_t sharedCount = 0;
  NamePrint shared[kSharedWords];  // the names of shared entries
};

// The print of a name of 1 to 8 characters, which tells it exactly: for 4 to 8, its first and
// last four characters and its length; for 1 to 3, its first, middle and last characters and
// its length.
inline NamePrint LongPrint(const char* p, size_t n) {
  NamePrint r;
  std::memcpy(&r.head, p, 4);
  std::memcpy(&r.tail, p + n - 4, 4);
  r.length = static_cast<uint32_t>(n);
  return r;
}

inline NamePrint ShortPrint(const char* p, size_t n) {
  const auto byte = [p](size_t i) { return uint32_t{static_cast<unsigned char>(p[i])}; };
  NamePrint r;
  r.head = byte(0) | byte(n >> 1) << 8 | byte(n - 1) << 16;
  r.length = static_cast<uint32_t>(n);
  return r;
}

inline NamePrint PrintOf(const char* p, size_t n) { return n >= 4 ? LongPrint(p, n) : ShortPrint(p, n); }

// The table's entry for a print: its two words mixed and multiplied by the golden-ratio
// constant, whose top bits are taken. Names that differ only in length share an entry.
inline uint32_t FilterEntry(const NamePrint& print) {
  return (((print.head * 0x85EBCA77u) ^ print.tail) * 0x9E3779B1u) >> (32 - kFilterBits);
}

inline const NamePrint& PrintAt(const ClassFilter& f, uint16_t entry) {
  return *reinterpret_cast<const NamePrint*>(reinterpret_cast<const char*>(f.names) + entry);
}

struct TDebugState : TDebugInfo {
  bool classesSetUp = false;
  bool hasPrevious = false;
  uint32_t previousTick = 0;
  ClassFilter classFilter;
};

TDebugState* GetDebugState() { return ThreadSingleton<TDebugState>::Get(); }

SpinLockWord g_consoleLock = 0;

// " name " inside " list ", without building either string: only the starts of the list's
// words are tried, and a candidate whose end is not a blank or the list's end is passed over
// before any text is compared.
bool InBlankList(std::string_view list, std::string_view name) {
  const size_t n = name.size();
  const size_t size = list.size();
  for (size_t p = 0; p + n <= size;) {
    if (p + n == size || list[p + n] == ' ') {
      size_t i = 0;
      while (i < n && list[p + i] == name[i]) ++i;
      if (i == n) return true;
    }
    while (p < size && list[p] != ' ') ++p;  // on to the next word
    ++p;
  }
  return false;
}

// Made when the list has been assigned since the summary was made.
void MakeClassFilter(ClassFilter& f, ChangeFlaggedText& enabled) {
  const std::string& list = enabled;
  enabled.MarkSeen();  // with no mark: every test takes the way round until the table is made
  f.sharedCount = 0;
  std::fill(std::begin(f.entries), std::end(f.entries), 0);
  if (list.size() == 1 && list[0] == '*') return;  // every name goes to the search, which answers true
  // The distinct names of 1 to 8 characters the list enables: from each word's start to each
  // blank or the end within eight characters.
  size_t count = 0;
  const size_t size = list.size();
  for (size_t begin = 0; begin <= size;) {
    for (size_t end = begin + 1; end <= size && end - begin <= kPrintedLength; ++end) {
      if (end != size && list[end] != ' ') continue;
      const NamePrint print = PrintOf(list.data() + begin, end - begin);
      if (std::find(f.names + 1, f.names + count + 1, print) != f.names + count + 1) continue;
      if (count == kFilterWords) return;  // more than the table holds: searched
      f.names[++count] = print;
    }
    const size_t blank = list.find(' ', begin);
    if (blank == std::string::npos) break;
    begin = blank + 1;
  }
  // Each name in its entry; the names of an entry that two share move to the short list.
  for (size_t i = 1; i <= count; ++i) {
    uint16_t& entry = f.entries[FilterEntry(f.names[i])];
    if (entry == 0) {
      entry = static_cast<uint16_t>(i * sizeof(NamePrint));
      continue;
    }
    const size_t moved = entry == kSharedEntry ? 1 : 2;
    if (f.sharedCount + moved > kSharedWords) return;  // more than the short list holds: searched
    if (moved == 2) f.shared[f.sharedCount++] = PrintAt(f, entry);
    f.shared[f.sharedCount++] = f.names[i];
    entry = kSharedEntry;
  }
  enabled.MarkSeen(kPrintedLength);  // the list's mark: the longest name the table answers
}

// A console for the copy: none is made when the process already writes somewhere. A thread
// that finds the word taken goes without console output for this entry.
bool PrepareConsole() {
  if (InterlockedExchange(&g_consoleLock, 1) != 0) return false;
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if ((out == nullptr || out == INVALID_HANDLE_VALUE) && GetConsoleWindow() == nullptr) AllocConsole();
  InterlockedExchange(&g_consoleLock, 0);
  return true;
}

void WriteConsoleCopy(const std::string& text) {
  if (!PrepareConsole()) return;
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
  std::string line = StrToOem(text) + "\r\n";
  DWORD written = 0;
  WriteFile(out, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

std::string RenderArg(const TArg& a) {
  try {
    return ArgToText(a);
  } catch (const std::exception& e) {
    return "(ERROR:" + ExceptionClassName(e) + ")";
  } catch (...) {
    return "(ERROR:unknown)";
  }
}

std::atomic<DebugTickSource> g_tickSource{nullptr};  // null: GetTickCount

std::string FileLine(const SYSTEMTIME& time, const std::string& line, uint8_t style) {
  std::string elapsed;
  if (!(style & dsNoElapsed)) {
    const DebugTickSource source = g_tickSource.load(std::memory_order_relaxed);
    const uint32_t now = source ? source() : GetTickCount();
    uint32_t ms = 0;
    if (TDebugState* st = GetDebugState()) {
      if (st->hasPrevious) ms = TickDiff(now, st->previousTick);
      st->hasPrevious = true;
      st->previousTick = now;
    }
    elapsed = "(" + UIntToDec(static_cast<int32_t>(ms)) + ")";
    elapsed.insert(1, std::string(elapsed.size() < 12 ? 12 - elapsed.size() : 0, '0'));
  }
  std::string r;
  if (!(style & dsNoStamp)) {
    r = FormatSystemTime(*reinterpret_cast<const SystemTimeRecord*>(&time), "dd.mm.yyyy,hh:nn:ss.zzz");
    r += elapsed;
    if (!line.empty()) r += "\t" + line;
  } else if (!elapsed.empty() && !line.empty()) {
    r = elapsed + "\t" + line;
  } else {
    r = elapsed.empty() ? line : elapsed;
  }
  return r + "\r\n";
}

}  // namespace

TDebugInfo* GetDebugInfo() { return GetDebugState(); }

DebugTickSource SetDebugTickSource(DebugTickSource source) {
  return g_tickSource.exchange(source);
}

namespace {
std::atomic<uint32_t> g_lostEntries{0};
}  // namespace

uint32_t LostDebugEntries() { return g_lostEntries.load(std::memory_order_relaxed) + LostAppendPieces(); }

void CountLostDebugEntry() { g_lostEntries.fetch_add(1, std::memory_order_relaxed); }

void DeclareDebugClass(std::string_view name) {
  TDebugInfo* info = GetDebugInfo();
  if (!info || InBlankList(info->DeclaredClasses, name)) return;
  info->DeclaredClasses = JoinNonEmpty(info->DeclaredClasses, " ", name);
}

namespace {

// The thread's first class test: declares the library's own classes and reads the enabled ones
// from the command line.
void SetUpClasses(TDebugState& info) {
  LastErrorKeeper keep;
  info.classesSetUp = true;
  for (const char* c : {"ERR", "ERROR", "WAPI", "INFO", "PRM", "LANG"}) DeclareDebugClass(c);
  std::string value;
  try {
    if (GetParamValue("DebuggingClasses", 0, 0, value)) info.EnabledClasses = value;
  } catch (...) {
  }
}

// The class test's rare paths are kept out of line and take the test's own argument the
// way it came (noipa keeps the compiler from passing it differently), so that the test itself
// makes only tail calls that need no moves: the thread's first test or the first since the
// list was assigned, the search for a name the summary does not answer, and a name whose
// entry is shared.
__attribute__((noipa)) bool SearchEnabledClasses(std::string_view name) {
  const TDebugState* info = GetDebugState();
  return info && (info->EnabledClasses.str() == "*" || InBlankList(info->EnabledClasses, name));
}

__attribute__((noipa)) bool SharedClassEnabled(std::string_view name) {
  const TDebugState* info = GetDebugState();
  if (!info) return false;
  const ClassFilter& filter = info->classFilter;
  return std::find(filter.shared, filter.shared + filter.sharedCount, PrintOf(name.data(), name.size())) !=
         filter.shared + filter.sharedCount;
}

// The test of a name by its print.
inline bool ClassEnabledByPrint(const ClassFilter& filter, std::string_view name, const NamePrint& print) {
  const uint16_t entry = filter.entries[FilterEntry(print)];
  if (entry == kSharedEntry) [[unlikely]]
    return SharedClassEnabled(name);
  const NamePrint& listed = PrintAt(filter, entry);
  return ((listed.head ^ print.head) | (listed.tail ^ print.tail) | (listed.length ^ print.length)) == 0;
}

// The test of a name of 1 to 8 characters once the summary is current and serves. The short
// and the long names take a way each to the end, so that neither jumps back into the other's.
inline bool ClassEnabledByFilter(const ClassFilter& filter, std::string_view name) {
  const char* p = name.data();
  const size_t n = name.size();
  if (n >= 4) return ClassEnabledByPrint(filter, name, LongPrint(p, n));
  return ClassEnabledByPrint(filter, name, ShortPrint(p, n));
}

__attribute__((noipa)) bool ClassEnabledAfterRefresh(std::string_view name) {
  TDebugState* info = GetDebugState();
  if (!info) return false;
  if (info->EnabledClasses.Changed()) {
    if (!info->classesSetUp) SetUpClasses(*info);
    MakeClassFilter(info->classFilter, info->EnabledClasses);
  }
  // Empty, longer than a print tells (n - 1 wraps for the empty name), or not served.
  if (name.size() - 1 >= info->EnabledClasses.Mark()) return SearchEnabledClasses(name);
  return ClassEnabledByFilter(info->classFilter, name);
}

}  // namespace

// The list's mark is the longest name the summary serves, and 0 from the list's assignment
// until the summary is made again, so one comparison sends a name to the rare paths.
bool DebugClassEnabled(std::string_view name) {
  const TDebugState* info = ThreadSingleton<TDebugState>::Peek();
  if (!info || name.size() - 1 >= info->EnabledClasses.Mark()) [[unlikely]]
    return ClassEnabledAfterRefresh(name);
  return ClassEnabledByFilter(info->classFilter, name);
}

namespace {

// The default name in a directory (with its backslash) for a module base name.
std::string DefaultDebugFileName(std::string name, const std::string& dir, std::string_view extension,
                                 uint8_t nameFlags, const SYSTEMTIME& time, std::string_view entryClass) {
  if (nameFlags & dnAddClass) name += entryClass;
  if (!(nameFlags & dnNoYear)) name += IntToDecZeroPad(ClampInt(time.wYear, 0, 9999), 4);
  if (!(nameFlags & dnNoMonth)) name += IntToDecZeroPad(ClampInt(time.wMonth, 1, 12), 2);
  if (nameFlags & dnAddDay) name += IntToDecZeroPad(ClampInt(time.wDay, 1, 31), 2);
  if (name.empty()) name = "DEBUG";
  return dir + ReplaceExt(name, extension);
}

// The file names of one entry (log file and wait marker) share the module's base name and the
// temporary directory, which GetTmpDir validates on the disk: both are found once per entry,
// when the first default name is needed.
class TEntryFiles {
 public:
  explicit TEntryFiles(const TDebugEntry& entry) : entry_(entry) {}
  std::string Name(std::string_view configured, std::string_view extension, uint8_t nameFlags) {
    if (!configured.empty()) return std::string(configured);
    if (!known_) {
      base_ = GetOwnBaseName();
      dir_ = IncludeBackslash(GetTmpDir());
      known_ = true;
    }
    return DefaultDebugFileName(base_, dir_, extension, nameFlags, entry_.time, entry_.entryClass);
  }

 private:
  const TDebugEntry& entry_;
  bool known_ = false;
  std::string base_, dir_;
};

}  // namespace

std::string DebugFileName(std::string_view configured, std::string_view extension, uint8_t nameFlags,
                          const SYSTEMTIME& time, std::string_view entryClass) {
  if (!configured.empty()) return std::string(configured);
  return DefaultDebugFileName(GetOwnBaseName(), IncludeBackslash(GetTmpDir()), extension, nameFlags, time,
                              entryClass);
}

void DebugLog(std::initializer_list<TArg> args, std::string& text) {
  text.clear();
  TDebugInfo* info = GetDebugInfo();
  if (!info) return;
  TDebugEntry entry;
  {
    LastErrorKeeper keep;
    try {
      GetLocalTime(&entry.time);
      std::string line;
      const bool raw = info->StyleFlags & dsRawJoin;
      bool first = true;
      for (const TArg& a : args) {
        std::string r = RenderArg(a);
        if (first) entry.entryClass = r;
        if (!raw) {
          if (!first) {
            entry.text += ' ';
            line += '\t';
          }
          r = QuoteForLog(r);
          if (r.empty()) r = "\"\"";
        }
        entry.text += r;
        line += r;
        first = false;
      }
      if (!info->Disabled) {
        const uint8_t out = info->OutputFlags;
        if (out & doBeep) {
          try {
            MessageBeep(static_cast<UINT>(-1));
          } catch (...) {
          }
        }
        if (!(out & doNoConsole)) {
          try {
            WriteConsoleCopy(entry.text);
          } catch (...) {
          }
        }
        TEntryFiles files(entry);
        if (!(out & doNoFile)) {
          try {
            const std::string fileLine = FileLine(entry.time, line, info->StyleFlags);
            AppendPiece(files.Name(info->LogFileName, ".log", info->NameFlags), fileLine.data(),
                        static_cast<uint32_t>(fileLine.size()));
          } catch (...) {
            CountLostDebugEntry();
          }
        }
        bool shown = false;
        if (!(info->OutputFlags & doNoWaitMarker) && !(info->StyleFlags & dsMessagesStopped)) {
          try {
            if (IsFile(files.Name(info->WaitFileName, ".$w$", dnNoYear | dnNoMonth))) {
              shown = true;
              DebugMessage(true, entry);
            }
          } catch (...) {
          }
        }
        if ((info->OutputFlags & doMessageEach) && !shown && !(info->StyleFlags & dsMessagesStopped)) {
          try {
            DebugMessage(false, entry);
          } catch (...) {
          }
        }
      }
    } catch (...) {
    }
    text = entry.text;
  }
  if (entry.abortRequested) throw ABORTED_BY_USER();
}

void DebugLog(std::initializer_list<TArg> args) {
  std::string text;
  DebugLog(args, text);
}

}  // namespace winutil
