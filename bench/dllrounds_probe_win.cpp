// Probe: the memory each load and unload of a DLL leaves behind in the process.
//   probe_dllrounds.exe DLL [EXPORT] [ROUNDS]   (default 400 rounds)
// Loads the DLL, calls EXPORT (a function without arguments, when named), unloads it, ROUNDS
// times, and prints the growth of the process's private bytes per round over the second half
// of the rounds (the first half settles the heap and the loader's caches).
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cstdlib>

namespace {

double PrivateBytes() {
  PROCESS_MEMORY_COUNTERS_EX c{};
  c.cb = sizeof c;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&c), sizeof c)) return 0;
  // Wine answers PrivateUsage with the committed private memory, as Windows does.
  return static_cast<double>(c.PrivateUsage ? c.PrivateUsage : c.PagefileUsage);
}

bool Round(const char* dll, const char* name) {
  HMODULE m = LoadLibraryA(dll);
  if (!m) return false;
  if (name) {
    auto fn = reinterpret_cast<int (*)()>(reinterpret_cast<void*>(GetProcAddress(m, name)));
    if (!fn) return false;
    fn();
  }
  return FreeLibrary(m) != 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: probe_dllrounds DLL [EXPORT] [ROUNDS]\n");
    return 2;
  }
  const char* name = argc > 2 && argv[2][0] ? argv[2] : nullptr;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 400;
  for (int i = 0; i < rounds / 2; ++i)
    if (!Round(argv[1], name)) return 3;
  const double before = PrivateBytes();
  for (int i = rounds / 2; i < rounds; ++i)
    if (!Round(argv[1], name)) return 3;
  const double after = PrivateBytes();
  std::printf("%s%s%s: %.1f KB a round over %d rounds (private bytes %.0f KB to %.0f KB)\n", argv[1],
              name ? " calling " : "", name ? name : "", (after - before) / 1024.0 / (rounds - rounds / 2),
              rounds - rounds / 2, before / 1024, after / 1024);
  return 0;
}
