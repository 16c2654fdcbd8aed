#include "threadstore/threadstore.h"

#include <gtest/gtest.h>
#include <ole2.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "base/owners.h"
#include "tests/common/childrun.h"
#include "tests/common/testfiles.h"

using namespace winutil;
using namespace winutil::test;

namespace {

// --- pointer list ------------------------------------------------------------------------------

TEST(PointerList, GrowsByTheDeltaOfItsCapacity) {
  // Capacities seen while adding one item at a time: +4 below 9, +16 from 9 to 64, +1/4 above.
  PointerList list;
  std::vector<int32_t> capacities;
  for (uintptr_t i = 0; i < 130; ++i) {
    PointerListAdd(list, i);
    if (capacities.empty() || capacities.back() != list.capacity) capacities.push_back(list.capacity);
  }
  EXPECT_EQ(capacities, (std::vector<int32_t>{4, 8, 12, 28, 44, 60, 76, 95, 118, 147}));
  EXPECT_EQ(list.count, 130);
  EXPECT_EQ(list.items[129], 129u);
  PointerListClear(list, nullptr);
}

std::vector<uintptr_t>* g_released;
void RecordRelease(uintptr_t v) { g_released->push_back(v); }

TEST(PointerList, RemoveKeepsOrderAndClearReleasesLastFirst) {
  PointerList list;
  for (uintptr_t v = 1; v <= 5; ++v) PointerListAdd(list, v);
  EXPECT_TRUE(PointerListRemove(list, 3));
  EXPECT_FALSE(PointerListRemove(list, 9));
  std::vector<uintptr_t> released;
  g_released = &released;
  PointerListClear(list, &RecordRelease);
  EXPECT_EQ(released, (std::vector<uintptr_t>{5, 4, 2, 1}));
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(list.capacity, 0);
  EXPECT_EQ(list.items, nullptr);
}

// --- spin lock and guard -----------------------------------------------------------------------

TEST(SpinLock, ExcludesOtherThreads) {
  SpinLockWord word = 0;
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        SpinLock(word);
        long v = counter;
        if (i % 100 == 0) Sleep(0);
        counter = v + 1;
        SpinUnlock(word);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 8000);
  EXPECT_EQ(word, 0);
}

TEST(SpinLockGuard, HoldsTheLockForItsScopeOnly) {
  SpinLockWord word = 0;
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "left by an exception" : "left normally");
    try {
      SpinLockGuard lock(word);
      EXPECT_EQ(word, 1);
      if (fails) throw std::bad_alloc();
    } catch (const std::bad_alloc&) {
    }
    EXPECT_EQ(word, 0);
  }
}

TEST(Guard, PrefersTheProvidersCriticalSection) {
  SpinLockWord word = 0;
  CRITICAL_SECTION* token = EnterGuard(ProcessLockProvider(), word);
  EXPECT_EQ(token, GetProcessLock());
  EXPECT_EQ(word, 0) << "the spin lock is not taken when a critical section exists";
  LeaveGuard(token, word);

  token = EnterGuard(LockProvider{}, word);
  EXPECT_EQ(token, nullptr);
  EXPECT_EQ(word, 1);
  LeaveGuard(token, word);
  EXPECT_EQ(word, 0);
}

// Whether another thread could enter the process lock at once.
bool ProcessLockFree() {
  bool entered = false;
  std::thread([&] {
    entered = TryEnterCriticalSection(GetProcessLock()) != 0;
    if (entered) LeaveCriticalSection(GetProcessLock());
  }).join();
  return entered;
}

