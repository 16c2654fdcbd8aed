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
// a hash of the print. A name is answered with one table read and one comparison of prints,
// with no branch on what it holds, however long the list is: the program's class tests come in
// an order of their own, which no branch predictor learns. Longer names go to the search of the
// list, and so does every name when the summary cannot serve: the list "*", more names than
// the table's entries can tell apart, or two names that share an entry under every multiplier
// tried. The summary is made again by the first class test after any assignment of the list
// (the list's change flag); a new record starts with the flag raised, so the thread's first
// test also sets the classes up.
constexpr size_t kFilterWords = 255;  // the names an entry can tell: 1..255 (0 tells none)
constexpr unsigned kFilterBits = 11;  // a table of 2048 entries
constexpr size_t kPrintedLength = 8;  // the longest name a print tells exactly

struct NamePrint {
  uint32_t head = 0, tail = 0;  // the first four and the last four characters (names of 4 to 8)
  uint32_t small = 0;           // the first, middle and last characters, and the length above them
};

struct ClassFilter {
  size_t served = 0;  // the longest name the table answers (0: every name is searched)
  uint32_t multiplier = 0x9E3779B1u;
  uint8_t entries[size_t{1} << kFilterBits] = {};
  NamePrint names[kFilterWords + 1];  // by entry; names[0] matches no name (its length is 0)
};

// Four zero bytes, read in place of a name too short for four-character reads.
alignas(4) constexpr unsigned char kNoCharacters[4] = {};

// The print of a name of 1 to 8 characters: for 4 to 8, its first and last four characters;
// for 1 to 3, its first, middle and last; with the length. The four-character reads of a
// shorter name are pointed at four zero bytes instead, by a mask rather than a branch, so that
// nothing outside the name is read.
inline NamePrint PrintOf(const char* p, size_t n) {
  const auto byte = [p](size_t i) { return uint32_t{static_cast<unsigned char>(p[i])}; };
  const uintptr_t wide = uintptr_t{0} - static_cast<uintptr_t>(n >= 4);
  const auto pick = [wide](uintptr_t text) {
    const uintptr_t none = reinterpret_cast<uintptr_t>(kNoCharacters);
    return reinterpret_cast<const void*>(none ^ ((text ^ none) & wide));
  };
  const uintptr_t start = reinterpret_cast<uintptr_t>(p);
  NamePrint r;
  std::memcpy(&r.head, pick(start), 4);
  std::memcpy(&r.tail, pick(start + n - 4), 4);
  r.small = byte(0) | byte(n >> 1) << 8 | byte(n - 1) << 16 | static_cast<uint32_t>(n) << 24;
  return r;
}

inline uint32_t FilterEntry(uint32_t multiplier, const NamePrint& print) {
  const uint32_t key = (print.head * 0x85EBCA77u) ^ (print.tail * 0xC2B2AE3Du) ^ print.small;
  return (key * multiplier) >> (32 - kFilterBits);
}

