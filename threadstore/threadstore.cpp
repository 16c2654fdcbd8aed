#include "threadstore/threadstore.h"

#include <ole2.h>

#include <cstdlib>
#include <cstring>
#include <exception>

namespace winutil {

LazyGlobal g_libraryTlsSlot;

namespace {

std::atomic<ExitProc> g_exitHead{nullptr};
std::atomic<bool> g_processEnding{false};
std::atomic<NotifyProc> g_notifyHead{nullptr};

LazyGlobal g_processLock;
LazyGlobal g_blockList;  // value: PointerList*
LazyGlobal g_ole;        // value: 1 once initialised; the result is kept beside it
HRESULT g_oleResult = E_FAIL;

SpinLockWord g_layoutLock = 0;
std::atomic<uint32_t> g_layoutCounter{0};

SpinLockWord g_blockListLock = 0;
bool g_blockHookInstalled = false;
NotifyProc g_blockPreviousHook = nullptr;

// A thread block: its data size, then the variables at their offsets (offset 4 is the first
// variable byte, counted from the block's start).
struct ThreadBlockHeader {
  uint32_t size;
};

int32_t ProcessLockProviderFn(void*) {
  return static_cast<int32_t>(reinterpret_cast<uintptr_t>(GetProcessLock()));
}

// Registers a clean-up at the head of the exit chain. Owners register under guards of their
// own (OLE's is not the process lock), so the head is swapped atomically.
void RegisterExit(ExitProc cleanup, ExitProc& previous) {
  previous = g_exitHead.load();
  while (!g_exitHead.compare_exchange_weak(previous, cleanup)) {
  }
}

void RestoreAndCallExit(ExitProc previous) {
  g_exitHead.store(previous);
  if (previous) previous();
}

void SwallowAfterBeeps() {
  for (int i = 0; i < 3; ++i) MessageBeep(static_cast<UINT>(-1));
}

// --- the library's own globals ---------------------------------------------------------------

void ReleaseProcessLock(uintptr_t v) {
  auto* cs = reinterpret_cast<CRITICAL_SECTION*>(v);
  DeleteCriticalSection(cs);
  std::free(cs);
}
void CleanupProcessLock() { FinalizeLazyGlobal(g_processLock, &ReleaseProcessLock); }

void ReleaseTlsSlot(uintptr_t v) { TlsFree(static_cast<DWORD>(v - 1)); }
void CleanupTlsSlot() { FinalizeLazyGlobal(g_libraryTlsSlot, &ReleaseTlsSlot); }

void ReleaseBlock(uintptr_t v) { std::free(reinterpret_cast<void*>(v)); }
void ReleaseBlockList(uintptr_t v) {
  // Runs at unload, when only the unloading thread is left in the library.
  auto* list = reinterpret_cast<PointerList*>(v);
  PointerListClear(*list, &ReleaseBlock);
  delete list;
}
void CleanupBlockList() { FinalizeLazyGlobal(g_blockList, &ReleaseBlockList); }

PointerList* GetBlockList() {
  return reinterpret_cast<PointerList*>(LazyGlobalValue(
      g_blockList, &CleanupBlockList, ProcessLockProvider(),
      [] { return reinterpret_cast<uintptr_t>(new (std::nothrow) PointerList()); }));
}

void ReleaseOle(uintptr_t) {
  if (SUCCEEDED(g_oleResult)) OleUninitialize();
}
void CleanupOle() { FinalizeLazyGlobal(g_ole, &ReleaseOle); }

ThreadBlockHeader* CurrentBlock(uint32_t slot) {
  if (slot == 0) return nullptr;
  return static_cast<ThreadBlockHeader*>(ThreadTlsValue(slot - 1));
}

// Releases the calling thread's block (process or thread detach).
void FreeCurrentBlock() {
  if (g_blockList.finalized) return;
  uint32_t slot = g_libraryTlsSlot.value.load();
  ThreadBlockHeader* block = CurrentBlock(slot);
  if (!block) return;
  TlsSetValue(slot - 1, nullptr);
  {
    GuardHold guard(ProcessLockProvider(), g_blockListLock);
    if (auto* list = reinterpret_cast<PointerList*>(g_blockList.value.load()))
      PointerListRemove(*list, reinterpret_cast<uintptr_t>(block));
  }
  std::free(block);
}

void BlockListHook(uint32_t reason) {
  if (reason == DLL_PROCESS_DETACH || reason == DLL_THREAD_DETACH) FreeCurrentBlock();
  if (g_blockPreviousHook) g_blockPreviousHook(reason);
}

}  // namespace

// --- spin lock and guard -----------------------------------------------------------------------

void SpinLock(SpinLockWord& word) {
  while (InterlockedExchange(&word, 1) != 0) {
    // Only the ending thread is left: whoever holds the lock was stopped inside it.
    if (g_processEnding.load(std::memory_order_relaxed)) return;
    Sleep(0);
  }
}

void MarkProcessEnding() { g_processEnding.store(true); }

bool ProcessEnding() { return g_processEnding.load(); }

void SpinUnlock(SpinLockWord& word) { InterlockedExchange(&word, 0); }

LockProvider ProcessLockProvider() { return LockProvider{&ProcessLockProviderFn, {}}; }

CRITICAL_SECTION* EnterGuard(const LockProvider& provider, SpinLockWord& word) {
  CRITICAL_SECTION* cs = nullptr;
  if (provider.fn || provider.method)
    cs = reinterpret_cast<CRITICAL_SECTION*>(
        static_cast<uintptr_t>(InvokeCallbackResult(provider.fn, nullptr, provider.method)));
  if (cs) {
    if (!g_processEnding.load(std::memory_order_relaxed)) {
      EnterCriticalSection(cs);
      return cs;
    }
    // A section owned by a thread that ExitProcess stopped is never left again.
    if (TryEnterCriticalSection(cs)) return cs;
  }
  SpinLock(word);
  return nullptr;
}

void LeaveGuard(CRITICAL_SECTION* token, SpinLockWord& word) {
  if (token)
    LeaveCriticalSection(token);
  else
    SpinUnlock(word);
}

// --- exit chain and notifications ------------------------------------------------------------

ExitProc ExitChainHead() { return g_exitHead.load(); }

void RunExitChain() {
  ExitProc head = g_exitHead.load();
  if (head) head();
}

void CallLibraryNotify(uint32_t reason) {
  NotifyProc head = g_notifyHead.load();
  if (head) head(reason);
}

// --- lazy globals ------------------------------------------------------------------------------

bool BeginLazyInit(LazyGlobal& global, ExitProc cleanup, const LockProvider& provider,
                   CRITICAL_SECTION*& token) {
  token = nullptr;
  if (global.value.load(std::memory_order_acquire) != 0 || global.finalized) return false;
  CRITICAL_SECTION* t = EnterGuard(provider, global.lock);
  if (global.value.load() == 0 && !global.finalized) {
    if (!global.registered) {
      RegisterExit(cleanup, global.previousExit);
      global.registered = true;
    }
    token = t;
    return true;
  }
  LeaveGuard(t, global.lock);
  return false;
}

void EndLazyInit(LazyGlobal& global, CRITICAL_SECTION* token) { LeaveGuard(token, global.lock); }

void FinalizeLazyGlobal(LazyGlobal& global, ReleaseValueProc release) {
  try {
    global.finalized = true;
    std::exception_ptr failure;
    uintptr_t v = global.value.load();
    if (v != 0) {
      try {
        if (release) release(v);
      } catch (...) {
        failure = std::current_exception();
      }
      global.value.store(0);
    }
    if (global.registered) RestoreAndCallExit(global.previousExit);
    if (failure) std::rethrow_exception(failure);
  } catch (...) {
    SwallowAfterBeeps();
  }
}

CRITICAL_SECTION* GetProcessLock() {
  // The process lock guards its own creation with its spin lock only.
  return reinterpret_cast<CRITICAL_SECTION*>(
      LazyGlobalValue(g_processLock, &CleanupProcessLock, LockProvider{}, []() -> uintptr_t {
        auto* cs = static_cast<CRITICAL_SECTION*>(std::malloc(sizeof(CRITICAL_SECTION)));
        if (cs) InitializeCriticalSection(cs);
        return reinterpret_cast<uintptr_t>(cs);
      }));
}

uint32_t GetTlsSlot() {
  return static_cast<uint32_t>(
      LazyGlobalValue(g_libraryTlsSlot, &CleanupTlsSlot, ProcessLockProvider(), []() -> uintptr_t {
        DWORD index = TlsAlloc();
        // A failed allocation leaves 0, so the next use tries again.
        return index == TLS_OUT_OF_INDEXES ? 0 : static_cast<uintptr_t>(index) + 1;
      }));
}

HRESULT EnsureOleInitialized() {
  // OleInitialize loads libraries, which takes the loader lock: it runs under OLE's own lock
  // word, which no thread's end ever waits for, rather than under the process lock.
  LazyGlobalValue(g_ole, &CleanupOle, LockProvider{}, []() -> uintptr_t {
    g_oleResult = OleInitialize(nullptr);
    return 1;
  });
  return g_oleResult;
}

// --- pointer list ------------------------------------------------------------------------------

int32_t PointerListGrowth(int32_t capacity) {
  if (capacity > 64) return capacity / 4;
  if (capacity > 8) return 16;
  return 4;
}

void PointerListAdd(PointerList& list, uintptr_t item) {
  int32_t needed = list.count + 1;
  if (needed > list.capacity) {
    int32_t grown = list.capacity + PointerListGrowth(list.capacity);
    int32_t capacity = needed > grown ? needed : grown;
    auto* items = static_cast<uintptr_t*>(std::realloc(list.items, capacity * sizeof(uintptr_t)));
    if (!items) throw std::bad_alloc();
    list.items = items;
    list.capacity = capacity;
  }
  list.items[list.count++] = item;
}

bool PointerListRemove(PointerList& list, uintptr_t item) {
  for (int32_t i = 0; i < list.count; ++i) {
    if (list.items[i] == item) {
      std::memmove(list.items + i, list.items + i + 1, (list.count - i - 1) * sizeof(uintptr_t));
      --list.count;
      return true;
    }
  }
  return false;
}

void PointerListClear(PointerList& list, ReleaseValueProc release) {
  if (release) {
    for (int32_t i = list.count - 1; i >= 0; --i) release(list.items[i]);
  }
  std::free(list.items);
  list.items = nullptr;
  list.capacity = 0;
  list.count = 0;
}

// --- per-thread variables ----------------------------------------------------------------------

uint32_t ThreadVarLayoutSize() { return g_layoutCounter.load(); }

void* TlsValueByCall(DWORD index) {
  LastErrorKeeper keep;
  return TlsGetValue(index);
}

void* ThreadVarPtr(ThreadVar& var, uint32_t size) {
  if (var.offset.load(std::memory_order_acquire) == 0) {
    GuardHold guard(ProcessLockProvider(), g_layoutLock);
    if (var.offset.load() == 0) {
      uint32_t counter = g_layoutCounter.load();
      g_layoutCounter.store(counter + size);
      var.offset.store(counter + 4, std::memory_order_release);
    }
  }
  uint32_t offset = var.offset.load(std::memory_order_acquire);
  uint32_t slot = GetTlsSlot();
  ThreadBlockHeader* old = CurrentBlock(slot);
  uint32_t counter = g_layoutCounter.load(std::memory_order_acquire);
  if (old && old->size >= counter) return reinterpret_cast<char*>(old) + offset;

  auto* block = static_cast<ThreadBlockHeader*>(std::malloc(counter + 4));
  if (!block) throw std::bad_alloc();
  char* data = reinterpret_cast<char*>(block) + 4;
  uint32_t kept = old ? old->size : 0;
  if (kept) std::memcpy(data, reinterpret_cast<char*>(old) + 4, kept);
  std::memset(data + kept, 0, counter - kept);
  block->size = counter;
  if (slot) TlsSetValue(slot - 1, block);

  {
    // The list may fail to grow: the guard is left all the same.
    GuardHold guard(ProcessLockProvider(), g_blockListLock);
    if (PointerList* list = GetBlockList()) {
      if (!g_blockHookInstalled) {
        g_blockPreviousHook = g_notifyHead.load();
        g_notifyHead.store(&BlockListHook);
        g_blockHookInstalled = true;
      }
      PointerListAdd(*list, reinterpret_cast<uintptr_t>(block));
      if (old) PointerListRemove(*list, reinterpret_cast<uintptr_t>(old));
    }
  }
  if (old) std::free(old);
  return data + (offset - 4);
}

// --- per-thread singletons ---------------------------------------------------------------------

bool BeginThreadInstance(void** slot, ThreadSingletonDesc& desc, ExitProc exitProc,
                         const LockProvider& provider, NotifyProc hook) {
  if (*slot != nullptr || desc.finalized) return false;
  GuardHold guard(provider, desc.lock);
  bool make = false;
  if (*slot == nullptr && !desc.finalized) {
    if (!desc.registered) {
      RegisterExit(exitProc, desc.previousExit);
      if (hook) {
        desc.previousHook = g_notifyHead.load();
        g_notifyHead.store(hook);
      }
      desc.registered = true;
    }
    if (!desc.instances) desc.instances = new (std::nothrow) PointerList();
    make = desc.instances != nullptr;
  }
  return make;
}

bool EndThreadInstance(void* instance, ThreadSingletonDesc& desc, const LockProvider& provider) {
  GuardHold guard(provider, desc.lock);
  const bool kept = !desc.finalized && desc.instances;
  if (kept) {
    try {
      PointerListAdd(*desc.instances, reinterpret_cast<uintptr_t>(instance));
    } catch (...) {
      // Out of memory for the list: the instance still serves its thread, which releases it
      // when it ends.
    }
  }
  return kept;
}

void FreeThreadInstance(ThreadSingletonDesc& desc, ReleaseValueProc release,
                        const LockProvider& provider) {
  auto** slot = static_cast<void**>(PeekThreadVarPtr(desc.slot));
  if (!slot || !*slot) return;
  void* instance = nullptr;
  {
    GuardHold guard(provider, desc.lock);
    instance = *slot;
    *slot = nullptr;
    if (desc.instances) PointerListRemove(*desc.instances, reinterpret_cast<uintptr_t>(instance));
  }
  // Released outside the guard: a destructor may take the loader lock.
  try {
    release(reinterpret_cast<uintptr_t>(instance));
  } catch (...) {
  }
}

void FinalizeThreadSingleton(ThreadSingletonDesc& desc, ReleaseValueProc release) {
  try {
    // A thread still making its instance finds the descriptor finalized when it comes to add
    // it, and releases it itself.
    PointerList* list = nullptr;
    {
      GuardHold guard(ProcessLockProvider(), desc.lock);
      desc.finalized = true;
      // From here on no thread's block holds the slot, so every peek finds no instance.
      desc.slot.offset.store(0, std::memory_order_release);
      list = desc.instances;
      desc.instances = nullptr;
    }
    std::exception_ptr failure;
    if (list) {
      // Every instance is released, last created first, even when one release throws.
      for (int32_t i = list->count - 1; i >= 0; --i) {
        try {
          release(list->items[i]);
        } catch (...) {
          if (!failure) failure = std::current_exception();
        }
      }
      PointerListClear(*list, nullptr);
      delete list;
    }
    if (desc.registered) RestoreAndCallExit(desc.previousExit);
    if (failure) std::rethrow_exception(failure);
  } catch (...) {
    SwallowAfterBeeps();
  }
}

void ThreadSingletonNotify(ThreadSingletonDesc& desc, ReleaseValueProc release, uint32_t reason) {
  if (!desc.finalized && (reason == DLL_PROCESS_DETACH || reason == DLL_THREAD_DETACH))
    FreeThreadInstance(desc, release, ProcessLockProvider());
  if (desc.previousHook) desc.previousHook(reason);
}

}  // namespace winutil
