// Probe: the memory each load and unload of a DLL leaves behind in the process.
//   probe_dllrounds.exe DLL [EXPORT] [ROUNDS] [--pin=DLL]... [--where]
// Loads the DLL, calls EXPORT (a function without arguments, when named), unloads it, ROUNDS
// times (default 400), and prints the growth of the process's private bytes per round over the
// second half of the rounds (the first half settles the heap and the loader's caches).
// --pin=DLL loads that DLL once before the rounds and keeps it, so that what it leaves at its
// own unload (a DLL the rounds' DLL imports) is told apart from the rounds' DLL.
// --where also says where the growth is: the committed private regions of the address space
// (VirtualQuery) and the busy blocks of the process's heaps (HeapWalk) that are new after the
// second half, grouped by size, with the first bytes of one block of each group.
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

double PrivateBytes() {
  PROCESS_MEMORY_COUNTERS_EX c{};
  c.cb = sizeof c;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&c), sizeof c)) return 0;
  // Wine answers PrivateUsage with the committed private memory, as Windows does.
  return static_cast<double>(c.PrivateUsage ? c.PrivateUsage : c.PagefileUsage);
}

bool Round(const char* dll, const char* name, int round) {
  HMODULE m = LoadLibraryA(dll);
  if (!m) {
    std::fprintf(stderr, "round %d: cannot load %s (error %lu)\n", round + 1, dll, GetLastError());
    return false;
  }
  if (name) {
    auto fn = reinterpret_cast<int (*)()>(reinterpret_cast<void*>(GetProcAddress(m, name)));
    if (!fn) {
      std::fprintf(stderr, "round %d: %s has no export %s\n", round + 1, dll, name);
      return false;
    }
    fn();
  }
  if (!FreeLibrary(m)) {
    std::fprintf(stderr, "round %d: cannot unload %s (error %lu)\n", round + 1, dll, GetLastError());
    return false;
  }
  return true;
}

// One committed private region: its base, size, protection and the base of its allocation.
struct Region {
  uintptr_t base, size, allocationBase;
  DWORD protect;
};

// The snapshots below are taken into storage reserved beforehand, so that taking one does not
// itself allocate what it measures.
struct Snapshot {
  std::vector<Region> regions;
  std::vector<std::pair<uintptr_t, uintptr_t>> blocks;  // busy heap blocks: address, size
  Snapshot() {
    regions.reserve(1 << 16);
    blocks.reserve(1 << 20);
  }
};

void TakeSnapshot(Snapshot& s) {
  s.regions.clear();
  s.blocks.clear();
  MEMORY_BASIC_INFORMATION mbi;
  for (uintptr_t a = 0x10000; VirtualQuery(reinterpret_cast<void*>(a), &mbi, sizeof mbi) == sizeof mbi;) {
    if (mbi.State == MEM_COMMIT && mbi.Type == MEM_PRIVATE && s.regions.size() < s.regions.capacity())
      s.regions.push_back({reinterpret_cast<uintptr_t>(mbi.BaseAddress), mbi.RegionSize,
                           reinterpret_cast<uintptr_t>(mbi.AllocationBase), mbi.Protect});
    uintptr_t next = reinterpret_cast<uintptr_t>(mbi.BaseAddress) + mbi.RegionSize;
    if (next <= a) break;
    a = next;
  }
  HANDLE heaps[64];
  DWORD n = GetProcessHeaps(64, heaps);
  for (DWORD h = 0; h < n && h < 64; ++h) {
    if (!HeapLock(heaps[h])) continue;
    PROCESS_HEAP_ENTRY e{};
    while (HeapWalk(heaps[h], &e))
      if ((e.wFlags & PROCESS_HEAP_ENTRY_BUSY) && s.blocks.size() < s.blocks.capacity())
        s.blocks.emplace_back(reinterpret_cast<uintptr_t>(e.lpData), e.cbData);
    HeapUnlock(heaps[h]);
  }
}

void PrintBytes(uintptr_t address, uintptr_t size) {
  const auto* p = reinterpret_cast<const unsigned char*>(address);
  uintptr_t n = size < 48 ? size : 48;
  std::printf("      ");
  for (uintptr_t i = 0; i < n; ++i) std::printf("%02x%s", p[i], i % 4 == 3 ? " " : "");
  std::printf(" |");
  for (uintptr_t i = 0; i < n; ++i) std::putchar(p[i] >= 32 && p[i] < 127 ? p[i] : '.');
  std::printf("|\n");
}

