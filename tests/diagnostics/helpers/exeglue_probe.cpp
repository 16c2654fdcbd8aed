// Program that links the library and does nothing for its clean-up (the executable glue comes
// with the link): a thread's singleton is released when the thread ends, and the main thread's
// at process exit, after main returns.
#include <windows.h>

#include <cstdio>

#include "base/owners.h"
#include "threadstore/threadstore.h"

using namespace winutil;

namespace {
volatile LONG g_count = 0;
struct Probe {
  int id;
  Probe() : id(InterlockedIncrement(&g_count)) { std::printf("make %d\n", id); }
  ~Probe() {
    std::printf("free %d\n", id);
    std::fflush(stdout);
  }
};
using Probes = ThreadSingleton<Probe>;

DWORD WINAPI Worker(void*) {
  Probes::Get();
  return 0;
}
}  // namespace

int main() {
  Probes::Get();
  {
    const UniqueHandle t(CreateThread(nullptr, 0, &Worker, nullptr, 0, nullptr));
    WaitForSingleObject(t.get(), INFINITE);
  }
  std::printf("main returns\n");
  std::fflush(stdout);
  return 0;
}
