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

// The class test's summary of an enabled list: a name can be enabled only when it is one of
// the list's blank-separated spans (one word or several consecutive ones), so every span of
// the list marks one entry of a table, chosen by its length and its first and last
// characters, and a name whose entry is clear is disabled without reading the list (a byte per
// entry, as a byte is read with one instruction where a bit takes three). The summary is made
// again by the first class test after any assignment of the list (the list's change flag);
// a new record starts with the flag raised, so the thread's first test also sets the classes up.
struct ClassFilter {
  size_t longest = 0;        // the list's length: no longer name can be one of its spans
  bool all = false;          // the list is "*"; every entry is set and every name is longest
  uint8_t spans[1024] = {};
};

// The thread's own logging state beside its settings: whether "DebuggingClasses" has been
// read, the tick of the previous file entry and the summary of the enabled classes. It lives
// in the same per-thread instance as the settings, so the class test costs one per-thread
// lookup; replacing the settings from a debug message leaves it alone (the summary sees the
// list's assignment).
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

inline uint32_t FilterEntry(size_t length, unsigned char first, unsigned char last) {
  const uint32_t key = static_cast<uint32_t>(length) | (uint32_t{first} << 12) | (uint32_t{last} << 20);
  return (key * 0x9E3779B1u) >> 22;
}

// Made when the list has been assigned since the summary was made: every span between two
// blank boundaries (the list's ends or blanks) sets its entry. A list of very many words, or
// "*", sets all entries, and every name is then searched (or, for "*", enabled).
void MakeClassFilter(ClassFilter& f, ChangeFlaggedText& enabled) {
  const std::string& list = enabled;
  enabled.MarkSeen();
  f.all = list.size() == 1 && list[0] == '*';
  f.longest = f.all ? ~size_t{0} : list.size();
  std::vector<size_t> starts{0};
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i] == ' ') starts.push_back(i + 1);
  const bool every = f.all || starts.size() > 40;
  std::fill(std::begin(f.spans), std::end(f.spans), every ? 1 : 0);
  if (every) return;
  for (size_t a = 0; a < starts.size(); ++a)
    for (size_t b = a; b < starts.size(); ++b) {
      const size_t begin = starts[a], end = b + 1 < starts.size() ? starts[b + 1] - 1 : list.size();
      if (end <= begin) continue;  // an empty span; the empty name is always searched
      f.spans[FilterEntry(end - begin, static_cast<unsigned char>(list[begin]),
                          static_cast<unsigned char>(list[end - 1]))] = 1;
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
// thread's first test or the first since the list was assigned, and the search for a name
// whose entry is set (or the empty name).
__attribute__((noipa)) bool SearchEnabledClasses(std::string_view name) {
  const TDebugState* info = GetDebugState();
  return info && (info->classFilter.all || InBlankList(info->EnabledClasses, name));
}

// The test once the summary is current.
inline bool ClassEnabledByFilter(const TDebugState& info, std::string_view name) {
  const ClassFilter& filter = info.classFilter;
  const size_t n = name.size();
  // Longer than any span of the list, or empty (n - 1 wraps), with one comparison.
  if (n - 1 >= filter.longest) return n == 0 && SearchEnabledClasses(name);
  if (!filter.spans[FilterEntry(n, static_cast<unsigned char>(name[0]), static_cast<unsigned char>(name[n - 1]))])
    return false;
  return SearchEnabledClasses(name);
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
