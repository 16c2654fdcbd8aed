// The debug log under Wine: the class test on lists of 1 to 64 names against a bare
// TlsGetValue, and one enabled entry (file only) against the bare calls it needs with the
// validation of the temporary directory that every entry makes. The BM_Step benchmarks
// time the pieces an entry is made of, to show where its time goes.
#include <windows.h>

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

// A list of `listed` names in an order of their own, and 512 tested names drawn at random, each
// one from the list or from the names not in it with equal chance.
struct ClassMix {
  std::string list;
  std::vector<std::string> tested;
  int enabled = 0;  // how many of the tested names the list enables
};

ClassMix MakeClassMix(int listed) {
  BenchRandom r(400 + static_cast<uint64_t>(listed));
  std::vector<std::string> names(kClassNames, kClassNames + kClassCount);
  for (int i = kClassCount - 1; i > 0; --i) std::swap(names[static_cast<size_t>(i)], names[r.Below(i + 1u)]);
  ClassMix mix;
  for (int i = 0; i < listed; ++i) mix.list += (i ? " " : "") + names[static_cast<size_t>(i)];
  for (int i = 0; i < 512; ++i) {
    const bool on = r.Below(2);
    mix.enabled += on;
    mix.tested.push_back(on ? names[r.Below(static_cast<uint32_t>(listed))]
                            : names[static_cast<size_t>(listed) + r.Below(static_cast<uint32_t>(kClassCount - listed))]);
  }
  return mix;
}

void EnsureClassesRead() { DebugClassEnabled("X"); }  // the first test reads the command line

void BM_ClassTest(benchmark::State& state) {
  EnsureClassesRead();
  TDebugInfo* info = GetDebugInfo();
  const std::string saved = info->EnabledClasses;
  const ClassMix mix = MakeClassMix(static_cast<int>(state.range(0)));
  info->EnabledClasses = mix.list;
  int enabled = 0;
  for (const std::string& name : mix.tested) enabled += DebugClassEnabled(name);
  if (enabled != mix.enabled) {
    state.SkipWithError("the class test's answers differ from the list");
  } else {
    SetMix(state, std::to_string(state.range(0)) + " names listed, tested names drawn at random, half listed");
    RunOver(state, mix.tested, [](const std::string& name) { return DebugClassEnabled(name); });
  }
  info->EnabledClasses = saved;
}
void BM_ClassTest_Baseline_TlsGetValue(benchmark::State& state) {
  SetGoal(state, 1.5);
  DWORD tls = TlsAlloc();
  TlsSetValue(tls, &tls);
  const ClassMix mix = MakeClassMix(static_cast<int>(state.range(0)));
  RunOver(state, mix.tested, [tls](const std::string& name) {
    benchmark::DoNotOptimize(name.data());
    return TlsGetValue(tls) != nullptr;
  });
  TlsFree(tls);
}

// ---- An enabled entry ----

const char kLine[] = "01.01.2024,00:00:00.000(0000000000)\tBENCH\tEntry\t1234\t\"some value\"\r\n";

std::string LogFile() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  return DebugFileName("", ".log", 0, t, "BENCH");
}

void TimeEntries(benchmark::State& state, uint8_t outputFlags) {
  EnsureClassesRead();
  TDebugInfo* info = GetDebugInfo();
  const uint8_t saved = info->OutputFlags;
  info->OutputFlags = outputFlags;
  int i = 0;
  for (auto _ : state) DebugLog({"BENCH", "Entry", i++, "some value"});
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
  SetGoal(state, 1.1);
  const std::string file = LogFile() + ".bare";
  const std::string tmp = GetTmpDir();
  for (auto _ : state) {
    ValidateTmpDir(tmp);
    BareAppend(file);
  }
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
  for (auto _ : state) {
    ValidateTmpDir(tmp);
    BareAppend(file);
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA(marker.c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) FindClose(h);
  }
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

}  // namespace

// Lists of 1, 5, 12, 30 and 64 names.
BENCHMARK(BM_ClassTest)->Arg(1)->Arg(5)->Arg(12)->Arg(30)->Arg(64);
BENCHMARK(BM_ClassTest_Baseline_TlsGetValue)->Arg(1)->Arg(5)->Arg(12)->Arg(30)->Arg(64);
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
BENCHMARK_MAIN();
