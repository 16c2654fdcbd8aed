// The debug log under Wine: the class test on lists of 1 to 64 names against a bare
// TlsGetValue, and one enabled entry (file only) against the bare calls it needs with the
// validation of the temporary directory that every entry makes. The BM_Step benchmarks
// time the pieces an entry is made of, to show where its time goes.
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "bench/benchsupport.h"
#include "diagnostics/debuglog.h"
#include "base/owners.h"
#include "files/fileops.h"
#include "files/paths.h"

using namespace winutil;

namespace {

// ---- The class test ----

// Class names as programs declare them, and the library's own first.
const char* const kClassNames[] = {
    "ERR",    "ERROR",  "WAPI",   "INFO",   "PRM",    "LANG",   "SQL",    "NET",    "HTTP",   "CACHE",  "DB",
    "UI",     "IO",     "FILE",   "REG",    "SVC",    "COM",    "OLE",    "GDI",    "DLG",    "MENU",   "TIMER",
    "THREAD", "LOCK",   "MEM",    "HEAP",   "CPU",    "BIOS",   "SMB",    "PIPE",   "SOCK",   "DNS",    "TLS",
    "CERT",   "AUTH",   "USER",   "ACL",    "PRINT",  "SPOOL",  "FONT",   "CLIP",   "DDE",    "SHELL",  "LNK",
    "INI",    "XML",    "JSON",   "CSV",    "ZIP",    "CRC",    "HASH",   "CRYPT",  "RAND",   "DATE",   "TIME",
    "PERF",   "TRACE",  "DEBUG",  "WARN",   "FATAL",  "INIT",   "FREE",   "LOAD",   "SAVE",   "OPEN",   "CLOSE",
    "READ",   "WRITE",  "SEND",   "RECV",   "CONN",   "POLL",   "EVENT",  "QUEUE",  "JOB",    "TASK",   "SCHED",
    "BOOT",   "SETUP",  "UPDATE", "PATCH",  "LICENSE", "LOGIN", "LOGOUT", "SESSION", "TOKEN", "RIGHTS", "PRIV",
    "SEC",    "AUDIT",  "CONFIG", "PARAM",  "OPTS",   "ARGS",   "ENV",    "PATH",   "DIR",    "DRIVE",  "VOLUME",
    "DISK",   "USB",    "HID",    "KBD",    "MOUSE",  "SOUND",  "VIDEO",  "DRAW",   "PAINT",  "SPLASH", "SERVICE",
    "PROCESS", "MODULE", "EXPORT", "IMPORT", "SYSINFO", "PHYSMEM", "LANGID", "CMDLINE"};
constexpr int kClassCount = sizeof kClassNames / sizeof kClassNames[0];

// The lengths of the names of a mix: as programs declare them (kClassNames, 2 to 7 characters),
// or drawn evenly from 9-16, 17-32 or 1-32 characters.
struct NameLengths {
  int lo, hi;
  const char* text;
};
const NameLengths kNameLengths[] = {{0, 0, "names as programs declare them (2-7 characters)"},
                                    {9, 16, "names of 9-16 characters"},
                                    {17, 32, "names of 17-32 characters"},
                                    {1, 32, "names of 1-32 characters"}};

// Long names are made of the words programs build them from, joined with "_" or run together.
const char* const kNameParts[] = {
    "SERVICE", "CONTROL", "MANAGER", "REGISTRY", "ACCESS", "COMPONENT", "CATALOG", "PROCESS", "LAUNCH", "PHYSICAL",
    "MEMORY",  "WINDOWS", "VERSION", "NETWORK",  "SHARE",  "PRINTER",   "SPOOLER", "OBJECT",  "MESSAGE", "EXCHANGE",
    "SETTINGS", "LANGUAGE", "CONSOLE", "OUTPUT", "COMMAND", "TEMP",     "FOLDER",  "APPEND",  "WAIT",    "WINDOW",
    "SPLASH",  "TIMER",   "IMAGE",   "BIOS",     "SCAN",   "CLOCK",     "FLOAT",   "TEXT",    "INTEGER", "READER",
    "WRITER",  "CACHE",   "QUERY",   "STATUS",   "STOP",   "START",     "LOG",     "FILE",    "LIBRARY", "EXPORT"};

// A name of exactly n characters: random letters up to 3, else parts of names cut to length;
// then in upper case (most), lower case or with capitals at the starts of its parts.
std::string MakeName(BenchRandom& r, int n) {
  std::string s;
  if (n <= 3) {
    for (int i = 0; i < n; ++i) s += static_cast<char>('A' + r.Below(26));
  } else {
    const bool joined = r.Below(2);
    while (static_cast<int>(s.size()) < n) {
      if (!s.empty() && joined) s += '_';
      s += kNameParts[r.Below(sizeof kNameParts / sizeof kNameParts[0])];
    }
    s.resize(static_cast<size_t>(n));
    if (s.back() == '_') s.back() = 'X';
  }
  const uint32_t style = r.Below(10);
  for (size_t i = 0; i < s.size(); ++i) {
    const bool start = i == 0 || s[i - 1] == '_';
    if (style >= 8 || (style >= 6 && !start)) s[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i])));
  }
  return s;
}

