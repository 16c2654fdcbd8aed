#include "diagnostics/objectdbg.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <iterator>

#include "base/ownmodule.h"
#include "base/owners.h"
#include "diagnostics/debuglog.h"
#include "threadstore/threadstore.h"
#include "files/append.h"
#include "files/fileops.h"
#include "text/inttext.h"

namespace winutil {

namespace {

const char* const kKindNames[] = {"APPL", "MEMR", "VDYN", "PDYN", "OBJC", "HNDL",
                                  "GMEM", "HMEM", "LMEM", "VMEM", "CUST"};

SpinLockWord g_countersLock = 0;
// Both arrays are indexed by kind and changed under g_countersLock; entry 0 stays zero, as kind 0
// is not counted.
int32_t g_count[11];
int32_t g_size[11];

std::atomic<int> g_switch{-1};  // -1 not tested yet, else 0 or 1

std::string TracePath() {
  char buf[366];
  DWORD n = GetTempPathA(365, buf);
  // A result above 365 is the length needed, not a length written, so the buffer can't be used
  // then.
  if (n < 3 || n > 365) return "C:\\";
  std::string path(buf, n);
  if (path.back() != '\\') path += '\\';
  return path;
}

std::string OwnBase() {
  char buf[366];
  DWORD n = GetModuleFileNameA(OwnModule(), buf, 365);
  if (n > 365) n = 0;
  // A failed lookup leaves n at 0, and the empty name becomes "$".
  return TraceBaseName(std::string_view(buf, n));
}

std::string Dec(int32_t v, int width) { return IntToDecZeroPad(v, width); }

}  // namespace

std::string TraceBaseName(std::string_view name) {
  // The directory goes first, so a dot in it can't cut the name: "C:\a.b\my.app.exe" gives
  // "my.app".
  size_t sep = name.find_last_of("\\:");
  if (sep != std::string_view::npos) name.remove_prefix(sep + 1);
  size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  if (name.empty() || name.size() > 365) return "$";
  return std::string(name);
}

bool ObjectTracingEnabled() {
  int known = g_switch.load(std::memory_order_acquire);
  if (known >= 0) return known == 1;
  bool on = false;
  try {
    // A missing marker sets the last error, which the code creating a traced object must not
    // notice.
    LastErrorKeeper keep;
    std::string marker = TracePath() + OwnBase() + ".$s$";
    WIN32_FIND_DATAA data;
    UniqueFindHandle find(FindFirstFileA(marker.c_str(), &data));
    if (find) on = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  } catch (...) {
    on = false;
  }
  g_switch.store(on ? 1 : 0, std::memory_order_release);
  return on;
}

std::string TraceSummary() {
  // The counters are copied under the lock and the text is made after it, so the lock is held
  // only for the copy and a failed allocation cannot leave it taken.
  int32_t count[11], size[11];
  {
    SpinLockGuard lock(g_countersLock);
    std::copy(std::begin(g_count), std::end(g_count), count);
    std::copy(std::begin(g_size), std::end(g_size), size);
  }
  std::string text;
  bool leak = false;
  for (int k = 1; k <= 10; ++k) {
    text += IntToDec(count[k]) + "," + IntToDec(size[k]) + ";";
    leak = leak || count[k] != 0 || size[k] != 0;
  }
  if (leak) text += "MEMLEAK";
  return text;
}

std::string FormatTraceRecord(const TraceTime& t, uint8_t kind, bool isFree, std::string_view tag,
                              int32_t size, const void* address, std::string_view text) {
  std::string tag8(tag.substr(0, 8));
  tag8.resize(8, ' ');
  std::string line;
  line.reserve(79 + text.size());
  line += Dec(t.day, 2) + "." + Dec(t.month, 2) + "." + Dec(t.year, 4) + ",";
  line += Dec(t.hour, 2) + ":" + Dec(t.minute, 2) + ":" + Dec(t.second, 2) + "." + Dec(t.millisecond, 3);
  line += "(0000000000)\tSYS\t";
  // Kinds from 10 up share the last name, which keeps the index inside the table; kind 4 made
  // gives "OBJCINIT".
  line += kKindNames[kind > 9 ? 10 : kind];
  line += isFree ? "FREE" : "INIT";
  line += "\t" + tag8 + "\t" + Dec(size, 10) + "\t";
  line += IntToHex8(static_cast<int32_t>(reinterpret_cast<uintptr_t>(address))) + "h\t";
  line += text.substr(0, 255);
  return line;
}

void TraceRecord(uint8_t kind, bool isFree, std::string_view tag, int32_t size, const void* address,
                 std::string_view text) {
  try {
    if (kind != 0) {
      // Kinds above 10 are written as CUST but not counted: there is no counter for them.
      if (kind <= 10) {
        SpinLockGuard lock(g_countersLock);
        g_count[kind] += isFree ? -1 : 1;
        g_size[kind] += isFree ? -size : size;
      }
    } else if (isFree) {
      std::string summary = TraceSummary();
      if (!ObjectTracingEnabled() && summary.find("MEMLEAK") == std::string::npos) return;
    }
    LastErrorKeeper keep;
    SYSTEMTIME st;
    GetLocalTime(&st);
    std::string file = TracePath() + OwnBase() + Dec(st.wYear, 4) + Dec(st.wMonth, 2) + ".log";
    std::string body = (kind == 0) ? TraceSummary() : std::string(text);
    std::string line = FormatTraceRecord({st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond,
                                          st.wMilliseconds},
                                         kind, isFree, tag, size, address, body) +
                       "\r\n";
    // The debug log's append: records of every thread and process land whole, each once; one
    // that cannot be written now waits in the process's queue, and a loss is counted.
    AppendPiece(file, line.data(), static_cast<uint32_t>(line.size()));
  } catch (...) {
  }
}

TObjectDbg::TObjectDbg(const char* className, int32_t size) {
  if (ObjectTracingEnabled()) TraceRecord(tkObjc, false, kTraceTag, size, this, className);
}

// No destructor is called here: the language has already destroyed the finished bases when a
// constructor throws.
void TObjectDbg::ReleaseUnconstructed(void* p, const char* className, int32_t size) {
  if (ObjectTracingEnabled()) TraceRecord(tkObjc, true, kTraceTag, size, p, className);
  ::operator delete(p);
}

void TObjectDbg::operator delete(TObjectDbg* p, std::destroying_delete_t) {
  // The start of the whole object has to be found before the destructor runs, since the cast needs
  // the dynamic type.
  void* whole = dynamic_cast<void*>(p);
  if (ObjectTracingEnabled()) TraceRecord(tkObjc, true, kTraceTag, p->InstanceSize(), whole, p->ClassName());
  p->~TObjectDbg();
  ::operator delete(whole);
}

}  // namespace winutil
