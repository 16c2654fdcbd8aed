// The debug log under Wine: the class test of a disabled class against a bare TlsGetValue,
// and one enabled entry (file only) against the bare calls it needs. The BM_Step benchmarks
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

// Enabled lists of 1, 5 and 10 classes, as a command line names them.
std::string EnabledList(int classes) {
  static const char* kClasses[] = {"ERR", "ERROR", "INFO", "PRM", "BENCH", "WAPI", "LANG", "SQL", "NETWORK", "CACHE"};
  std::string list;
  for (int i = 0; i < classes && i < 10; ++i) list += (i ? " " : "") + std::string(kClasses[i]);
  return list;
}

// A class of the given length that the list does not enable, as close to its words as can be:
// a word's beginning, or a word with its last letter changed.
std::string DisabledClass(const std::string& list, size_t length) {
  const std::string padded = " " + list + " ";
  for (size_t start = 0; start < list.size(); start = list.find(' ', start) + 1) {
    const size_t end = std::min(list.find(' ', start), list.size());
    if (end - start >= length) {
      std::string name = list.substr(start, length);
      if (padded.find(" " + name + " ") != std::string::npos) name.back() = 'X';
      return name;
    }
    if (list.find(' ', start) == std::string::npos) break;
  }
  return std::string("NOTENABLEDCLASS").substr(0, length);
}

void EnsureClassesRead() { DebugClassEnabled("X"); }  // the first test reads the command line

void BM_ClassDisabled(benchmark::State& state) {
  EnsureClassesRead();
  TDebugInfo* info = GetDebugInfo();
  const std::string saved = info->EnabledClasses;
  info->EnabledClasses = EnabledList(static_cast<int>(state.range(0)));
  const std::string name = DisabledClass(info->EnabledClasses, static_cast<size_t>(state.range(1)));
  for (auto _ : state) {
    bool on = DebugClassEnabled(name);
    benchmark::DoNotOptimize(on);
    if (on) {
      state.SkipWithError("the class was meant to be disabled");
      break;
    }
  }
  info->EnabledClasses = saved;
}
void BM_ClassDisabled_Baseline_TlsGetValue(benchmark::State& state) {
  SetGoal(state, 1.5);
  DWORD tls = TlsAlloc();
  TlsSetValue(tls, &tls);
  for (auto _ : state) {
    bool set = TlsGetValue(tls) != nullptr;
    benchmark::DoNotOptimize(set);
  }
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

void BM_DebugLogEntry(benchmark::State& state) { TimeEntries(state, doNoConsole | doNoWaitMarker); }
void BM_DebugLogEntry_Baseline_BareAppend(benchmark::State& state) {
  SetGoal(state, 1.1);
  const std::string file = LogFile() + ".bare";
  for (auto _ : state) BareAppend(file);
  DeleteFileA(file.c_str());
}

// The default outputs but the console: the wait-marker test comes on top of the file.
void BM_DebugLogEntryMarker(benchmark::State& state) { TimeEntries(state, doNoConsole); }
void BM_DebugLogEntryMarker_Baseline_AppendFindFirstFile(benchmark::State& state) {
  SetGoal(state, 1.1);
  const std::string file = LogFile() + ".bare";
  const std::string marker = IncludeBackslash(GetTmpDir()) + GetOwnBaseName() + ".$w$";
  for (auto _ : state) {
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

// Lists of 1, 5 and 10 classes; disabled classes of every length up to 12.
BENCHMARK(BM_ClassDisabled)->Apply([](benchmark::Benchmark* b) {
  for (int classes : {1, 5, 10})
    for (int length = 1; length <= 12; ++length) b->Args({classes, length});
});
BENCHMARK(BM_ClassDisabled_Baseline_TlsGetValue);
BENCHMARK(BM_DebugLogEntry)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DebugLogEntry_Baseline_BareAppend)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DebugLogEntryMarker)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DebugLogEntryMarker_Baseline_AppendFindFirstFile)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Step_GetLocalTime);
BENCHMARK(BM_Step_GetOwnBaseName);
BENCHMARK(BM_Step_GetTmpDir);
BENCHMARK(BM_Step_IsDirTmp);
BENCHMARK(BM_Step_DebugFileName);
BENCHMARK(BM_Step_IsFileLog)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Step_AppendText)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