// The odd multipliers the table's hash may use: the first under which no two different names
// share an entry is taken.
constexpr uint32_t kFilterMultipliers[] = {
    0x9E3779B1u, 0x85EBCA77u, 0xC2B2AE3Du, 0x27D4EB2Fu, 0x165667B1u, 0xD3A2646Du, 0xFD7046C5u, 0xB55A4F09u,
    0x7FEB352Du, 0x846CA68Bu, 0x68E31DA5u, 0x2C1B3C6Du, 0x297A2D39u, 0xA136AA11u, 0x5BD1E995u, 0xCC9E2D51u,
    0x1B873593u, 0xE6546B65u, 0x4CF5AD43u, 0x3C6EF373u, 0xA54FF53Bu, 0x510E527Fu, 0x9B05688Du, 0x1F83D9ABu,
    0x5BE0CD19u, 0x6A09E667u, 0xBB67AE85u, 0x3C6EF375u, 0x428A2F99u, 0x71374491u, 0xB5C0FBCFu, 0xE9B5DBA5u};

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
  enabled.MarkSeen();
  f.served = 0;
  if (list.size() == 1 && list[0] == '*') return;  // every name goes to the search, which answers true
  // The distinct names of 1 to 8 characters the list enables: from each word's start to each
  // blank or the end within eight characters.
  size_t count = 0;
  const size_t size = list.size();
  for (size_t begin = 0; begin <= size;) {
    for (size_t end = begin + 1; end <= size && end - begin <= kPrintedLength; ++end) {
      if (end != size && list[end] != ' ') continue;
      const NamePrint print = PrintOf(list.data() + begin, end - begin);
      bool known = false;
      for (size_t i = 1; i <= count && !known; ++i)
        known = f.names[i].head == print.head && f.names[i].tail == print.tail && f.names[i].small == print.small;
      if (known) continue;
      if (count == kFilterWords) return;  // too many to tell apart: searched
      f.names[++count] = print;
    }
    const size_t blank = list.find(' ', begin);
    if (blank == std::string::npos) break;
    begin = blank + 1;
  }
  // The first multiplier that gives every name an entry of its own; with none, the search.
  for (const uint32_t multiplier : kFilterMultipliers) {
    std::fill(std::begin(f.entries), std::end(f.entries), 0);
    bool shared = false;
    for (size_t i = 1; i <= count && !shared; ++i) {
      uint8_t& entry = f.entries[FilterEntry(multiplier, f.names[i])];
      shared = entry != 0;
      entry = static_cast<uint8_t>(i);
    }
    if (!shared) {
      f.multiplier = multiplier;
      f.served = kPrintedLength;
      return;
    }
  }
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

std::string FileLine(const SYSTEMTIME& time, const std::string& line, uint8_t style) {
  std::string elapsed;
  if (!(style & dsNoElapsed)) {
    const uint32_t now = GetTickCount();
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

namespace {
std::atomic<uint32_t> g_lostEntries{0};
}  // namespace

uint32_t LostDebugEntries() { return g_lostEntries.load(std::memory_order_relaxed); }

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
// makes only tail calls that need no moves and keeps nothing in saved registers: the
// thread's first test or the first since the list was assigned, and the search for a name the
// summary does not answer.
__attribute__((noipa)) bool SearchEnabledClasses(std::string_view name) {
  const TDebugState* info = GetDebugState();
  return info && (info->EnabledClasses.str() == "*" || InBlankList(info->EnabledClasses, name));
}

// The test once the summary is current.
inline bool ClassEnabledByFilter(const TDebugState& info, std::string_view name) {
  const ClassFilter& filter = info.classFilter;
  const size_t n = name.size();
  // Empty, longer than a print tells (n - 1 wraps for the empty name), or not served.
  if (n - 1 >= filter.served) [[unlikely]]
    return SearchEnabledClasses(name);
  const NamePrint print = PrintOf(name.data(), n);
  const NamePrint& listed = filter.names[filter.entries[FilterEntry(filter.multiplier, print)]];
  return ((listed.head ^ print.head) | (listed.tail ^ print.tail) | (listed.small ^ print.small)) == 0;
}

__attribute__((noipa)) bool ClassEnabledAfterRefresh(std::string_view name) {
  TDebugState* info = GetDebugState();
  if (!info) return false;
  if (info->EnabledClasses.Changed()) {
    if (!info->classesSetUp) SetUpClasses(*info);
    MakeClassFilter(info->classFilter, info->EnabledClasses);
  }
  return ClassEnabledByFilter(*info, name);
}

}  // namespace

bool DebugClassEnabled(std::string_view name) {
  const TDebugState* info = ThreadSingleton<TDebugState>::Peek();
  if (!info || info->EnabledClasses.Changed()) [[unlikely]]
    return ClassEnabledAfterRefresh(name);
  return ClassEnabledByFilter(*info, name);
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
            AppendText(files.Name(info->LogFileName, ".log", info->NameFlags),
                       FileLine(entry.time, line, info->StyleFlags));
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
