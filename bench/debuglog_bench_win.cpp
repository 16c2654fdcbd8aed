// Timing harness of the debug log, run by hand under Wine (built in the win32 configuration):
//   debuglog_bench.exe [/DebuggingClasses=BENCH] [/steps]
// Compares the class test of a disabled class with a bare TlsGetValue, and one enabled entry
// with the bare calls it must make (see TimeEntries). With /steps it also times the pieces an
// entry is made of, to show where its time goes.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "diagnostics/debuglog.h"
#include "diagnostics/exeglue.h"
#include "files/fileops.h"
#include "files/paths.h"

namespace {

double Now() {
  static LARGE_INTEGER freq = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  return static_cast<double>(c.QuadPart) / static_cast<double>(freq.QuadPart);
}

template <class F>
double PerCall(int n, F f) {
  const double start = Now();
  for (int i = 0; i < n; ++i) f(i);
  return (Now() - start) / n * 1e9;  // ns
}

volatile int g_sink = 0;

// The calls an entry is made of, one by one.
void TimeSteps(const std::string& logFile) {
  const int k = 2000;
  const std::string tmp = GetTmpDir();
  SYSTEMTIME t;
  auto report = [](const char* what, double ns) { std::printf("  %-34s %8.2f us\n", what, ns / 1000); };
  report("GetLocalTime", PerCall(k, [&](int) { GetLocalTime(&t); }));
  report("GetOwnBaseName", PerCall(k, [](int) { g_sink = g_sink + static_cast<int>(GetOwnBaseName().size()); }));
  report("GetTmpDir", PerCall(k, [](int) { g_sink = g_sink + static_cast<int>(GetTmpDir().size()); }));
  report("IsDir (temporary directory)", PerCall(k, [&](int) { g_sink = g_sink + IsDir(tmp); }));
  report("DebugFileName", PerCall(k, [&](int) {
           g_sink = g_sink + static_cast<int>(DebugFileName("", ".log", 0, t, "BENCH").size());
         }));
  AppendText(logFile, "x");
  report("IsFile (log file)", PerCall(k, [&](int) { g_sink = g_sink + IsFile(logFile); }));
  report("AppendText", PerCall(k, [&](int) { AppendText(logFile, "01.01.2024,00:00:00.000\tBENCH\r\n"); }));
  DeleteFileA(logFile.c_str());
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// One enabled entry (file only, then with the wait-marker test that every entry makes by
// default) against the bare calls it must make: open, move to the end, write and close the
// same line, and FindFirstFileA on the missing marker. Rounds interleave the four; each ratio
// is taken within its round.
void TimeEntries() {
  TDebugInfo* info = GetDebugInfo();
  SYSTEMTIME t;
  GetLocalTime(&t);
  const std::string logFile = DebugFileName("", ".log", 0, t, "BENCH");
  const std::string bareFile = logFile + ".bare";
  const std::string marker = DebugFileName("", ".$w$", dnNoYear | dnNoMonth, t, "BENCH");
  const std::string line = "01.01.2024,00:00:00.000(0000000000)\tBENCH\tEntry\t1234\t\"some value\"\r\n";
  auto bareAppend = [&] {
    HANDLE h = CreateFileA(bareFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    SetFilePointer(h, 0, nullptr, FILE_END);
    DWORD w = 0;
    WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &w, nullptr);
    CloseHandle(h);
  };
  const int m = 1000, rounds = 7;
  std::vector<double> entry, bare, marked, bareMarked, ratio, ratioMarked;
  for (int r = 0; r < rounds; ++r) {
    info->OutputFlags = doNoConsole | doNoWaitMarker;
    entry.push_back(PerCall(m, [](int i) { DebugLog({"BENCH", "Entry", i, "some value"}); }));
    bare.push_back(PerCall(m, [&](int) { bareAppend(); }));
    info->OutputFlags = doNoConsole;
    marked.push_back(PerCall(m, [](int i) { DebugLog({"BENCH", "Entry", i, "some value"}); }));
    bareMarked.push_back(PerCall(m, [&](int) {
      bareAppend();
      WIN32_FIND_DATAA data;
      HANDLE h = FindFirstFileA(marker.c_str(), &data);
      if (h != INVALID_HANDLE_VALUE) FindClose(h);
    }));
    ratio.push_back(entry.back() / bare.back());
    ratioMarked.push_back(marked.back() / bareMarked.back());
  }
  auto range = [](const std::vector<double>& v) {
    return std::to_string(*std::min_element(v.begin(), v.end())).substr(0, 4) + ".." +
           std::to_string(*std::max_element(v.begin(), v.end())).substr(0, 4);
  };
  std::printf("DebugLog entry (file):         %8.1f us   bare append: %8.1f us   ratio %.2f (%s), medians of %d\n",
              Median(entry) / 1000, Median(bare) / 1000, Median(ratio), range(ratio).c_str(), rounds);
  std::printf("DebugLog entry (file, marker): %8.1f us   bare + find: %8.1f us   ratio %.2f (%s)\n",
              Median(marked) / 1000, Median(bareMarked) / 1000, Median(ratioMarked), range(ratioMarked).c_str());
  DeleteFileA(logFile.c_str());
  DeleteFileA(bareFile.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  DWORD tls = TlsAlloc();
  TlsSetValue(tls, &tls);
  DebugClassEnabled("X");  // first call reads the command line
  const int n = 2000000;
  double disabled = PerCall(n, [](int) { g_sink = g_sink + DebugClassEnabled("NOTENABLED"); });
  double bareTls = PerCall(n, [tls](int) { g_sink = g_sink + (TlsGetValue(tls) != nullptr); });
  std::printf("DebugClassEnabled (disabled): %8.1f ns   TlsGetValue: %8.1f ns   ratio %.2f\n", disabled, bareTls,
              disabled / bareTls);

  TimeEntries();
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "/steps") {
      SYSTEMTIME t;
      GetLocalTime(&t);
      TimeSteps(DebugFileName("", ".log", 0, t, "BENCH"));
    }
  return 0;
}
