#include "diagnostics/debuglog.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstring>
#include <type_traits>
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
// names of up to 32 characters that the list enables are few (each starts a word and ends
// before a blank or the end, at most 32 characters on), so the summary holds them all, each by
// a print that tells a name of up to 32 characters exactly (PrintOf), in a table chosen by a
// fixed hash of the name's length and first and last four characters. A name is answered with
// one table read and one comparison with the print there, however long the list is; the hash
// takes no setting of its own, so the table's place is known as soon as the name is read.
// The few names whose entry another shares are chained behind its first print, the words
// before the spans, so a name walks the chain only when it differs from the first. A list
// whose names of up to 32 characters are more than the table holds is summarised for the names
// of up to 16, or 8, characters; longer names go to the search of the list, and so does every
// name when the summary cannot serve: the list "*", or more names of up to 8 characters than
// it holds. The summary is made again by the first class test after any assignment of the
// list; the list's mark (see DebugClassEnabled) tells the test whether it is current and how
// long a name it answers, and a new record starts with the list's flag raised, so the
// thread's first test also sets the classes up.
constexpr size_t kFilterWords = 511;   // the names the table holds
constexpr unsigned kFilterBits = 12;   // a table of 4096 entries
// The longest names the summary tries to hold, longest first.
constexpr uint8_t kServedLengths[] = {32, 16, 8};

// A name's print: for 1 to 3 characters its first, second and last in words[0] (ShortHead); for
// longer ones its first and last EndBytes(n) characters (which overlap unless the name is of
// the longest length of its kind), 4 for 4 to 8 characters, 8 for 9 to 16 and 16 for 17 to 32;
// the words past them are 0. With the length it tells the name exactly.
struct NamePrint {
  uint32_t words[8] = {};
  uint16_t length = 0;
  uint16_t next = 0;  // the byte offset of the next print of the same entry; 0 ends the chain
};

inline bool SamePrint(const NamePrint& a, const NamePrint& b) {
  return a.length == b.length && std::memcmp(a.words, b.words, sizeof a.words) == 0;
}

constexpr size_t EndBytes(size_t n) { return n <= 8 ? 4 : n <= 16 ? 8 : 16; }

// An entry of the table: the byte offset of its first name's print in names; 0 for none
// (names[0] matches no name: its length is 0). The names of an entry that two or more share
// are chained by their prints' next offsets, words before spans.
struct ClassFilter {
  uint16_t entries[size_t{1} << kFilterBits] = {};
  NamePrint names[kFilterWords + 1];
};

