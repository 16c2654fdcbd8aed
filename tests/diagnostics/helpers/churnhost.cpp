// Threads that come and go: churnhost.exe static|dll [threads] [at a time]
// Starts the threads in groups (5000 in groups of 64 unless told otherwise); each takes the
// thread's service object and ends at once. "static" uses the library linked into this
// program (thread ends reach it through the executable glue), "dll" the library inside
// storedll.dll (through its DllMain), which is unloaded at the end.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "base/owners.h"
#include "winadmin/services.h"

using namespace winutil;

namespace {

using UseFn = int (*)();
UseFn g_use = nullptr;
volatile LONG g_without = 0;

int UseOwn() { return WindowsAPI() != nullptr; }

DWORD WINAPI Worker(void*) {
  if (!g_use()) InterlockedIncrement(&g_without);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "static";
  const int total = argc > 2 ? std::atoi(argv[2]) : 5000;
  const int batch = argc > 3 ? std::atoi(argv[3]) : 64;
  UniqueModule dll;
  if (mode == "dll") {
    dll.reset(LoadLibraryA("storedll.dll"));
    if (!dll) return 2;
    g_use = reinterpret_cast<UseFn>(reinterpret_cast<void*>(GetProcAddress(dll.get(), "UseWindowsAPI")));
    if (!g_use) return 3;
  } else {
    g_use = &UseOwn;
  }
  for (int started = 0; started < total;) {
    std::vector<UniqueHandle> threads;
    for (; started < total && static_cast<int>(threads.size()) < batch; ++started) {
      UniqueHandle t(CreateThread(nullptr, 0, &Worker, nullptr, 0, nullptr));
      if (t) threads.push_back(std::move(t));
      else InterlockedIncrement(&g_without);
    }
    for (const UniqueHandle& t : threads) WaitForSingleObject(t.get(), INFINITE);
  }
  dll.reset();
  std::printf("%d threads, %ld without a service object\n", total, g_without);
  std::fflush(stdout);
  return g_without == 0 ? 0 : 1;
}
