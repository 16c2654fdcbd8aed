// Probe: what a program that holds the debug log costs the library's entries.
//   probe_appendhold.exe [seconds]   (default 20)
// A writer that is no appender of the library (plain CreateFileA, shared for reading only, as a
// viewer or another program's logger opens it) holds the log for the given time and writes to
// it every 10 ms; meanwhile, and for 3 s after it lets go, the program logs an entry every
// 10 ms. Prints the longest time one entry took, how many entries waited in the queue, and
// whether every entry arrived, in order. Exit code 0 when every entry arrived in order.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "diagnostics/debuglog.h"
#include "files/append.h"
#include "files/fileops.h"

using namespace winutil;

namespace {

double NowMs() {
  LARGE_INTEGER now, freq;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&freq);
  return 1000.0 * static_cast<double>(now.QuadPart) / static_cast<double>(freq.QuadPart);
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  const std::string file = GetTmpDir() + "appendhold_" + std::to_string(GetCurrentProcessId()) + ".log";
  DeleteFileA(file.c_str());
  TDebugInfo* info = GetDebugInfo();
  info->LogFileName = file;
  info->OutputFlags = doNoConsole | doNoWaitMarker;
  info->StyleFlags = dsNoStamp | dsNoElapsed | dsRawJoin;
  info->EnabledClasses = "*";

  HANDLE held = CreateFileA(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
  if (held == INVALID_HANDLE_VALUE) return 2;
  const double start = NowMs(), until = start + seconds * 1000.0;
  std::thread holder([&] {
    for (int n = 0; NowMs() < until; ++n) {
      const std::string line = "FOREIGN " + std::to_string(n) + "\r\n";
      DWORD w = 0;
      WriteFile(held, line.data(), static_cast<DWORD>(line.size()), &w, nullptr);
      Sleep(10);
    }
    CloseHandle(held);
  });
  double longest = 0;
  int entries = 0;
  uint32_t mostQueued = 0;
  const uint32_t lostBefore = LostDebugEntries();
  while (NowMs() < until + 3000) {
    const double before = NowMs();
    DebugLog({"ENTRY", entries++});
    longest = std::max(longest, NowMs() - before);
    mostQueued = std::max(mostQueued, QueuedAppendPieces());
    Sleep(10);
  }
  holder.join();
  DebugLog({"ENTRY", entries++});

  std::string expected;
  for (int i = 0; i < entries; ++i) expected += "ENTRY" + std::to_string(i) + "\r\n";
  std::string mine;
  const std::string text = LoadText(file, false);
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find("\r\n", at);
    if (end == std::string::npos) break;
    if (text.compare(at, 5, "ENTRY") == 0) mine += text.substr(at, end + 2 - at);
    at = end + 2;
  }
  const bool allArrived = mine == expected;
  std::printf("held %d s: %d entries, longest entry %.0f ms (bound %u ms), at most %u waiting in the queue, "
              "%u lost, all arrived in order: %s\n",
              seconds, entries, longest, kAppendWaitMs, mostQueued, LostDebugEntries() - lostBefore,
              allArrived ? "yes" : "no");
  DeleteFileA(file.c_str());
  return allArrived ? 0 : 1;
}