void PrintWhere(const Snapshot& before, const Snapshot& after, int rounds) {
  uintptr_t committedBefore = 0, committedAfter = 0;
  for (const Region& r : before.regions) committedBefore += r.size;
  for (const Region& r : after.regions) committedAfter += r.size;
  std::printf("  committed private regions: %zu, %.0f KB -> %zu, %.0f KB (%.1f KB a round)\n",
              before.regions.size(), committedBefore / 1024.0, after.regions.size(),
              committedAfter / 1024.0, (double(committedAfter) - double(committedBefore)) / 1024.0 / rounds);
  // Regions that are new or grew, by (size, protection).
  std::map<uintptr_t, uintptr_t> old;
  for (const Region& r : before.regions) old[r.base] = r.size;
  std::map<std::pair<uintptr_t, DWORD>, std::pair<int, uintptr_t>> grown;
  for (const Region& r : after.regions) {
    auto it = old.find(r.base);
    if (it != old.end() && it->second >= r.size) continue;
    auto& g = grown[{r.size - (it == old.end() ? 0 : it->second), r.protect}];
    if (g.first++ == 0) g.second = r.base;
  }
  for (const auto& [key, g] : grown)
    std::printf("    %4d region(s) new or grown by %6zu bytes, protection %03lx (e.g. at %08zx)\n", g.first,
                key.first, key.second, g.second);
  // Busy heap blocks that are new, by size.
  std::set<std::pair<uintptr_t, uintptr_t>> oldBlocks(before.blocks.begin(), before.blocks.end());
  std::map<uintptr_t, std::pair<int, uintptr_t>> newBlocks;
  uintptr_t newBytes = 0, goneBytes = 0;
  for (const auto& b : after.blocks) {
    if (oldBlocks.erase(b)) continue;
    newBytes += b.second;
    auto& g = newBlocks[b.second];
    if (g.first++ == 0) g.second = b.first;
  }
  for (const auto& b : oldBlocks) goneBytes += b.second;
  std::printf("  heap blocks: %zu -> %zu busy, %.1f KB new and %.1f KB gone (%.1f KB a round)\n",
              before.blocks.size(), after.blocks.size(), newBytes / 1024.0, goneBytes / 1024.0,
              (double(newBytes) - double(goneBytes)) / 1024.0 / rounds);
  for (const auto& [size, g] : newBlocks) {
    if (g.first < rounds / 2) continue;  // not one a round
    std::printf("    %4d new block(s) of %zu bytes (e.g. at %08zx)\n", g.first, size, g.second);
    PrintBytes(g.second, size);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<const char*> positional;
  bool where = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--pin=", 6) == 0) {
      if (!LoadLibraryA(argv[i] + 6)) {
        std::fprintf(stderr, "cannot load %s (error %lu)\n", argv[i] + 6, GetLastError());
        return 3;
      }
    } else if (std::strcmp(argv[i], "--where") == 0) {
      where = true;
    } else {
      positional.push_back(argv[i]);
    }
  }
  if (positional.empty()) {
    std::fprintf(stderr, "usage: probe_dllrounds DLL [EXPORT] [ROUNDS] [--pin=DLL]... [--where]\n");
    return 2;
  }
  const char* dll = positional[0];
  const char* name = positional.size() > 1 && positional[1][0] ? positional[1] : nullptr;
  const int rounds = positional.size() > 2 ? std::atoi(positional[2]) : 400;
  Snapshot* before = where ? new Snapshot : nullptr;
  Snapshot* after = where ? new Snapshot : nullptr;
  for (int i = 0; i < rounds / 2; ++i)
    if (!Round(dll, name, i)) return 3;
  if (before) TakeSnapshot(*before);
  const double start = PrivateBytes();
  for (int i = rounds / 2; i < rounds; ++i)
    if (!Round(dll, name, i)) return 3;
  const double end = PrivateBytes();
  if (after) TakeSnapshot(*after);
  const int measured = rounds - rounds / 2;
  std::printf("%s%s%s: %.1f KB a round over %d rounds (private bytes %.0f KB to %.0f KB)\n", dll,
              name ? " calling " : "", name ? name : "", (end - start) / 1024.0 / measured, measured,
              start / 1024, end / 1024);
  if (where) PrintWhere(*before, *after, measured);
  return 0;
}
