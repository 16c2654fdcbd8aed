/// \file
/// Lazy process-wide globals, per-thread storage and the exit chain.
///
/// Process-wide resources are made on first use by whichever thread comes first and are torn
/// down at unload by the exit chain, most recent registration first. Per-thread variables live
/// in one heap block per thread, reached through a single TLS index; per-thread singletons keep
/// one instance per thread in such a variable plus a list of every thread's instance, so the
/// unload can release all of them. Nothing here relies on the compiler's thread_local or on
/// function-local statics: the layout is shared by every module that links the library and is
/// driven by the library's own load/unload notifications.
#pragma once
#include "base/version.h"
#include "base/winsdk.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <new>

#include "base/owners.h"
#include "text/strings.h"

namespace winutil {

/// Spin lock: 0 free, 1 held.
using SpinLockWord = volatile LONG;
/// Takes the spin lock, spinning (and yielding) until it is free. Once the process is ending
/// (MarkProcessEnding), a lock that is still held is taken over at once: its holder was
/// stopped inside it and will never free it.
void SpinLock(SpinLockWord& word);
/// Frees the spin lock.
void SpinUnlock(SpinLockWord& word);

/// Holds the spin lock for a scope: taken when made, freed on every way out, exceptions
/// included.
class SpinLockGuard {
 public:
  /// Takes the lock (SpinLock).
  explicit SpinLockGuard(SpinLockWord& word) : word_(word) { SpinLock(word_); }
  SpinLockGuard(const SpinLockGuard&) = delete;
  SpinLockGuard& operator=(const SpinLockGuard&) = delete;
  /// Frees the lock.
  ~SpinLockGuard() { SpinUnlock(word_); }

 private:
  SpinLockWord& word_;
};

/// Lock provider: answers the address of a critical section, or 0 when there is none. The plain
/// function is preferred; the method is asked only when no plain function is given.
struct LockProvider {
  PlainCallbackResult fn = nullptr;  ///< The plain function; preferred.
  MethodCallbackResult method{};     ///< The method, asked when fn is unset.
};
/// The provider used everywhere: the process lock.
LockProvider ProcessLockProvider();

/// Guard: the provider's critical section when there is one, else the spin lock on the word.
/// The token is the entered critical section, or null when the spin lock was taken. Once the
/// process is ending, a critical section still owned by a stopped thread is passed over and the
/// spin lock taken instead.
CRITICAL_SECTION* EnterGuard(const LockProvider& provider, SpinLockWord& word);
/// Leaves what EnterGuard entered.
void LeaveGuard(CRITICAL_SECTION* token, SpinLockWord& word);

/// Holds EnterGuard's guard for a scope: left on every way out, exceptions included.
class GuardHold {
 public:
  /// Enters the guard (EnterGuard).
  GuardHold(const LockProvider& provider, SpinLockWord& word) : word_(word), token_(EnterGuard(provider, word)) {}
  GuardHold(const GuardHold&) = delete;
  GuardHold& operator=(const GuardHold&) = delete;
  /// Leaves it.
  ~GuardHold() { LeaveGuard(token_, word_); }
  /// The entered critical section, or null when the spin lock was taken.
  CRITICAL_SECTION* token() const { return token_; }