TEST(GuardHold, LeavesTheGuardOnEveryWayOut) {
  const struct Case {
    const char* name;
    LockProvider provider;
    bool fails;
  } cases[] = {
      {"spin lock, left normally", LockProvider{}, false},
      {"spin lock, left by an exception", LockProvider{}, true},
      {"critical section, left normally", ProcessLockProvider(), false},
      {"critical section, left by an exception", ProcessLockProvider(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpinLockWord word = 0;
    try {
      GuardHold guard(c.provider, word);
      if (guard.token()) {
        EXPECT_EQ(guard.token(), GetProcessLock());
        EXPECT_FALSE(ProcessLockFree());
      } else {
        EXPECT_EQ(word, 1);
      }
      if (c.fails) throw std::bad_alloc();
    } catch (const std::bad_alloc&) {
    }
    EXPECT_EQ(word, 0);
    EXPECT_TRUE(ProcessLockFree());
  }
}

// A lazy global whose first creation fails: the guard is left, so the next use makes the value.
LazyGlobal g_failingOnce;
void CleanupFailingOnce() { FinalizeLazyGlobal(g_failingOnce, nullptr); }

TEST(LazyGlobal, AFailedCreationLeavesTheGuard) {
  int attempts = 0;
  auto create = [&]() -> uintptr_t {
    if (++attempts == 1) throw std::bad_alloc();
    return 42;
  };
  EXPECT_THROW(LazyGlobalValue(g_failingOnce, &CleanupFailingOnce, LockProvider{}, create), std::bad_alloc);
  EXPECT_EQ(g_failingOnce.lock, 0);
  EXPECT_EQ(LazyGlobalValue(g_failingOnce, &CleanupFailingOnce, LockProvider{}, create), 42u);
  EXPECT_EQ(attempts, 2);
  EXPECT_EQ(g_failingOnce.lock, 0);
}

// --- per-thread variables ----------------------------------------------------------------------

ThreadVar g_first, g_second;

void RunThread(const std::function<void()>& fn) { std::thread(fn).join(); }

TEST(ThreadVar, LaterThreadsGetEveryVariableZeroFilled) {
  char* firstInA = nullptr;
  RunThread([&] {
    firstInA = static_cast<char*>(ThreadVarPtr(g_first, 3));
    firstInA[0] = 'x';
    firstInA[2] = 'z';
    // A second variable laid out after the block was made: the block grows and keeps the first.
    auto* second = static_cast<char*>(ThreadVarPtr(g_second, 5));
    std::memset(second, 0x5A, 5);
    auto* first = static_cast<char*>(ThreadVarPtr(g_first, 3));
    EXPECT_EQ(first[0], 'x');
    EXPECT_EQ(first[2], 'z');
    EXPECT_EQ(second - first, 3) << "offsets follow each other without alignment";
  });
  EXPECT_EQ(g_second.offset - g_first.offset, 3u);
  RunThread([&] {
    auto* first = static_cast<char*>(ThreadVarPtr(g_first, 3));
    auto* second = static_cast<char*>(ThreadVarPtr(g_second, 5));
    EXPECT_EQ(std::string(first, 3), std::string(3, '\0'));
    EXPECT_EQ(std::string(second, 5), std::string(5, '\0'));
    EXPECT_NE(first[0], 'x');
    // The block is already large enough: the same address again.
    EXPECT_EQ(ThreadVarPtr(g_second, 5), second);
  });
}

ThreadVar g_peekHeld;
ThreadVar g_peekLater;

TEST(ThreadVar, PeekSeesOnlyWhatTheThreadsBlockHolds) {
  RunThread([&] {
    auto* held = ThreadVarPtr(g_peekHeld, 4);
    // Laid out by another thread after this thread's block was made: the block ends where
    // the new variable starts, so peeking must not hand out its address.
    RunThread([&] { ThreadVarPtr(g_peekLater, 4); });
    EXPECT_EQ(PeekThreadVarPtr(g_peekHeld), held);
    EXPECT_EQ(PeekThreadVarPtr(g_peekLater), nullptr);
    // Asking for it properly grows the block; then peeking finds it.
    auto* later = ThreadVarPtr(g_peekLater, 4);
    EXPECT_EQ(PeekThreadVarPtr(g_peekLater), later);
  });
}

// --- per-thread singletons -----------------------------------------------------------------------

struct Counted {
  int marker = 7;
};

TEST(ThreadSingleton, EachThreadHasItsOwnInstanceAndKeepsLastError) {
  using Instances = ThreadSingleton<Counted>;
  Counted* mine = Instances::Get();
  ASSERT_NE(mine, nullptr);
  SetLastError(1234);
  EXPECT_EQ(Instances::Get(), mine);
  EXPECT_EQ(GetLastError(), 1234u);
  Counted* other = nullptr;
  RunThread([&] { other = Instances::Get(); });
  EXPECT_NE(other, nullptr);
  EXPECT_NE(other, mine);
  // The other thread's instance went with its thread: the executable glue, linked into every
  // program of the library, passed the thread's detach on.
  EXPECT_EQ(Instances::Descriptor().instances->count, 1);
  Instances::FreeCurrent();
  EXPECT_EQ(Instances::Descriptor().instances->count, 0);
  Counted* again = Instances::Get();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->marker, 7);
}

// An object whose constructor lays out a per-thread variable of its own, which grows (moves)
// the thread's block while the singleton is being made.
ThreadVar g_grownByConstructor;
int g_growerMade = 0;
struct Grower {
  Grower() {
    ++g_growerMade;
    ThreadVarPtr(g_grownByConstructor, 16);
  }
};

TEST(ThreadSingleton, ConstructorThatLaysOutVariablesKeepsItsInstance) {
  using Instances = ThreadSingleton<Grower>;
  Grower* first = nullptr;
  Grower* second = nullptr;
  RunThread([&] {
    first = Instances::Get();
    second = Instances::Get();
  });
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(second, first) << "the instance went into the thread's block before it moved";
  EXPECT_EQ(g_growerMade, 1);
}

// --- OLE -----------------------------------------------------------------------------------------

TEST(EnsureOleInitialized, CallsOleInitializeOnce) {
  RunThread([] {
    HRESULT first = EnsureOleInitialized();
    EXPECT_EQ(first, S_OK);
    // A second OleInitialize on this thread would have answered S_FALSE.
    EXPECT_EQ(EnsureOleInitialized(), first);
    EXPECT_EQ(OleInitialize(nullptr), S_FALSE) << "the first call did initialise this thread";
    OleUninitialize();
  });
}

// --- the test DLL: races and the unload ------------------------------------------------------------

std::mutex g_logMutex;
std::vector<std::string> g_log;
void __cdecl CollectLog(const char* line) {
  std::lock_guard<std::mutex> lock(g_logMutex);
  g_log.emplace_back(line);
}

class StoreDll : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log.clear();
    module_.reset(LoadLibraryA((TestBinDir() + "storedll.dll").c_str()));
    ASSERT_TRUE(module_);
    Fn<void (*)(void(__cdecl*)(const char*))>("SetLog")(&CollectLog);
  }
  template <class F>
  F Fn(const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module_.get(), name)));
  }
  void Unload() { module_.reset(); }
  UniqueModule module_;
};

