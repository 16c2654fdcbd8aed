// Timing harness of the debug log, run by hand under Wine (built in the win32 configuration):
//   debuglog_bench.exe [/DebuggingClasses=BENCH] [/steps]
// Compares the class test of a disabled class with a bare TlsGetValue, and one enabled entry
// (file only) with a bare open, seek, write and close of the same line. With /steps it also
// times the pieces an entry is made of, to show where its time goes. The last figure is an
// entry with the wait-marker test as well, which every entry makes by default.
#include <windows.h>

#include <cstdio>
#include <string>

#include "diagnostics/debuglog.h"
#include "diagnostics/exeglue.h"
#include "diagnostics/owners.h"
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

  TDebugInfo* info = GetDebugInfo();
  info->OutputFlags = doNoConsole | doNoWaitMarker;
  SYSTEMTIME t;
  GetLocalTime(&t);
  const std::string logFile = DebugFileName("", ".log", 0, t, "BENCH");
  const std::string bareFile = logFile + ".bare";
  const int m = 2000;
  double entry = PerCall(m, [](int i) { DebugLog({"BENCH", "Entry", i, "some value"}); });
  const std::string line = "01.01.2024,00:00:00.000(0000000000)\tBENCH\tEntry\t1234\t\"some value\"\r\n";
  double bare = PerCall(m, [&](int) {
    UniqueHandle h(CreateFileA(bareFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
    SetFilePointer(h.get(), 0, nullptr, FILE_END);
    DWORD w = 0;
    WriteFile(h.get(), line.data(), static_cast<DWORD>(line.size()), &w, nullptr);
  });
  std::printf("DebugLog entry (file):        %8.1f us   bare append: %8.1f us   ratio %.2f\n", entry / 1000,
              bare / 1000, entry / bare);
  // The default outputs but the console: the wait-marker test comes on top of the file.
  info->OutputFlags = doNoConsole;
  double marked = PerCall(m, [](int i) { DebugLog({"BENCH", "Entry", i, "some value"}); });
  std::printf("DebugLog entry (file, marker): %7.1f us\n", marked / 1000);
  DeleteFileA(logFile.c_str());
  DeleteFileA(bareFile.c_str());
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "/steps") TimeSteps(logFile);
  return 0;
}