 private:
  SpinLockWord& word_;
  CRITICAL_SECTION* token_;
};

/// Exit chain: parameterless clean-up procedures; each calls the head it saved when it was
/// registered, so one call of the head runs all of them.
using ExitProc = void (*)();
/// Library notifications with the Windows reason code (0 process detach, 2 thread attach,
/// 3 thread detach); each hook calls the one it saved.
using NotifyProc = void (*)(uint32_t reason);
/// The exit chain's head; null when it is empty.
ExitProc ExitChainHead();
void RunExitChain();               ///< Calls the head once; the chain empties itself.
/// Calls the head of the notification hooks with the reason.
void CallLibraryNotify(uint32_t reason);
/// Says that the whole process is ending and the calling thread is the only one left in it
/// (the process detach of ExitProcess, which has stopped every other thread wherever it was).
/// From then on no lock of the library waits for a holder.
void MarkProcessEnding();
bool ProcessEnding();  ///< Whether MarkProcessEnding was called.

/// Release procedure of a lazy global: receives the value to release.
using ReleaseValueProc = void (*)(uintptr_t value);

/// A lazy process-wide global: its value, made on first use, and its place in the exit chain.
struct LazyGlobal {
  std::atomic<uintptr_t> value{0};  ///< The value; 0: not created.
  SpinLockWord lock = 0;            ///< Guards the first use when there is no critical section.
  bool finalized = false;           ///< Released at unload: no value any more.
  bool registered = false;          ///< Its clean-up is in the exit chain.
  ExitProc previousExit = nullptr;  ///< The chain's head before its clean-up was added.
};

/// Enters the guard when the global has no value and is not finalized, adding its clean-up to the
/// exit chain once; false, with nothing entered, otherwise.
bool BeginLazyInit(LazyGlobal& global, ExitProc cleanup, const LockProvider& provider,
                   CRITICAL_SECTION*& token);
/// Leaves the guard BeginLazyInit entered.
void EndLazyInit(LazyGlobal& global, CRITICAL_SECTION* token);
/// The clean-up step: marks the global finalized, releases its value, then restores and calls
/// the head it saved. An exception from the release or from the rest of the chain is swallowed
/// here after three system beeps, so the chain always runs to its end.
void FinalizeLazyGlobal(LazyGlobal& global, ReleaseValueProc release);

/// Accessor pattern of a lazy global. `create` makes the value; the guard is released even when
/// it throws. Returns 0 once the global has been finalized.
template <class Create>
uintptr_t LazyGlobalValue(LazyGlobal& global, ExitProc cleanup, const LockProvider& provider,
                          Create create) {
  uintptr_t v = global.value.load(std::memory_order_acquire);
  if (v != 0) return v;
  CRITICAL_SECTION* token = nullptr;
  if (BeginLazyInit(global, cleanup, provider, token)) {
    ScopeExit release([&] { EndLazyInit(global, token); });
    global.value.store(create(), std::memory_order_release);
  }
  return global.value.load(std::memory_order_acquire);
}

// The library's own lazy globals.
CRITICAL_SECTION* GetProcessLock();  ///< The process lock; null once the clean-up has run.
uint32_t GetTlsSlot();               ///< The library's TLS index + 1; 0 when none could be allocated.
HRESULT EnsureOleInitialized();      ///< The result of the process's one OleInitialize.

/// Per-thread variable: its offset in the thread block, 0 until first used.
struct ThreadVar {
  std::atomic<uint32_t> offset{0};  ///< Offset in the thread block; 0 until first used.
};
/// The calling thread's copy of the variable (size bytes, zeroed at first), laying the variable out
/// and growing the thread's block as needed.
void* ThreadVarPtr(ThreadVar& var, uint32_t size);
uint32_t ThreadVarLayoutSize();  ///< The layout counter: the bytes laid out for every thread so far.

/// The library's TLS slot global (see GetTlsSlot), read directly by the lookups below.
extern LazyGlobal g_libraryTlsSlot;

/// The calling thread's value of a TLS index, leaving its last error alone (TlsGetValue clears
/// it). On 32-bit Windows the first 64 values sit in the thread environment block at
/// fs:[0xE10], which is where TlsGetValue itself reads them; higher indexes take the call.
void* TlsValueByCall(DWORD index);
/// TlsValueByCall, read straight from the thread environment block for the first 64 indexes.
inline void* ThreadTlsValue(DWORD index) {
#if defined(__i386__)
  if (index < TLS_MINIMUM_AVAILABLE) {
    void* value;
    __asm__ __volatile__("movl %%fs:0xE10(,%1,4), %0" : "=r"(value) : "r"(index) : "memory");
    return value;
  }
#endif
  return TlsValueByCall(index);
}

/// The calling thread's block when the library's slot keeps its value in the thread environment
/// block (the first 64 indexes): read from there, with no call. Null when the thread has no
/// block, when the library has no slot yet, and when the slot's value is kept elsewhere.
inline char* ThreadBlockInTeb() {
  // The slot is held as index + 1, so no slot (0) wraps to an index past the ones kept there.
  const uintptr_t index = g_libraryTlsSlot.value.load(std::memory_order_acquire) - 1;
  if (index >= TLS_MINIMUM_AVAILABLE) return nullptr;
  return static_cast<char*>(ThreadTlsValue(static_cast<DWORD>(index)));
}

/// A variable's place in a thread block, or null when the block does not hold it. A block's
/// first 4 bytes hold its data size and the variables follow (offsets from 4 on). Blocks are
/// cut at a layout boundary, so a variable that starts inside the block lies wholly in it; one
/// laid out after the block was made starts at its end or beyond; one not laid out yet has
/// offset 0, which wraps below.
inline void* ThreadVarInBlock(char* block, uint32_t offset) {
  if (!block || offset - 4 >= *reinterpret_cast<const uint32_t*>(block)) return nullptr;
  return block + offset;
}

/// The calling thread's copy when its block already holds the variable; null otherwise. Never
/// allocates, takes no lock and leaves the last error alone.
inline void* PeekThreadVarPtr(const ThreadVar& var) {
  const uint32_t offset = var.offset.load(std::memory_order_acquire);
  const uintptr_t slot = g_libraryTlsSlot.value.load(std::memory_order_acquire);
  if (slot == 0) return nullptr;
  return ThreadVarInBlock(static_cast<char*>(ThreadTlsValue(static_cast<DWORD>(slot - 1))), offset);
}

/// PeekThreadVarPtr with no call, for a caller with a way round of its own: also null when the
/// library's slot keeps its value outside the thread environment block.
inline void* PeekThreadVarPtrInTeb(const ThreadVar& var) {
  return ThreadVarInBlock(ThreadBlockInTeb(), var.offset.load(std::memory_order_acquire));
}

/// Pointer list: growth by the larger of the needed count and capacity + delta; removal keeps
/// the order; clearing releases the items last to first.
struct PointerList {
  int32_t capacity = 0;        ///< Items the array holds.
  int32_t count = 0;           ///< Items in use.
  uintptr_t* items = nullptr;  ///< The items.
};
/// Appends an item, growing the array as needed.
void PointerListAdd(PointerList& list, uintptr_t item);
/// Removes the first occurrence of item; false when it is not there.
bool PointerListRemove(PointerList& list, uintptr_t item);
/// Releases the items last to first and empties the list.
void PointerListClear(PointerList& list, ReleaseValueProc release);
int32_t PointerListGrowth(int32_t capacity);  ///< The growth delta for a capacity.

/// Per-thread singleton descriptor.
struct ThreadSingletonDesc {
  ThreadVar slot;                     ///< 4 bytes: the calling thread's instance.
  PointerList* instances = nullptr;   ///< Every thread's instance.
  SpinLockWord lock = 0;              ///< Guards the list when there is no critical section.
  bool finalized = false;             ///< Released at unload: no instances any more.
  bool registered = false;            ///< Its clean-up and hook are in place.
  ExitProc previousExit = nullptr;    ///< The exit chain's head before its clean-up was added.
  NotifyProc previousHook = nullptr;  ///< The notification hook before its own.
};

// Locks and the system's loader lock: a thread that ends holds the loader lock while its
// instances are released (the DllMain or TLS callback of thread detach) and then waits for the
// guard of the instance list. So no guard here is ever held across a call that may take the
// loader lock: instances are made and released outside the guard, which covers only the
// registration and the list itself.

/// True when the caller is to make the calling thread's instance now; the guard is not held
/// when it returns. The new instance is then handed to EndThreadInstance.
bool BeginThreadInstance(void** slot, ThreadSingletonDesc& desc, ExitProc exitProc,
                         const LockProvider& provider, NotifyProc hook);
/// Adds the new instance to the descriptor's list; false when the library was cleaned up
/// meanwhile, and the caller then releases the instance itself.
bool EndThreadInstance(void* instance, ThreadSingletonDesc& desc, const LockProvider& provider);
/// Releases the calling thread's instance and unlists it.
void FreeThreadInstance(ThreadSingletonDesc& desc, ReleaseValueProc release,
                        const LockProvider& provider);
/// The clean-up step: marks the singleton finalized, takes its slot out of every thread's block
/// (offset 0), releases every thread's instance, last made first, then calls the rest of the exit
/// chain.
void FinalizeThreadSingleton(ThreadSingletonDesc& desc, ReleaseValueProc release);
/// The hook's work: on process or thread detach, release the calling thread's instance; then
/// pass the notification on.
void ThreadSingletonNotify(ThreadSingletonDesc& desc, ReleaseValueProc release, uint32_t reason);

/// Declares a per-thread singleton of T (default-constructed on first use in a thread, deleted
/// at unload or when its thread ends): `using DebugInfos = ThreadSingleton<TDebugInfo>;` then
/// `DebugInfos::Get()`.
template <class T>
class ThreadSingleton {
 public:
  /// The calling thread's instance, made on first use; null once the library has been cleaned
  /// up or when the instance could not be made. Keeps the caller's last-error value.
  static T* Get() {
    if (!desc_.finalized) {
      // An existing instance is found without a system call, so the last error needs no saving.
      auto** existing = static_cast<void**>(PeekThreadVarPtr(desc_.slot));
      if (existing && *existing) return static_cast<T*>(*existing);
    }
    return Make();
  }
  /// The calling thread's instance when it has one already and the library's slot keeps its
  /// value in the thread environment block; null otherwise (and once the library has been
  /// cleaned up). Makes nothing and makes no call, so a caller with a slow path of its own can
  /// hand every other case to Get.
  static T* Peek() {
    // The clean-up lays the slot out nowhere (offset 0), so no flag needs reading here.
    auto** existing = static_cast<void**>(PeekThreadVarPtrInTeb(desc_.slot));
    return existing ? static_cast<T*>(*existing) : nullptr;
  }
  /// Releases the calling thread's instance now; the next Get makes a new one.
  static void FreeCurrent() { FreeThreadInstance(desc_, &Release, ProcessLockProvider()); }
  /// The singleton's descriptor.
  static const ThreadSingletonDesc& Descriptor() { return desc_; }