inline uint32_t WordAt(const char* p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

// A name of 1 to 3 characters in a word: its first, second and last characters from the low
// byte up, the one character of a name of 1 in all three.
inline uint32_t ShortHead(const char* p, size_t n) {
  const auto byte = [p](size_t i) { return uint32_t{static_cast<unsigned char>(p[i])}; };
  return byte(0) | byte(n > 1 ? 1 : 0) << 8 | byte(n - 1) << 16;
}

// The print of a name of 1 to 32 characters.
NamePrint PrintOf(const char* p, size_t n) {
  NamePrint r;
  r.length = static_cast<uint16_t>(n);
  if (n < 4) {
    r.words[0] = ShortHead(p, n);
  } else {
    const size_t k = EndBytes(n);
    std::memcpy(r.words, p, k);
    std::memcpy(reinterpret_cast<char*>(r.words) + k, p + n - k, k);
  }
  return r;
}

// The table's entry for a name: its first four characters (for 1 to 3, its short print) with
// its length added, and its last four (none for 1 to 3) turned by half a word, mixed and
// multiplied by the golden-ratio constant, whose top bits are taken. With the length in it, a
// span that starts and ends as one of its words does (INFO ... SYSINFO) seldom shares the
// word's entry.
inline uint32_t FilterEntry(uint32_t head, uint32_t tail, size_t n) {
  return (((head + static_cast<uint32_t>(n)) ^ std::rotl(tail, 16)) * 0x9E3779B1u) >> (32 - kFilterBits);
}

inline uint32_t FilterEntryOf(const char* p, size_t n) {
  return n < 4 ? FilterEntry(ShortHead(p, n), 0, n) : FilterEntry(WordAt(p), WordAt(p + n - 4), n);
}

inline const NamePrint& PrintAt(const ClassFilter& f, uint16_t entry) {
  return *reinterpret_cast<const NamePrint*>(reinterpret_cast<const char*>(f.names) + entry);
}

struct TDebugState;
void ForgetClassTestRecord(const TDebugState* record);

struct TDebugState : TDebugInfo {
  TDebugState() = default;
  TDebugState(const TDebugState&) = delete;
  ~TDebugState() { ForgetClassTestRecord(this); }
  bool classesSetUp = false;
  bool hasPrevious = false;
  uint32_t previousTick = 0;
  // An entry's buffers, kept from one entry to the next, so that an entry makes no copies on
  // the heap once they have grown: the values as the file has them, the file's line, a file's
  // name and the temporary directory it is in; and the module's base name, found once.
  std::string entryValues, entryLine, entryFile, entryDir, ownBaseName;
  ClassFilter classFilter;
};

TDebugState* GetDebugState() { return ThreadSingleton<TDebugState>::Get(); }

// The class test's own TLS slot (index + 1), where each thread keeps its record for the test
// on 32-bit x86 (see DebugClassEnabled): read from there it takes one load where the
// library's slot takes three, the thread's block, the record's place in it and the record.
// The record is the one ThreadSingleton<TDebugState> keeps; the slot is only a way to it.
// The first class test of a thread leaves the record there, the record takes itself out when
// it is released, and the library's clean-up frees the slot (first, as the slot is made after
// the first record, so no thread finds a released record there).
LazyGlobal g_classTestSlot;
constexpr bool kClassTestSlot =
#if defined(__i386__)
    true;
#else
    false;
#endif
// Where the assembly test reads the slot: its byte offset in the thread's environment block,
// whose 64 first TLS values start at 0xE10; 0, and the portable test, when the slot is past
// them or the processor lacks the SSE2 the test compares long names with.
std::atomic<uint32_t> g_classTestTebOffset{0};
constexpr uint32_t kTebTlsSlots = 0xE10;

void CleanupClassTestSlot() {
  // From here on every test goes the way round; TlsFree empties the slot in every thread.
  g_classTestTebOffset.store(0);
  const uintptr_t slot = g_classTestSlot.value.exchange(0);
  if (slot != 0) TlsFree(static_cast<DWORD>(slot - 1));
  FinalizeLazyGlobal(g_classTestSlot, nullptr);
}

void NoteClassTestRecord(TDebugState* record) {
  if (!kClassTestSlot) return;
  const uintptr_t slot = LazyGlobalValue(g_classTestSlot, &CleanupClassTestSlot, ProcessLockProvider(), [] {
    const DWORD index = TlsAlloc();
    if (index == TLS_OUT_OF_INDEXES) return uintptr_t{0};
    if (index < TLS_MINIMUM_AVAILABLE && IsProcessorFeaturePresent(PF_XMMI64_INSTRUCTIONS_AVAILABLE))
      g_classTestTebOffset.store(kTebTlsSlots + 4 * index);
    return uintptr_t{index} + 1;
  });
  if (slot == 0 || ThreadTlsValue(static_cast<DWORD>(slot - 1)) == record) return;
  LastErrorKeeper keep;
  TlsSetValue(static_cast<DWORD>(slot - 1), record);
}

void ForgetClassTestRecord(const TDebugState* record) {
  const uintptr_t slot = g_classTestSlot.value.load(std::memory_order_acquire);
  if (slot == 0 || ThreadTlsValue(static_cast<DWORD>(slot - 1)) != record) return;
  LastErrorKeeper keep;
  TlsSetValue(static_cast<DWORD>(slot - 1), nullptr);
}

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

// Adds a name to the table unless it is there already, at the end of its entry's chain; false
// when the table is full.
bool AddToClassFilter(ClassFilter& f, size_t& count, const char* p, size_t n) {
  const NamePrint print = PrintOf(p, n);
  uint16_t* link = &f.entries[FilterEntryOf(p, n)];
  for (; *link != 0; link = &f.names[*link / sizeof(NamePrint)].next)
    if (SamePrint(PrintAt(f, *link), print)) return true;
  if (count == kFilterWords) return false;
  f.names[++count] = print;
  *link = static_cast<uint16_t>(count * sizeof(NamePrint));
  return true;
}

// The names of up to `longest` characters the list enables, in the table; false when they are
// more than it holds. From each word's start to each blank or the end within `longest`
// characters: the words first, so that a word is the first print of its entry whatever span
// shares it (the test of a name compares the first print at once).
bool FillClassFilter(ClassFilter& f, std::string_view list, size_t longest) {
  std::fill(std::begin(f.entries), std::end(f.entries), 0);
  size_t count = 0;
  const size_t size = list.size();
  for (const bool words : {true, false}) {
    for (size_t begin = 0; begin <= size;) {
      const size_t blank = std::min(list.find(' ', begin), size);  // the word's end
      for (size_t end = words ? blank : blank + 1; end <= size && end - begin <= longest; ++end) {
        if (end == begin || (end != size && list[end] != ' ')) continue;
        if (!AddToClassFilter(f, count, list.data() + begin, end - begin)) return false;
        if (words) break;
      }
      if (blank == size) break;
      begin = blank + 1;
    }
  }
  return true;
}

// Made when the list has been assigned since the summary was made.
void MakeClassFilter(ClassFilter& f, ChangeFlaggedText& enabled) {
  const std::string& list = enabled;
  enabled.MarkSeen();  // with no mark: every test takes the way round until the table is made
  if (list.size() == 1 && list[0] == '*') return;  // every name goes to the search, which answers true
  for (const uint8_t longest : kServedLengths) {
    if (FillClassFilter(f, list, longest)) {
      enabled.MarkSeen(longest);  // the list's mark: the longest name the table answers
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

std::atomic<DebugTickSource> g_tickSource{nullptr};  // null: GetTickCount

// The file's line into r (which keeps its room from one entry to the next): the time stamp,
// the elapsed milliseconds in parentheses, ten digits, and the values, as the style says.
void FileLine(std::string& r, const SYSTEMTIME& time, std::string_view line, uint8_t style) {
  r.clear();
  char elapsed[12];
  size_t elapsedSize = 0;
  if (!(style & dsNoElapsed)) {
    const DebugTickSource source = g_tickSource.load(std::memory_order_relaxed);
    const uint32_t now = source ? source() : GetTickCount();
    uint32_t ms = 0;
    if (TDebugState* st = GetDebugState()) {
      if (st->hasPrevious) ms = TickDiff(now, st->previousTick);
      st->hasPrevious = true;
      st->previousTick = now;
    }
    elapsed[0] = '(';
    for (int i = 10; i >= 1; --i, ms /= 10) elapsed[i] = static_cast<char>('0' + ms % 10);
    elapsed[11] = ')';
    elapsedSize = sizeof elapsed;
  }
  if (!(style & dsNoStamp)) {
    AppendSystemTime(r, *reinterpret_cast<const SystemTimeRecord*>(&time), "dd.mm.yyyy,hh:nn:ss.zzz");
    r.append(elapsed, elapsedSize);
    if (!line.empty()) (r += '\t') += line;
  } else if (elapsedSize && !line.empty()) {
    (r.append(elapsed, elapsedSize) += '\t') += line;
  } else if (elapsedSize) {
    r.append(elapsed, elapsedSize);
  } else {
    r += line;
  }
  r += "\r\n";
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

__attribute__((noipa)) bool ChainedClassEnabled(std::string_view name) {
  const TDebugState* info = GetDebugState();
  if (!info) return false;
  const ClassFilter& filter = info->classFilter;
  const NamePrint print = PrintOf(name.data(), name.size());
  for (uint16_t at = filter.entries[FilterEntryOf(name.data(), name.size())]; at != 0;
       at = PrintAt(filter, at).next)
    if (SamePrint(PrintAt(filter, at), print)) return true;
  return false;
}

// The answer from the comparison with the first print of the name's entry; a name that differs
// from it walks the chain when others share the entry.
inline bool AnswerOf(const NamePrint& listed, uint32_t diff, std::string_view name) {
  if (diff != 0 && listed.next != 0) [[unlikely]]
    return ChainedClassEnabled(name);
  return diff == 0;
}

// The test of a name of 4 to 32 characters by its first and last K characters (K = EndBytes of
// its length): the words of both ends are compared with the print in the name's entry, all of
// them and the length in one comparison.
template <size_t K>
inline bool ClassEnabledByEnds(const ClassFilter& filter, std::string_view name) {
  const char* p = name.data();
  const size_t n = name.size();
  const uint32_t head = WordAt(p), tail = WordAt(p + n - 4);
  const uint16_t entry = filter.entries[FilterEntry(head, tail, n)];
  const NamePrint& listed = PrintAt(filter, entry);
  constexpr size_t kWords = K / 4;  // the words of each end
  uint32_t diff = (listed.words[0] ^ head) | (listed.words[2 * kWords - 1] ^ tail) | (listed.length ^ n);
  for (size_t i = 1; i < kWords; ++i) diff |= listed.words[i] ^ WordAt(p + 4 * i);
  for (size_t i = 0; i + 1 < kWords; ++i) diff |= listed.words[kWords + i] ^ WordAt(p + n - K + 4 * i);
  return AnswerOf(listed, diff, name);
}

inline bool ClassEnabledShort(const ClassFilter& filter, std::string_view name) {
  const uint32_t head = ShortHead(name.data(), name.size());
  const uint16_t entry = filter.entries[FilterEntry(head, 0, name.size())];
  const NamePrint& listed = PrintAt(filter, entry);
  return AnswerOf(listed, (listed.words[0] ^ head) | (listed.length ^ name.size()), name);
}

// The test of a name of 1 to 32 characters once the summary is current and serves it. Each
// kind of length takes a way of its own to the end, so that none jumps back into another's.
inline bool ClassEnabledByFilter(const ClassFilter& filter, std::string_view name) {
  const size_t n = name.size();
  if (n - 4 <= 4) return ClassEnabledByEnds<4>(filter, name);
  if (n < 4) return ClassEnabledShort(filter, name);
  if (n <= 16) return ClassEnabledByEnds<8>(filter, name);
  return ClassEnabledByEnds<16>(filter, name);
}

__attribute__((noipa)) bool ClassEnabledAfterRefresh(std::string_view name) {
  TDebugState* info = GetDebugState();
  if (!info) return false;
  NoteClassTestRecord(info);
  if (info->EnabledClasses.Changed()) {
    if (!info->classesSetUp) SetUpClasses(*info);
    MakeClassFilter(info->classFilter, info->EnabledClasses);
  }
  // Empty, longer than the summary answers (n - 1 wraps for the empty name), or not served.
  if (name.size() - 1 >= info->EnabledClasses.Mark()) return SearchEnabledClasses(name);
  return ClassEnabledByFilter(info->classFilter, name);
}

// The list's mark is the longest name the summary serves, and 0 from the list's assignment
// until the summary is made again, so one comparison sends a name to the rare paths.
bool ClassTestPortable(std::string_view name) {
  const TDebugState* info = ThreadSingleton<TDebugState>::Peek();
  if (!info || name.size() - 1 >= info->EnabledClasses.Mark()) [[unlikely]]
    return ClassEnabledAfterRefresh(name);
  return ClassEnabledByFilter(info->classFilter, name);
}
}  // namespace

#if defined(__i386__)
// On 32-bit x86 the class test is written out in assembly. Compiled, it kept the name, the
// record and the print in saved registers, and saving and restoring them cost as much as the
// test itself (a program tests a class before every entry it might write); this one works in
// the three registers a call may change, reads the name and its length from the caller's
// arguments again where it needs them, finds the record in the class test's own slot (one
// load where the library's block takes three), and compares the ends of a name of 9 to 32
// characters in SSE2 registers (a processor without SSE2 takes the portable test: the slot's
// offset stays 0). Its branches part the lengths as programs' names fall: 4 to 8 characters
// first, then 1 to 3, and 9 to 32 apart (one jump through a table by the length timed
// slower on programs' names: its target was guessed wrong more often).
// Every way round, the rare paths included, goes to the portable functions above with the
// caller's arguments untouched; the offsets it reads come from the types themselves.
namespace {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"  // TDebugState is no standard-layout type, but GCC lays it out plainly
constexpr size_t kMarkOffset = offsetof(TDebugState, EnabledClasses) + ChangeFlaggedText::MarkOffset();
constexpr size_t kEntriesOffset = offsetof(TDebugState, classFilter) + offsetof(ClassFilter, entries);
constexpr size_t kNamesOffset = offsetof(TDebugState, classFilter) + offsetof(ClassFilter, names);
#pragma GCC diagnostic pop
static_assert(offsetof(NamePrint, words) == 0 && sizeof(ClassFilter::entries[0]) == 2);
static_assert(std::is_standard_layout_v<ChangeFlaggedText>);
static_assert(kFilterBits == 12, "the assembly below takes the table's size as it is");
static_assert(sizeof(NamePrint::length) == 2 && sizeof(NamePrint::next) == 2);

// DebugClassEnabled, placed in a section of its own from a function that is never called.
// Arguments (a string_view by value): the name's length at 4(%esp), its characters at 8(%esp).
// The hash is FilterEntry's.
// The end of each way: edx holds the difference of the print's words, eax the print. The
// length makes the answer; when others share the entry, a name that differs from the first
// print walks the chain (4: below).
#define PK_CLASS_TEST_ANSWER                \
  "  cmpw $0, %c[next](%%eax)\n"           \
  "  jne 4f\n"                              \
  "  movzwl %c[length](%%eax), %%eax\n"     \
  "  xorl 4(%%esp), %%eax\n"                \
  "  orl %%edx, %%eax\n"                    \
  "  sete %%al\n"                           \
  "  ret\n"
// The print of the table's entry whose hash, before its multiplication, is in ecx, to eax.
#define PK_CLASS_TEST_ENTRY                           \
  "  imull $0x9E3779B1, %%ecx, %%ecx\n"               \
  "  shrl $20, %%ecx\n"                               \
  "  movzwl %c[entries](%%eax,%%ecx,2), %%ecx\n"      \
  "  leal %c[names](%%eax,%%ecx), %%eax\n"
// The print of a name of 4 to 32 characters whose first four characters are at (ecx) and whose
// last four are in edx, to eax (FilterEntry); edx is turned by half a word.
#define PK_CLASS_TEST_ENDS                            \
  "  movl (%%ecx), %%ecx\n"                           \
  "  addl 4(%%esp), %%ecx\n"                          \
  "  roll $16, %%edx\n"                               \
  "  xorl %%edx, %%ecx\n"                             \
  PK_CLASS_TEST_ENTRY
[[gnu::used]] void DefineClassTest() {
  asm(".section .text$pk_classtest,\"x\"\n"
      ".p2align 4\n"
      ".globl %c[self]\n"
      "%c[self]:\n"
      // The thread's record, from the class test's own slot (see NoteClassTestRecord).
      "  movl %c[teb], %%eax\n"
      "  testl %%eax, %%eax\n"
      "  je 10f\n"
      "  movl %%fs:(%%eax), %%eax\n"
      "  testl %%eax, %%eax\n"
      "  je 9f\n"
      // edx: the length - 1, within the list's mark; then the way of its kind of length.
      "  movl 4(%%esp), %%edx\n"
      "  movzbl %c[mark](%%eax), %%ecx\n"
      "  subl $1, %%edx\n"
      "  cmpl %%ecx, %%edx\n"
      "  jae 9f\n"
      "  cmpl $7, %%edx\n"
      "  ja 6f\n"
      "  cmpl $2, %%edx\n"
      "  jbe 1f\n"
      // 4 to 8 characters: the first and the last four. The hash turns edx, which is turned
      // back for the comparison.
      "  movl 8(%%esp), %%ecx\n"
      "  movl -3(%%ecx,%%edx), %%edx\n"
      PK_CLASS_TEST_ENDS
      "  roll $16, %%edx\n"
      "  xorl 4(%%eax), %%edx\n"
      "  movl 8(%%esp), %%ecx\n"
      "  movl (%%ecx), %%ecx\n"
      "  xorl (%%eax), %%ecx\n"
      "  orl %%ecx, %%edx\n"
      PK_CLASS_TEST_ANSWER
      // 1 to 3 characters (ShortHead): 2 and 3 by their first two and their last, 1 by its
      // one character three times.
      ".p2align 4\n"
      "1:\n"
      "  movl 8(%%esp), %%ecx\n"
      "  testl %%edx, %%edx\n"
      "  je 2f\n"
      "  movzbl (%%ecx,%%edx), %%edx\n"
      "  shll $16, %%edx\n"
      "  movw (%%ecx), %%dx\n"
      "  movl 4(%%esp), %%ecx\n"
      "  addl %%edx, %%ecx\n"
      PK_CLASS_TEST_ENTRY
      "  xorl (%%eax), %%edx\n"
      PK_CLASS_TEST_ANSWER
      "2:\n"
      "  movzbl (%%ecx), %%edx\n"
      "  imull $0x010101, %%edx, %%edx\n"
      "  leal 1(%%edx), %%ecx\n"
      PK_CLASS_TEST_ENTRY
      "  xorl (%%eax), %%edx\n"
      PK_CLASS_TEST_ANSWER
      // 9 to 16 characters: the first and the last eight in one register.
      ".p2align 4\n"
      "6:\n"
      "  movl 8(%%esp), %%ecx\n"
      "  cmpl $15, %%edx\n"
      "  ja 7f\n"
      "  movq (%%ecx), %%xmm0\n"
      "  movq -7(%%ecx,%%edx), %%xmm1\n"
      "  punpcklqdq %%xmm1, %%xmm0\n"
      "  movl -3(%%ecx,%%edx), %%edx\n"
      PK_CLASS_TEST_ENDS
      "  movdqu (%%eax), %%xmm1\n"
      "  pcmpeqb %%xmm1, %%xmm0\n"
      "  pmovmskb %%xmm0, %%edx\n"
      "  xorl $0xFFFF, %%edx\n"
      PK_CLASS_TEST_ANSWER
      // 17 to 32 characters: the first and the last sixteen.
      ".p2align 4\n"
      "7:\n"
      "  movdqu (%%ecx), %%xmm0\n"
      "  movdqu -15(%%ecx,%%edx), %%xmm1\n"
      "  movl -3(%%ecx,%%edx), %%edx\n"
      PK_CLASS_TEST_ENDS
      "  movdqu (%%eax), %%xmm2\n"
      "  movdqu 16(%%eax), %%xmm3\n"
      "  pcmpeqb %%xmm2, %%xmm0\n"
      "  pcmpeqb %%xmm3, %%xmm1\n"
      "  pand %%xmm1, %%xmm0\n"
      "  pmovmskb %%xmm0, %%edx\n"
      "  xorl $0xFFFF, %%edx\n"
      PK_CLASS_TEST_ANSWER
      // Others share the entry: a name that differs from the first print walks the chain.
      "4:\n"
      "  movzwl %c[length](%%eax), %%eax\n"
      "  xorl 4(%%esp), %%eax\n"
      "  orl %%edx, %%eax\n"
      "  jne 8f\n"
      "  movl $1, %%eax\n"
      "  ret\n"
      "8:\n"
      "  jmp %c[chained]\n"
      "9:\n"
      "  jmp %c[refresh]\n"
      "10:\n"
      "  jmp %c[portable]\n"
      ".text"
      :
      : [self] "i"(&DebugClassEnabled), [teb] "i"(&g_classTestTebOffset), [mark] "i"(kMarkOffset),
        [entries] "i"(kEntriesOffset), [names] "i"(kNamesOffset), [length] "i"(offsetof(NamePrint, length)),
        [next] "i"(offsetof(NamePrint, next)), [chained] "i"(&ChainedClassEnabled),
        [refresh] "i"(&ClassEnabledAfterRefresh), [portable] "i"(&ClassTestPortable));
}
#undef PK_CLASS_TEST_ENDS
#undef PK_CLASS_TEST_ENTRY
#undef PK_CLASS_TEST_ANSWER
}  // namespace
#else
bool DebugClassEnabled(std::string_view name) { return ClassTestPortable(name); }
#endif

namespace {

// The default name in a directory for a module base name, into out: the directory with its
// backslash, then the name and the extension. out keeps its room from one name to the next.
void AssignDefaultDebugFileName(std::string& out, std::string_view base, std::string_view dir,
                                std::string_view extension, uint8_t nameFlags, const SYSTEMTIME& time,
                                std::string_view entryClass) {
  const auto appendNumber = [&out](int32_t v, int width) {  // v from 0 to 9999
    char digits[4];
    for (int i = width - 1; i >= 0; --i, v /= 10) digits[i] = static_cast<char>('0' + v % 10);
    out.append(digits, static_cast<size_t>(width));
  };
  out.assign(dir);
  if (!out.empty() && out.back() != '\\') out += '\\';
  const size_t nameStart = out.size();
  out += base;
  if (nameFlags & dnAddClass) out += entryClass;
  if (!(nameFlags & dnNoYear)) appendNumber(ClampInt(time.wYear, 0, 9999), 4);
  if (!(nameFlags & dnNoMonth)) appendNumber(ClampInt(time.wMonth, 1, 12), 2);
  if (nameFlags & dnAddDay) appendNumber(ClampInt(time.wDay, 1, 31), 2);
  if (out.size() == nameStart) out += "DEBUG";
  const std::string_view name = std::string_view(out).substr(nameStart);
  if (name.find('.') == std::string_view::npos) {
    out += extension;
  } else {  // a point in the name: ReplaceExt says which part is the extension
    const std::string named = ReplaceExt(name, extension);
    out.replace(nameStart, std::string::npos, named);
  }
}

// The file names of one entry (log file and wait marker) share the module's base name and the
// temporary directory, which GetTmpDir validates on the disk: the directory is found once per
// entry, when the first default name is needed, and the base name once per thread. A name is
// made in the thread's buffer and holds until the next.
class TEntryFiles {
 public:
  TEntryFiles(const TDebugEntry& entry, TDebugState& state) : entry_(entry), state_(state) {}
  const std::string& Name(std::string_view configured, std::string_view extension, uint8_t nameFlags) {
    std::string& name = state_.entryFile;
    if (!configured.empty()) {
      name.assign(configured);
      return name;
    }
    if (!known_) {
      if (state_.ownBaseName.empty()) state_.ownBaseName = GetOwnBaseName();
      GetTmpDir(state_.entryDir);
      known_ = true;
    }
    AssignDefaultDebugFileName(name, state_.ownBaseName, state_.entryDir, extension, nameFlags, entry_.time,
                               entry_.entryClass);
    return name;
  }

 private:
  const TDebugEntry& entry_;
  TDebugState& state_;
  bool known_ = false;
};

// Runs one step of an entry; false when it failed. A failure never reaches the caller and
// never keeps the entry's other outputs from their turn.
template <class Step>
bool EntryStepDone(Step&& step) noexcept {
  try {
    step();
    return true;
  } catch (...) {
    return false;
  }
}

// The entry's values: each argument's text, quoted for the log unless the style joins them
// raw, into values (the thread's buffer; tab-separated) and, when wanted, into the entry's
// blank-separated text; the first names the entry's class.
void RenderEntry(std::initializer_list<TArg> args, bool raw, bool wantText, TDebugEntry& entry,
                 std::string& values) {
  values.clear();
  bool first = true;
  for (const TArg& a : args) {
    std::string r = RenderArg(a);
    if (first) entry.entryClass = r;
    if (!raw) {
      if (!first) {
        if (wantText) entry.text += ' ';
        values += '\t';
      }
      r = QuoteForLog(r);
      if (r.empty()) r = "\"\"";
    }
    if (wantText) entry.text += r;
    values += r;
    first = false;
  }
}

// The file output: the line made in the thread's buffer, appended to the log file. An entry
// that could not be written is counted as lost.
void WriteEntryToFile(TDebugState& info, const TDebugEntry& entry, TEntryFiles& files) {
  const bool written = EntryStepDone([&] {
    std::string& fileLine = info.entryLine;
    FileLine(fileLine, entry.time, info.entryValues, info.StyleFlags);
    AppendPiece(files.Name(info.LogFileName, ".log", info.NameFlags), fileLine.data(),
                static_cast<uint32_t>(fileLine.size()));
  });
  if (!written) CountLostDebugEntry();
}

// The question that a wait marker beside the log file asks for; true when it was asked.
bool AskAtWaitMarker(TDebugState& info, TDebugEntry& entry, TEntryFiles& files) {
  bool shown = false;
  EntryStepDone([&] {
    if (IsFile(files.Name(info.WaitFileName, ".$w$", dnNoYear | dnNoMonth))) {
      shown = true;
      DebugMessage(true, entry);
    }
  });
  return shown;
}

// The outputs of an entry, in order, each as the thread's flags say: a beep, the console, the
// file, the wait marker's question, and the message that doMessageEach asks for when no
// question was asked. The questions read the flags again: the one before may have changed them.
void WriteEntryOutputs(TDebugState& info, TDebugEntry& entry, uint8_t out) {
  if (out & doBeep) EntryStepDone([] { MessageBeep(static_cast<UINT>(-1)); });
  if (!(out & doNoConsole)) EntryStepDone([&] { WriteConsoleCopy(entry.text); });
  TEntryFiles files(entry, info);
  if (!(out & doNoFile)) WriteEntryToFile(info, entry, files);
  const auto asking = [&info] { return !(info.StyleFlags & dsMessagesStopped); };
  const bool shown = !(info.OutputFlags & doNoWaitMarker) && asking() && AskAtWaitMarker(info, entry, files);
  if ((info.OutputFlags & doMessageEach) && !shown && asking())
    EntryStepDone([&entry] { DebugMessage(false, entry); });
}

// One entry; text, when given, receives its blank-separated text. The values and the line
// are made in the thread's buffers (nothing made there logs, so no entry comes between), and
// the blank-separated text only when someone reads it: the caller, the console, a question.
void WriteEntry(std::initializer_list<TArg> args, std::string* text) {
  if (text) text->clear();
  TDebugState* info = GetDebugState();
  if (!info) return;
  TDebugEntry entry;
  {
    LastErrorKeeper keep;
    const uint8_t out = info->OutputFlags;
    const bool rendered = EntryStepDone([&] {
      GetLocalTime(&entry.time);
      const bool asks = !(info->StyleFlags & dsMessagesStopped) && (!(out & doNoWaitMarker) || (out & doMessageEach));
      const bool wantText = text || (!info->Disabled && (!(out & doNoConsole) || asks));
      RenderEntry(args, info->StyleFlags & dsRawJoin, wantText, entry, info->entryValues);
    });
    if (rendered && !info->Disabled) WriteEntryOutputs(*info, entry, out);
    if (text) *text = std::move(entry.text);
  }
  if (entry.abortRequested) throw ABORTED_BY_USER();
}

}  // namespace

std::string DebugFileName(std::string_view configured, std::string_view extension, uint8_t nameFlags,
                          const SYSTEMTIME& time, std::string_view entryClass) {
  if (!configured.empty()) return std::string(configured);
  std::string name;
  AssignDefaultDebugFileName(name, GetOwnBaseName(), GetTmpDir(), extension, nameFlags, time, entryClass);
  return name;
}

void DebugLog(std::initializer_list<TArg> args, std::string& text) { WriteEntry(args, &text); }

void DebugLog(std::initializer_list<TArg> args) { WriteEntry(args, nullptr); }

}  // namespace winutil