// Threads that start together on one event.
void RaceThreads(int n, const std::function<void(int)>& body) {
  const UniqueHandle go(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  std::vector<std::thread> threads;
  for (int i = 0; i < n; ++i)
    threads.emplace_back([&, i] {
      WaitForSingleObject(go.get(), INFINITE);
      body(i);
    });
  Sleep(20);
  SetEvent(go.get());
  for (auto& t : threads) t.join();
}

TEST_F(StoreDll, RacingThreadsCreateALazyGlobalOnce) {
  auto useSlow = Fn<unsigned (*)()>("UseSlowGlobal");
  std::vector<unsigned> values(8);
  RaceThreads(8, [&](int i) { values[i] = useSlow(); });
  for (unsigned v : values) EXPECT_EQ(v, 44u);
  EXPECT_EQ(Fn<int (*)()>("SlowCreations")(), 1);
}

TEST_F(StoreDll, RacingThreadsGetOneProcessLock) {
  // Each load of the DLL starts without a process lock: race for it a few times.
  for (int round = 0; round < 5; ++round) {
    if (round > 0) {
      Unload();
      module_.reset(LoadLibraryA((TestBinDir() + "storedll.dll").c_str()));
      ASSERT_TRUE(module_);
    }
    auto lockAddress = Fn<void* (*)()>("ProcessLockAddress");
    void* seen[2] = {};
    RaceThreads(2, [&](int i) { seen[i] = lockAddress(); });
    EXPECT_NE(seen[0], nullptr);
    EXPECT_EQ(seen[0], seen[1]) << "round " << round;
    EXPECT_EQ(lockAddress(), seen[0]);
  }
}

TEST_F(StoreDll, UnloadRunsEveryCleanUpOnceInReverseOrder) {
  EXPECT_EQ(Fn<unsigned (*)()>("UseGlobalA")(), 11u);
  EXPECT_EQ(Fn<unsigned (*)()>("UseThrowingGlobal")(), 33u);
  auto useProbe = Fn<int (*)()>("UseProbe");

  // Three threads make their probes one after another and stay alive through the unload.
  const UniqueHandle release(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) {
    const UniqueHandle made(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    threads.emplace_back([&, made = made.get()] {
      int id = useProbe();
      EXPECT_EQ(useProbe(), id) << "the same instance on the second call";
      SetEvent(made);
      WaitForSingleObject(release.get(), INFINITE);
    });
    WaitForSingleObject(made.get(), INFINITE);
  }
  EXPECT_EQ(Fn<unsigned (*)()>("UseGlobalB")(), 22u);
  Unload();
  SetEvent(release.get());
  for (auto& t : threads) t.join();

  std::vector<std::string> expected = {
      "make probe 1", "make probe 2", "make probe 3",
      "release B 22",                                    // last registered, first cleaned
      "free probe 3", "free probe 2", "free probe 1",    // last created first
      "release T",                                       // throws; the chain goes on
      "release A 11",
      "after probe=0 A=0 lock=0",                        // nothing is made again
  };
  EXPECT_EQ(g_log, expected);
}

TEST_F(StoreDll, ThreadDetachReleasesThatThreadsInstance) {
  EXPECT_EQ(Fn<unsigned (*)()>("UseGlobalA")(), 11u);
  auto useProbe = Fn<int (*)()>("UseProbe");
  RunThread([&] { EXPECT_EQ(useProbe(), 1); });
  EXPECT_EQ(useProbe(), 2);
  Unload();
  std::vector<std::string> expected = {
      "make probe 1", "free probe 1",  // at the thread's end
      "make probe 2", "free probe 2",  // the unloading thread's, at process detach
      "release A 11",
      "after probe=0 A=0 lock=0",
  };
  EXPECT_EQ(g_log, expected);
}

TEST(ExeGlue, ExecutableReleasesThreadInstancesAndRunsTheExitChain) {
  ChildResult r = RunChild(TestBinDir() + "exeglue_probe.exe", "exeglue_probe.exe");
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.exitCode, 0u);
  std::string normalized;
  for (char c : r.output)
    if (c != '\r') normalized += c;
  EXPECT_EQ(normalized, "make 1\nmake 2\nfree 2\nmain returns\nfree 1\n");
}

// A DLL that links the library and has no line of its own for it: every unload releases the
// thread's traced service object and writes a clean summary, 30 loads and unloads in a row.
TEST(DllGlue, DllWithoutDllMainIsCleanedUpAtEachUnload) {
  const TraceFilesOf trace("autodll");
  const std::string& log = trace.log;
  DeleteFileA(log.c_str());
  ASSERT_TRUE(trace.Mark());
  constexpr int kRounds = 30;
  for (int round = 0; round < kRounds; ++round) {
    const UniqueModule dll(LoadLibraryA((TestBinDir() + "autodll.dll").c_str()));
    ASSERT_TRUE(dll);
    using UseFn = int (*)();
    auto use = reinterpret_cast<UseFn>(reinterpret_cast<void*>(GetProcAddress(dll.get(), "Use")));
    ASSERT_NE(use, nullptr);
    EXPECT_EQ(use(), 1);
  }  // unloaded here, round by round
  DeleteFileA(trace.marker.c_str());
  int summaries = 0, clean = 0, made = 0, freed = 0;
  for (const std::string& line : SplitCrLfLines(ReadWholeFile(log))) {
    if (line.find("\tAPPLFREE\tKGLBINFN\t") != std::string::npos) {
      ++summaries;
      clean += line.substr(line.rfind('\t') + 1) == "0,0;0,0;0,0;0,0;0,0;0,0;0,0;0,0;0,0;0,0;";
    } else if (line.find("\tTWindowsAPI") != std::string::npos) {
      ++(line.find("\tOBJCINIT\t") != std::string::npos ? made : freed);
    }
  }
  DeleteFileA(log.c_str());
  EXPECT_EQ(summaries, kRounds);
  EXPECT_EQ(clean, kRounds);
  EXPECT_EQ(made, kRounds);
  EXPECT_EQ(freed, kRounds);
}

// The bytes held in busy blocks of all the process's heaps.
size_t HeapBusyBytes() {
  HANDLE heaps[64];
  DWORD n = GetProcessHeaps(64, heaps);
  size_t busy = 0;
  for (DWORD h = 0; h < n && h < 64; ++h) {
    if (!HeapLock(heaps[h])) continue;
    PROCESS_HEAP_ENTRY e{};
    while (HeapWalk(heaps[h], &e))
      if (e.wFlags & PROCESS_HEAP_ENTRY_BUSY) busy += e.cbData;
    HeapUnlock(heaps[h]);
  }
  return busy;
}

// How many TLS indexes the process can still allocate.
size_t FreeTlsIndexes() {
  std::vector<DWORD> taken;
  for (DWORD i; (i = TlsAlloc()) != TLS_OUT_OF_INDEXES;) taken.push_back(i);
  for (DWORD i : taken) TlsFree(i);
  return taken.size();
}

// Loads and unloads of a DLL that links the library give back what the DLL took. The static C++
// runtime's emergency exception pool alone was 18944 bytes a round; what is left (the static
// thread library's memory for the unloading thread, 224 bytes) is far below the bound.
// Every round took a TLS index for good, so that a host's 1086th load ended the process.
TEST(DllGlue, LoadAndUnloadRoundsGiveTheirMemoryAndTlsIndexesBack) {
  const std::string dll = TestBinDir() + "autodll.dll";
  auto round = [&](const char* name) {
    HMODULE m = LoadLibraryA(dll.c_str());
    if (!m) return false;
    auto fn = reinterpret_cast<int (*)()>(reinterpret_cast<void*>(GetProcAddress(m, name)));
    bool ok = fn && fn() == 1;
    return FreeLibrary(m) && ok;
  };
  for (const char* name : {"Nothing", "Use"}) {
    SCOPED_TRACE(name);
    constexpr int kSettle = 20, kRounds = 60;
    for (int i = 0; i < kSettle; ++i) ASSERT_TRUE(round(name));
    const size_t indexes = FreeTlsIndexes();
    const size_t before = HeapBusyBytes();
    for (int i = 0; i < kRounds; ++i) ASSERT_TRUE(round(name));
    const size_t after = HeapBusyBytes();
    const double perRound = (static_cast<double>(after) - static_cast<double>(before)) / kRounds;
    EXPECT_LT(perRound, 4096.0) << before << " busy heap bytes before the rounds, " << after << " after";
    EXPECT_EQ(FreeTlsIndexes(), indexes) << "free TLS indexes after " << kRounds << " rounds";
  }
}

}  // namespace