 private:
  /// The first use in a thread, and every use once the thread block is gone: lays out the
  /// slot, makes the instance when there is none yet, and keeps the caller's last error.
  __attribute__((noinline)) static T* Make() {
    if (desc_.finalized) return nullptr;
    LastErrorKeeper keep;
    void** slot = static_cast<void**>(ThreadVarPtr(desc_.slot, sizeof(void*)));
    if (*slot == nullptr && BeginThreadInstance(slot, desc_, &Exit, ProcessLockProvider(), &Hook)) {
      T* instance = nullptr;
      try {
        instance = new T();
      } catch (...) {
        instance = nullptr;
      }
      if (instance && !EndThreadInstance(instance, desc_, ProcessLockProvider())) {
        Release(reinterpret_cast<uintptr_t>(instance));
        instance = nullptr;
      }
      // The constructor may have laid out per-thread variables of its own, which moves the
      // thread's block: look the slot up again.
      slot = static_cast<void**>(ThreadVarPtr(desc_.slot, sizeof(void*)));
      *slot = instance;
    }
    return static_cast<T*>(*slot);
  }
  static void Release(uintptr_t p) { std::default_delete<T>()(reinterpret_cast<T*>(p)); }
  static void Exit() { FinalizeThreadSingleton(desc_, &Release); }
  static void Hook(uint32_t reason) { ThreadSingletonNotify(desc_, &Release, reason); }
  static inline ThreadSingletonDesc desc_{};
};

}  // namespace winutil
