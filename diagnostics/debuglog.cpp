#include "diagnostics/debuglog.h"

#include <algorithm>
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

// The class test's summary of an enabled list. A name without blanks can only be one of the
// list's words, and a name with blanks only a span of several of them, which is never shorter
// than two of the shortest words and a blank. A name of up to eight characters is fully known
// from its length, its first four and its last four characters (overlapping, or repeated for a
// shorter name), read without a branch on the length; the words of up to eight characters are
// kept by that print in a table chosen by a hash of it. A name is answered with one table read
// and one comparison of prints, with no branch on what it holds, however long the list is: the
// program's class tests come in an order of their own, which no branch predictor learns. The
// rest goes to the search of the list: longer names, names with a blank that may be a span of
// several words, and names whose entry is shared by two words (the hash's multiplier is chosen
// so that the list's words share none when it can). The summary is made again by the first
// class test after any assignment of the list (the list's change flag); a new record starts
// with the flag raised, so the thread's first test also sets the classes up.
constexpr uint8_t kSearchList = 255;  // an entry that sends the name to the search of the list
constexpr size_t kFilterWords = 254;  // the words an entry can name: 1..254 (0 names none)
constexpr unsigned kFilterBits = 11;  // a table of 2048 entries
constexpr size_t kPrintedLength = 8;  // the longest name a print tells exactly

struct NamePrint {
  uint32_t head = 0, tail = 0, length = 0;  // length 0: no name has this print
};

struct ClassFilter {
  size_t severalFrom = ~size_t{0};  // the shortest a span of several words can be
  uint32_t multiplier = 0x9E3779B1u;
  uint8_t entries[size_t{1} << kFilterBits] = {};
  NamePrint words[kFilterWords + 1];  // by entry; words[0] matches no name
};

// The print of a name of 1 to 8 characters: the first four and the last four, each position
// clamped into the name, so that nothing outside it is read. The positions come from a table
// by the length, which keeps the compiler from branching on it.
struct PrintPositions {
  uint8_t at[kPrintedLength + 1][8];
};
constexpr PrintPositions kPrintPositions = [] {
  PrintPositions t{};
  for (size_t n = 1; n <= kPrintedLength; ++n)
    for (size_t i = 0; i < 4; ++i) {
      t.at[n][i] = static_cast<uint8_t>(std::min(i, n - 1));
      t.at[n][4 + i] = static_cast<uint8_t>(n + i >= 4 ? n + i - 4 : 0);
    }
  return t;
}();

inline NamePrint PrintOf(const char* p, size_t n) {
  const uint8_t* at = kPrintPositions.at[n];
  const auto c = [p, at](size_t i) { return uint32_t{static_cast<unsigned char>(p[at[i]])}; };
  NamePrint r;
  r.head = c(0) | c(1) << 8 | c(2) << 16 | c(3) << 24;
  r.tail = c(4) | c(5) << 8 | c(6) << 16 | c(7) << 24;
  r.length = static_cast<uint32_t>(n);
  return r;
}

inline uint32_t FilterEntry(uint32_t multiplier, const NamePrint& print) {
  const uint32_t key = (print.head * 0x85EBCA77u) ^ print.tail ^ print.length;
  return (key * multiplier) >> (32 - kFilterBits);
}

// A blank among the four characters of a print's half.
constexpr uint32_t HasBlank(uint32_t v) {
  const uint32_t x = v ^ 0x20202020u;
  return (x - 0x01010101u) & ~x & 0x80808080u;
}

// The odd multipliers the table's hash may use: the first under which no two different words
// of the list share an entry is taken.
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
  f.severalFrom = ~size_t{0};
  const bool all = list.size() == 1 && list[0] == '*';
  std::fill(std::begin(f.entries), std::end(f.entries), all ? kSearchList : 0);
  if (all) return;  // every name goes to the search, which answers true
  // The distinct words of up to eight characters, and the shortest word (an empty one included).
  size_t words = 0, shortest = ~size_t{0}, spans = 0;
  bool tooMany = false;
  for (size_t begin = 0;;) {
    size_t end = list.find(' ', begin);
    if (end == std::string::npos) end = list.size();
    ++spans;
    shortest = std::min(shortest, end - begin);
    const size_t n = end - begin;
    if (n >= 1 && n <= kPrintedLength) {
      const NamePrint print = PrintOf(list.data() + begin, n);
      bool known = false;
      for (size_t i = 1; i <= words && !known; ++i)
        known = f.words[i].head == print.head && f.words[i].tail == print.tail && f.words[i].length == print.length;
      if (!known && words == kFilterWords) tooMany = true;
      if (!known && !tooMany) f.words[++words] = print;
    }
    if (end == list.size()) break;
    begin = end + 1;
  }
  if (spans >= 2) f.severalFrom = 2 * shortest + 1;
  if (tooMany) {
    std::fill(std::begin(f.entries), std::end(f.entries), kSearchList);
    return;
  }
  // The first multiplier that gives every word an entry of its own; with none, the last one,
  // where the words that share an entry are searched.
  for (const uint32_t multiplier : kFilterMultipliers) {
    f.multiplier = multiplier;
    std::fill(std::begin(f.entries), std::end(f.entries), 0);
    bool shared = false;
    for (size_t i = 1; i <= words; ++i) {
      uint8_t& entry = f.entries[FilterEntry(multiplier, f.words[i])];
      shared |= entry != 0;
      entry = entry == 0 ? static_cast<uint8_t>(i) : kSearchList;
    }
    if (!shared) break;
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
// thread's first test or the first since the list was assigned, and the search for a name
// whose entry is set (or the empty name).
__attribute__((noipa)) bool SearchEnabledClasses(std::string_view name) {
  const TDebugState* info = GetDebugState();
  return info && (info->EnabledClasses.str() == "*" || InBlankList(info->EnabledClasses, name));
}

// The test once the summary is current.
inline bool ClassEnabledByFilter(const TDebugState& info, std::string_view name) {
  const ClassFilter& filter = info.classFilter;
  const size_t n = name.size();
  // Empty or longer than a print tells (n - 1 wraps for the empty name), with one comparison.
  if (n - 1 >= kPrintedLength) [[unlikely]]
    return SearchEnabledClasses(name);
  const NamePrint print = PrintOf(name.data(), n);
  const uint8_t entry = filter.entries[FilterEntry(filter.multiplier, print)];
  const NamePrint& word = filter.words[entry == kSearchList ? 0 : entry];
  const bool listed = ((word.head ^ print.head) | (word.tail ^ print.tail) | (word.length ^ print.length)) == 0;
  // A name whose entry two words share, or with a blank that may make it a span of several words.
  const bool search = (entry == kSearchList) | ((HasBlank(print.head) | HasBlank(print.tail)) != 0 && n >= filter.severalFrom);
  if (search) [[unlikely]]
    return SearchEnabledClasses(name);
  return listed;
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