// The other case of one of the name's letters, or of all of them; the name itself when it has
// no letter.
std::string OtherCase(BenchRandom& r, std::string s) {
  std::vector<size_t> letters;
  for (size_t i = 0; i < s.size(); ++i)
    if (std::isalpha(static_cast<unsigned char>(s[i]))) letters.push_back(i);
  if (letters.empty()) return s;
  const auto flip = [&s](size_t i) { s[i] = static_cast<char>(s[i] ^ 0x20); };
  if (r.Below(2)) {
    for (size_t i : letters) flip(i);
  } else {
    flip(letters[r.Below(static_cast<uint32_t>(letters.size()))]);
  }
  return s;
}

// A list of `listed` names and 512 tested names, each one from the list or not with equal
// chance; a name not listed is as often one of the list's names in another case (all its
// letters, or one) as a name of the mix's lengths that the list lacks.
struct ClassMix {
  std::string list;
  std::vector<std::string> tested;
  int enabled = 0;  // how many of the tested names the list enables
  std::string text;
};

ClassMix MakeClassMix(int listed, int lengths) {
  const NameLengths& kind = kNameLengths[lengths];
  BenchRandom r(400 + static_cast<uint64_t>(listed) + 1000 * static_cast<uint64_t>(lengths));
  std::vector<std::string> names;
  if (kind.lo == 0) {
    names.assign(kClassNames, kClassNames + kClassCount);
    for (int i = kClassCount - 1; i > 0; --i) std::swap(names[static_cast<size_t>(i)], names[r.Below(i + 1u)]);
  } else {
    while (names.size() < 192) {
      std::string name = MakeName(r, kind.lo + static_cast<int>(r.Below(static_cast<uint32_t>(kind.hi - kind.lo + 1))));
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
  }
  ClassMix mix;
  for (int i = 0; i < listed; ++i) mix.list += (i ? " " : "") + names[static_cast<size_t>(i)];
  const auto inList = [&mix](const std::string& name) {
    return (" " + mix.list + " ").find(" " + name + " ") != std::string::npos;
  };
  for (int i = 0; i < 512; ++i) {
    const std::string& some = names[r.Below(static_cast<uint32_t>(listed))];
    std::string name = r.Below(2)   ? some
                       : r.Below(2) ? OtherCase(r, some)
                                    : names[static_cast<size_t>(listed) +
                                            r.Below(static_cast<uint32_t>(names.size()) - static_cast<uint32_t>(listed))];
    mix.enabled += inList(name);
    mix.tested.push_back(std::move(name));
  }
  mix.text = std::to_string(listed) + " names listed, " + kind.text + ", in any case; half of the tested names listed";
  return mix;
}

void EnsureClassesRead() { DebugClassEnabled("X"); }  // the first test reads the command line

// The class test on a mix, each answer kept (RunOver) or the answers summed (RunSummed).
template <bool Summed>
void BM_ClassTest(benchmark::State& state) {
  EnsureClassesRead();
  TDebugInfo* info = GetDebugInfo();
  const std::string saved = info->EnabledClasses;
  const ClassMix mix = MakeClassMix(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  info->EnabledClasses = mix.list;
  int enabled = 0;
  for (const std::string& name : mix.tested) enabled += DebugClassEnabled(name);
  if (enabled != mix.enabled) {
    state.SkipWithError("the class test's answers differ from the list");
  } else {
    SetMix(state, mix.text);
    const auto test = [](const std::string& name) { return DebugClassEnabled(name); };
    if constexpr (Summed)
      RunSummed(state, mix.tested, test);
    else
      RunOver(state, mix.tested, test);
  }
  info->EnabledClasses = saved;
}
// The bare call reads the tested name's place as the class test must.
template <bool Summed>
void BM_ClassTest_Baseline_TlsGetValue(benchmark::State& state) {
  SetGoal(state, 1.5, -1, true);
  DWORD tls = TlsAlloc();
  TlsSetValue(tls, &tls);
  const ClassMix mix = MakeClassMix(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const auto bare = [tls](const std::string& name) {
    benchmark::DoNotOptimize(name.data());
    return TlsGetValue(tls) != nullptr;
  };
  if constexpr (Summed)
    RunSummed(state, mix.tested, bare);
  else
    RunOver(state, mix.tested, bare);
  TlsFree(tls);
}

// Every mix of lengths with lists of 1, 5, 12, 30 and 64 names, both ways of taking the answer;
// each case is registered beside its baseline, so that the two take their turns together.
void RegisterClassTests() {
  for (int lengths = 0; lengths < 4; ++lengths) {
    for (const int listed : {1, 5, 12, 30, 64}) {
      benchmark::RegisterBenchmark("BM_ClassTest", BM_ClassTest<false>)->Args({listed, lengths});
      benchmark::RegisterBenchmark("BM_ClassTest_Baseline_TlsGetValue", BM_ClassTest_Baseline_TlsGetValue<false>)
          ->Args({listed, lengths});
      benchmark::RegisterBenchmark("BM_ClassTestSummed", BM_ClassTest<true>)->Args({listed, lengths});
      benchmark::RegisterBenchmark("BM_ClassTestSummed_Baseline_TlsGetValue", BM_ClassTest_Baseline_TlsGetValue<true>)
          ->Args({listed, lengths});
    }
  }
}
[[maybe_unused]] const bool kClassTestsRegistered = (RegisterClassTests(), true);

// ---- An enabled entry ----

const char kLine[] = "01.01.2024,00:00:00.000(0000000000)\tBENCH\tEntry\t1234\t\"some value\"\r\n";

std::string LogFile() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  return DebugFileName("", ".log", 0, t, "BENCH");
}

// The calls each side of an entry pair makes untimed before its timed ones: a slice's first
// call creates the file (each slice removes it at its end), and the first few bring the code
// and data of the calls back into the caches that the benchmarks run in between have taken.
constexpr int kWarmCalls = 3;

// Entries as a program writes them (PK_DEBUG_LOG: the text is not wanted), and the heap
// allocations of one, counted over untimed entries.
void TimeEntries(benchmark::State& state, uint8_t outputFlags) {
  EnsureClassesRead();
  TDebugInfo* info = GetDebugInfo();
  const uint8_t saved = info->OutputFlags;
  info->OutputFlags = outputFlags;
  int i = 0;
  for (int k = 0; k < kWarmCalls; ++k) DebugLog({"BENCH", "Entry", i++, "some value"});
  for (auto _ : state) DebugLog({"BENCH", "Entry", i++, "some value"});
  constexpr int kCounted = 20;
  const long before = AllocationCount();
  for (int k = 0; k < kCounted; ++k) DebugLog({"BENCH", "Entry", i++, "some value"});
  state.counters["allocs/call"] = benchmark::Counter(static_cast<double>(AllocationCount() - before) / kCounted);
  info->OutputFlags = saved;
  DeleteFileA(LogFile().c_str());
}

void BareAppend(const std::string& file) {
  HANDLE h = CreateFileA(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  SetFilePointer(h, 0, nullptr, FILE_END);
  DWORD w = 0;
  WriteFile(h, kLine, sizeof kLine - 1, &w, nullptr);
  CloseHandle(h);
}

// An entry validates the temporary directory on the disk once (the cached directory may have
// gone): the floor is the bare append and that one attribute query.
void ValidateTmpDir(const std::string& tmp) {
  const DWORD a = GetFileAttributesA(tmp.c_str());
  benchmark::DoNotOptimize(a);
}

void BM_DebugLogEntry(benchmark::State& state) {
  SetMix(state, "one file entry of four values");
  TimeEntries(state, doNoConsole | doNoWaitMarker);
}
void BM_DebugLogEntry_Baseline_BareAppendValidate(benchmark::State& state) {
  SetGoal(state, 1.1, 2, true);
  const std::string file = LogFile() + ".bare";
  const std::string tmp = GetTmpDir();
  const auto bare = [&] {
    ValidateTmpDir(tmp);
    BareAppend(file);
  };
  for (int k = 0; k < kWarmCalls; ++k) bare();
  for (auto _ : state) bare();
  DeleteFileA(file.c_str());
}

// The default outputs but the console: the wait-marker test comes on top of the file.
void BM_DebugLogEntryMarker(benchmark::State& state) {
  SetMix(state, "one file entry of four values, wait marker tested");
  TimeEntries(state, doNoConsole);
}
void BM_DebugLogEntryMarker_Baseline_AppendValidateFindFirstFile(benchmark::State& state) {
  SetGoal(state, 1.1);
  const std::string file = LogFile() + ".bare";
  const std::string tmp = GetTmpDir();
  const std::string marker = IncludeBackslash(tmp) + GetOwnBaseName() + ".$w$";
  const auto bare = [&] {
    ValidateTmpDir(tmp);
    BareAppend(file);
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA(marker.c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) FindClose(h);
  };
  for (int k = 0; k < kWarmCalls; ++k) bare();
  for (auto _ : state) bare();
  DeleteFileA(file.c_str());
}

// ---- The pieces of an entry ----

volatile int g_sink = 0;

void BM_Step_GetLocalTime(benchmark::State& state) {
  SYSTEMTIME t;
  for (auto _ : state) GetLocalTime(&t);
}
void BM_Step_GetOwnBaseName(benchmark::State& state) {
  for (auto _ : state) g_sink = g_sink + static_cast<int>(GetOwnBaseName().size());
}
void BM_Step_GetTmpDir(benchmark::State& state) {
  for (auto _ : state) g_sink = g_sink + static_cast<int>(GetTmpDir().size());
}
void BM_Step_IsDirTmp(benchmark::State& state) {
  const std::string tmp = GetTmpDir();
  for (auto _ : state) g_sink = g_sink + IsDir(tmp);
}
void BM_Step_DebugFileName(benchmark::State& state) {
  SYSTEMTIME t;
  GetLocalTime(&t);
  for (auto _ : state) g_sink = g_sink + static_cast<int>(DebugFileName("", ".log", 0, t, "BENCH").size());
}
void BM_Step_IsFileLog(benchmark::State& state) {
  const std::string file = LogFile();
  AppendText(file, "x");
  for (auto _ : state) g_sink = g_sink + IsFile(file);
  DeleteFileA(file.c_str());
}
void BM_Step_AppendText(benchmark::State& state) {
  const std::string file = LogFile();
  for (auto _ : state) AppendText(file, "01.01.2024,00:00:00.000\tBENCH\r\n");
  DeleteFileA(file.c_str());
}

// An entry with every output off: what it costs beside its append (the values, the line, the
// names of its files).
void BM_Step_EntryWithoutFile(benchmark::State& state) { TimeEntries(state, doNoConsole | doNoWaitMarker | doNoFile); }

}  // namespace

BENCHMARK(BM_DebugLogEntry)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DebugLogEntry_Baseline_BareAppendValidate)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DebugLogEntryMarker)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DebugLogEntryMarker_Baseline_AppendValidateFindFirstFile)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Step_GetLocalTime);
BENCHMARK(BM_Step_GetOwnBaseName);
BENCHMARK(BM_Step_GetTmpDir);
BENCHMARK(BM_Step_IsDirTmp);
BENCHMARK(BM_Step_DebugFileName);
BENCHMARK(BM_Step_IsFileLog)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Step_AppendText)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Step_EntryWithoutFile);
BENCHMARK_MAIN();
