/// \file
/// Hidden tool windows whose messages reach an object's handler, and the wait window built on
/// them.
///
/// A window-procedure thunk is 13 bytes of x86 code in a shared executable block: Windows calls
/// it as a window procedure, it hands the address of its (code, object) pair to the common
/// window procedure, which calls the handler with a message record and returns its result.
/// Blocks of 4096 bytes hold 314 thunks each and are never released; free thunks form one
/// process-wide last-in, first-out list under a spin lock.
///
/// TWaitWnd keeps a thread's own small message loop running while it waits for a condition,
/// polling it about every 50 ms from a timer on its hidden window.
#pragma once
#include "base/version.h"
#include "base/winsdk.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "diagnostics/objectdbg.h"
#include "text/strings.h"

namespace winutil {

/// The message record a handler receives; Result goes back to Windows.
struct TWndMessage {
  UINT Msg;        ///< The message.
  WPARAM WParam;   ///< Its first parameter.
  LPARAM LParam;   ///< Its second parameter.
  LRESULT Result;  ///< What the window procedure returns.
};

/// A handler's code: called with its object and the message.
using TWndMethodCode = void (*)(void* object, TWndMessage& message);
/// A handler method: the code and the object it runs on. Its layout is the thunk's data.
struct TWndMethod {
  TWndMethodCode Code = nullptr;  ///< The handler; null: none.
  void* Object = nullptr;         ///< The object it runs on.
  /// True when a handler is set.
  explicit operator bool() const { return Code != nullptr; }
};

// Block and thunk geometry.
inline constexpr uint32_t kThunkBlockSize = 4096;  ///< Bytes of one executable block.
inline constexpr uint32_t kThunkSize = 13;         ///< Bytes of one thunk.
inline constexpr uint32_t kThunksPerBlock = 314;   ///< Thunks in one block.
inline constexpr uint32_t kThunkStubOffset = 4;    ///< Offset of the stub, after the next-block link.
inline constexpr uint32_t kFirstThunkOffset = 10;  ///< Offset of the first thunk.

/// A window procedure that calls method; taken from the pool, which grows by a block when empty.
WNDPROC MakeWindowThunk(TWndMethod method);
/// Returns a thunk to the pool; null is ignored.
void FreeWindowThunk(WNDPROC thunk);
/// Whether an address is a thunk of the pool (free or in use).
bool IsWindowThunk(const void* address);
/// The common window procedure's entry, which every block's stub jumps to.
const void* CommonWindowProcAddress();

/// The class name used when none is given.
inline constexpr const char* kCommonToolWndClass = "CommonToolWnd";
/// A hidden WS_EX_TOOLWINDOW popup of the class (registered anew in this module unless it is
/// already registered with DefWindowProcA); the window procedure is a thunk for the method when
/// one is given. Null when Windows refused the window.
HWND AllocateToolWindow(std::string_view className, std::string_view windowName, TWndMethod method);
/// Destroys the window and returns its thunk, if it has one, to the pool.
void DeallocateToolWindow(HWND window);
/// An exception that left a handler is held for the thread until the code that dispatched the
/// message takes it up: Windows' own frames are never unwound. Rethrows it, if there is one.
/// \throws std::exception (or any object) that the handler raised, once.
void RethrowWindowHandlerException();

/// The state query a service wait polls; the service-control layer supplies it.
class IServiceStatusSource {
 public:
  /// The service's current state (a SERVICE_STATUS dwCurrentState); raises on failure.
  virtual uint32_t QueryServiceStatus(uint32_t serviceHandle) = 0;

 protected:
  ~IServiceStatusSource() = default;
};

/// The wait parameters. A service wait uses Integers[0] timeout (ms), [1] the start tick,
/// [2] the service handle, [3] the target state and Pointer the status source; otherwise all
/// zero.
struct TUniversalParams {
  int32_t Integers[5] = {};  ///< Numbers; see above for a service wait.
  std::string Strings[3];    ///< Texts; unused by the service wait.
  void* Pointer = nullptr;   ///< The status source of a service wait.
};

/// Whether a service wait of `timeout` ms begun at `startTick` is over at `nowTick`: at once for
/// a timeout of 0 or less, else when the elapsed ticks (modulo 2^32) reach it.
bool ServiceWaitTimedOut(int32_t timeout, uint32_t startTick, uint32_t nowTick);

/// A traced hidden window that runs the thread's messages while it waits.
class TWaitWnd : public TObjectDbg {
  PK_TRACED_CLASS(TWaitWnd)
 public:
  /// Makes the hidden window.
  /// \throws EWinAPIError with CreateWindow's error when Windows refuses the window.
  TWaitWnd();
  TWaitWnd(const TWaitWnd&) = delete;
  TWaitWnd& operator=(const TWaitWnd&) = delete;

 protected:
  ~TWaitWnd() override;

 public:

  /// Returns when the check is true: the function (given this window) when set, else the
  /// method, else never.
  /// \throws EWaitWndError "Enclosed wait request" when called inside another wait of this
  ///         window, "Waiting canceled" when Cancel was called or (with CancelOnClose) the window
  ///         was closed; whatever the check or OnWait raised, passed on.
  void Wait(PlainCallbackResult checkFunction, MethodCallbackResult checkMethod);
  /// Waits until the service is in the target state or the timeout (ms; 0 or less: none) has
  /// passed; source polls the state of serviceHandle. The caller tells the two ends apart by the
  /// state.
  /// \throws EWaitWndError as Wait; whatever source's QueryServiceStatus raised, passed on.
  void WaitForService(int32_t timeout, IServiceStatusSource* source, uint32_t serviceHandle,
                      uint32_t targetState);
  /// Ends the running wait: Wait raises "Waiting canceled".
  void Cancel() { Waiting = false; }

  HWND Handle = nullptr;           ///< The hidden window.
  bool CancelOnClose = true;       ///< WM_CLOSE, WM_DESTROY or WM_QUIT cancels the wait.
  bool AllThreadMessages = false;  ///< Run every message of the thread, not only the window's own.
  bool Waiting = false;            ///< True while a wait runs.
  TUniversalParams Params;         ///< The running wait's parameters.
  /// Called with this window as its argument about every 50 ms while waiting.
  MethodCallback OnWait;

 private:
  static void WindowHandler(void* object, TWndMessage& message);
  static int32_t ServiceCheck(void* object, void* arg);
  bool MessageStep();
};

}  // namespace winutil
