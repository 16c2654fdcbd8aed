#include "winadmin/waitwnd.h"

#include <cstring>
#include <exception>

#include "diagnostics/exceptions.h"
#include "diagnostics/language.h"
#include "base/ownmodule.h"
#include "base/owners.h"
#include "threadstore/threadstore.h"
#include "diagnostics/winapilog.h"
#include "text/inttext.h"

namespace winutil {

namespace {

WNDPROC DefProc() { return reinterpret_cast<WNDPROC>(&DefWindowProcA); }

// ---- thunk pool ----

SpinLockWord g_poolLock = 0;
uint8_t* g_newestBlock = nullptr;  // its first 4 bytes link to the block made before it
uint8_t* g_freeThunks = nullptr;   // a free thunk's handler field links to the next free one

ThreadVar g_pendingException;  // per thread: std::exception_ptr* left by a handler

void Put32(uint8_t* at, uint32_t v) { std::memcpy(at, &v, 4); }
uint32_t Get32(const uint8_t* at) {
  uint32_t v;
  std::memcpy(&v, at, 4);
  return v;
}
uint32_t Addr(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// Windows calls a thunk; its call leaves the address of the thunk's (code, object) pair on the
// stack, and the block's stub pops it into ECX before jumping here. Declared thiscall, this
// function takes that pair from ECX and the four window-procedure arguments from the stack, and
// pops them itself, as a window procedure must.
LRESULT __attribute__((thiscall)) CommonWindowProc(uintptr_t methodAddress, HWND, UINT message,
                                                   WPARAM wParam, LPARAM lParam) {
  const TWndMethod* method = reinterpret_cast<const TWndMethod*>(methodAddress);
  TWndMessage record{message, wParam, lParam, 0};
  try {
    method->Code(method->Object, record);
  } catch (...) {
    // Unwinding through the system's dispatching frames is not possible: keep the exception
    // for the code that dispatched the message.
    auto** slot = static_cast<std::exception_ptr**>(ThreadVarPtr(g_pendingException, sizeof(void*)));
    if (slot && !*slot) *slot = new std::exception_ptr(std::current_exception());
    record.Result = 0;
  }
  return record.Result;
}

// Lays out a new block; returns it with its thunks pushed on the free list.
uint8_t* NewThunkBlock() {
  auto* block = static_cast<uint8_t*>(
      VirtualAlloc(nullptr, kThunkBlockSize, MEM_COMMIT, PAGE_EXECUTE_READWRITE));
  if (!block) throw std::bad_alloc();
  Put32(block, Addr(g_newestBlock));
  block[kThunkStubOffset] = 0x59;      // pop ecx: the thunk's pair address
  block[kThunkStubOffset + 1] = 0xE9;  // jmp rel32
  Put32(block + kThunkStubOffset + 2,
        Addr(reinterpret_cast<const void*>(&CommonWindowProc)) - Addr(block + kFirstThunkOffset));
  for (uint32_t i = 0; i < kThunksPerBlock; ++i) {
    uint8_t* thunk = block + kFirstThunkOffset + i * kThunkSize;
    thunk[0] = 0xE8;  // call the stub
    Put32(thunk + 1, Addr(block + kThunkStubOffset) - Addr(thunk + 5));
    Put32(thunk + 5, Addr(g_freeThunks));
    Put32(thunk + 9, 0);
    g_freeThunks = thunk;
  }
  FlushInstructionCache(GetCurrentProcess(), block, kThunkBlockSize);
  g_newestBlock = block;
  return block;
}

}  // namespace

const void* CommonWindowProcAddress() { return reinterpret_cast<const void*>(&CommonWindowProc); }

WNDPROC MakeWindowThunk(TWndMethod method) {
  SpinLockGuard lock(g_poolLock);
  if (!g_freeThunks) NewThunkBlock();
  uint8_t* thunk = g_freeThunks;
  g_freeThunks = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(Get32(thunk + 5)));
  Put32(thunk + 5, Addr(reinterpret_cast<const void*>(method.Code)));
  Put32(thunk + 9, Addr(method.Object));
  return reinterpret_cast<WNDPROC>(thunk);
}

void FreeWindowThunk(WNDPROC thunk) {
  if (!thunk) return;
  auto* p = reinterpret_cast<uint8_t*>(thunk);
  SpinLockGuard lock(g_poolLock);
  Put32(p + 5, Addr(g_freeThunks));
  g_freeThunks = p;
}

bool IsWindowThunk(const void* address) {
  const uint32_t a = Addr(address);
  SpinLockGuard lock(g_poolLock);
  for (const uint8_t* block = g_newestBlock; block;
       block = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(Get32(block)))) {
    const uint32_t first = Addr(block + kFirstThunkOffset);
    if (a >= first && a < first + kThunksPerBlock * kThunkSize) return (a - first) % kThunkSize == 0;
  }
  return false;
}

void RethrowWindowHandlerException() {
  auto** slot = static_cast<std::exception_ptr**>(PeekThreadVarPtr(g_pendingException));
  if (!slot || !*slot) return;
  std::exception_ptr e = **slot;
  delete *slot;
  *slot = nullptr;
  std::rethrow_exception(e);
}

// ---- tool windows ----

