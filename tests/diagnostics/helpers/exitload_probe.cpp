// The program ends while threads are inside the library: exitload_probe.exe [threads [how]],
// how being return (the default), exit, ExitProcess or _exit.
// Each thread takes its service object, a traced per-thread instance, then loops for ever:
// it looks the temporary directory up afresh (its record is dropped each time, so every
// GetTmpDir searches and writes into it), probes it, and writes a debug-log entry. Once every
// thread has its service object, main ends the program the way it was asked to, and
// ExitProcess stops the threads wherever they are. The library's clean-up must then find them gone: no instance is freed under a
// thread that still uses it, and the exit chain frees every thread's service object.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "base/owners.h"
#include "diagnostics/debuglog.h"
#include "files/fileops.h"
#include "threadstore/threadstore.h"
#include "winadmin/services.h"

using namespace winutil;

namespace {

volatile LONG g_ready = 0;

DWORD WINAPI Worker(void*) {
  try {
    WindowsAPI();
    InterlockedIncrement(&g_ready);
    for (;;) {
      const std::string dir = GetTmpDir();
      IsDirWritable(dir);
      PK_DEBUG_LOG("INFO", "exitload", dir);
      ThreadSingleton<TTmpDirInfo>::FreeCurrent();
    }
  } catch (const std::exception& e) {
    // The library's calls raise nothing here, before the end or during it.
    std::printf("thread raised: %s\n", e.what());
    std::fflush(stdout);
    ExitProcess(4);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int threads = argc > 1 ? std::atoi(argv[1]) : 100;
  for (int i = 0; i < threads; ++i) {
    if (!UniqueHandle(CreateThread(nullptr, 0, &Worker, nullptr, 0, nullptr))) return 2;
  }
  while (g_ready < threads) Sleep(1);
  const std::string how = argc > 2 ? argv[2] : "return";
  std::printf("main ends: %s\n", how.c_str());
  std::fflush(stdout);
  if (how == "exit") std::exit(0);
  if (how == "ExitProcess") ExitProcess(0);
  if (how == "_exit") _exit(0);
  return 0;
}