HWND AllocateToolWindow(std::string_view className, std::string_view windowName, TWndMethod method) {
  WNDPROC thunk = method ? MakeWindowThunk(method) : nullptr;
  try {
    const std::string cls = className.empty() ? std::string(kCommonToolWndClass) : std::string(className);
    const std::string title(windowName);
    HINSTANCE instance = OwnModule();
    WNDCLASSA known{};
    const bool registered = GetClassInfoA(instance, cls.c_str(), &known) != 0;
    // A class left with another window procedure (by an older copy of this code or by anyone
    // else) would route the window's first messages elsewhere: register it anew.
    if (!registered || known.lpfnWndProc != DefProc()) {
      if (registered) UnregisterClassA(cls.c_str(), instance);
      WNDCLASSA wc{};
      wc.lpfnWndProc = DefProc();
      wc.hInstance = instance;
      wc.lpszClassName = cls.c_str();
      RegisterClassA(&wc);
    }
    HWND window = CreateWindowExA(WS_EX_TOOLWINDOW, cls.c_str(), title.c_str(), WS_POPUP, 0, 0, 0, 0,
                                  nullptr, nullptr, instance, nullptr);
    if (!window) {
      FreeWindowThunk(thunk);
      return nullptr;
    }
    if (thunk) SetWindowLongA(window, GWL_WNDPROC, static_cast<LONG>(Addr(reinterpret_cast<void*>(thunk))));
    return window;
  } catch (...) {
    FreeWindowThunk(thunk);
    throw;
  }
}

void DeallocateToolWindow(HWND window) {
  auto proc = reinterpret_cast<WNDPROC>(static_cast<uintptr_t>(
      static_cast<uint32_t>(GetWindowLongA(window, GWL_WNDPROC))));
  DestroyWindow(window);
  // Only a thunk of the pool goes back to it: a window whose procedure someone replaced must
  // not feed a foreign address to the free list.
  if (proc && proc != DefProc() && IsWindowThunk(reinterpret_cast<const void*>(proc))) FreeWindowThunk(proc);
}

// ---- the wait window ----

bool ServiceWaitTimedOut(int32_t timeout, uint32_t startTick, uint32_t nowTick) {
  if (timeout <= 0) return true;
  return CompareUInt32(static_cast<int32_t>(TickDiff(nowTick, startTick)), timeout) >= 0;
}

TWaitWnd::TWaitWnd() : TObjectDbg(TracedAs<TWaitWnd>{}) {
  Handle = AllocateToolWindow(kClassName, "", TWndMethod{&TWaitWnd::WindowHandler, this});
  if (!Handle) RaiseLastWinAPIError(SErrCreateWindow(), "CreateWindow");
}

TWaitWnd::~TWaitWnd() {
  Cancel();
  if (Handle) DeallocateToolWindow(Handle);
  Handle = nullptr;
}

void TWaitWnd::WindowHandler(void* object, TWndMessage& message) {
  auto* self = static_cast<TWaitWnd*>(object);
  if (self->CancelOnClose &&
      (message.Msg == WM_CLOSE || message.Msg == WM_DESTROY || message.Msg == WM_QUIT)) {
    self->Cancel();
    message.Result = 0;
    return;
  }
  message.Result = DefWindowProcA(self->Handle, message.Msg, message.WParam, message.LParam);
}

bool TWaitWnd::MessageStep() {
  HWND filter = AllThreadMessages ? nullptr : Handle;
  MSG msg{};
  if (!wapi::PeekMessage(&msg, filter, 0, 0, PM_NOREMOVE)) {
    Sleep(50);
    if (Waiting && OnWait) InvokeCallback(nullptr, this, OnWait);
  } else {
    const BOOL got = GetMessageA(&msg, filter, 0, 0);
    if (got == 0) {
      if (CancelOnClose) Cancel();
    } else if (got != -1) {  // -1: nothing was retrieved, so there is nothing to dispatch
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
      RethrowWindowHandlerException();
      if (Waiting && msg.message == WM_TIMER && OnWait) InvokeCallback(nullptr, this, OnWait);
    }
  }
  return Waiting;
}

void TWaitWnd::Wait(PlainCallbackResult checkFunction, MethodCallbackResult checkMethod) {
  if (Waiting) RaiseLibraryException<EWaitWndError>(SErrEnclosedWait());
  Waiting = true;
  wapi::SetTimer(Handle, 1, 50, nullptr);
  bool cancelled = false;
  {
    ScopeExit endWait([this] {
      wapi::KillTimer(Handle, 1);
      Waiting = false;
    });
    while (InvokeCallbackResult(checkFunction, this, checkMethod) == 0) {
      if (!MessageStep()) {
        cancelled = true;
        break;
      }
    }
  }
  if (cancelled) RaiseLibraryException<EWaitWndError>(SErrWaitCanceled());
}

void TWaitWnd::WaitForService(int32_t timeout, IServiceStatusSource* source, uint32_t serviceHandle,
                              uint32_t targetState) {
  if (Waiting) RaiseLibraryException<EWaitWndError>(SErrEnclosedWait());
  Params.Integers[0] = timeout;
  Params.Integers[1] = static_cast<int32_t>(GetTickCount());
  Params.Integers[2] = static_cast<int32_t>(serviceHandle);
  Params.Integers[3] = static_cast<int32_t>(targetState);
  Params.Pointer = source;
  ScopeExit clear([this] { Params = TUniversalParams{}; });
  Wait(nullptr, MethodCallbackResult{this, &TWaitWnd::ServiceCheck});
}

int32_t TWaitWnd::ServiceCheck(void* object, void*) {
  auto* self = static_cast<TWaitWnd*>(object);
  const TUniversalParams& p = self->Params;
  if (ServiceWaitTimedOut(p.Integers[0], static_cast<uint32_t>(p.Integers[1]), GetTickCount())) return 1;
  auto* source = static_cast<IServiceStatusSource*>(p.Pointer);
  if (!source) return 0;
  return source->QueryServiceStatus(static_cast<uint32_t>(p.Integers[2])) ==
         static_cast<uint32_t>(p.Integers[3]);
}

}  // namespace winutil
