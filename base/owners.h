/// \file
/// Owners of Windows handles, of a mutex held, of the thread's last error, and a scope's own
/// clean-up. Each releases or restores what it holds on every way out, exceptions included, so
/// an algorithm never closes a handle or frees a lock by hand.
///
/// Header-only and built on the Windows API alone, so every layer from the per-thread storage
/// up, the runtime DLL and the tools can use it.
#pragma once
#include "base/version.h"
#include "base/winsdk.h"
#include <oleauto.h>

#include <exception>
#include <utility>

namespace winutil {

/// Owns one handle of a kind. Traits tells how the kind is told empty and closed: `Type`,
/// `Valid(h)` and `Close(h)`, which tells whether the system accepted the close.
template <class Traits>
class UniqueAny {
 public:
  using Type = typename Traits::Type;  ///< The handle type.

  /// Holds nothing.
  UniqueAny() = default;
  /// Takes h over.
  explicit UniqueAny(Type h) : h_(h) {}
  /// Takes other's handle over.
  UniqueAny(UniqueAny&& other) noexcept : h_(other.release()) {}
  /// Closes the handle held and takes other's over.
  UniqueAny& operator=(UniqueAny&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueAny(const UniqueAny&) = delete;
  UniqueAny& operator=(const UniqueAny&) = delete;
  ~UniqueAny() { reset(); }

  /// True while it holds a handle.
  bool valid() const { return Traits::Valid(h_); }
  /// True while it holds a handle.
  explicit operator bool() const { return valid(); }
  /// The handle, still owned.
  Type get() const { return h_; }
  /// Hands the handle to the caller and holds nothing.
  Type release() { return std::exchange(h_, Type{}); }
  /// Closes the handle held, then takes h over.
  void reset(Type h = Type{}) {
    if (valid()) Traits::Close(h_);
    h_ = h;
  }
  /// For calls that return the handle through an out-parameter: the old one is closed first.
  Type* put() {
    reset();
    return &h_;
  }
  /// Closes now and tells whether the system accepted the close (a write may fail only here).
  bool Close() {
    const bool had = valid();
    Type h = release();
    return !had || Traits::Close(h);
  }

 private:
  Type h_{};
};

namespace owner_traits {
inline bool ValidHandle(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }

struct Kernel {  // file, process, thread, section, event
  using Type = HANDLE;
  static bool Valid(HANDLE h) { return ValidHandle(h); }
  static bool Close(HANDLE h) { return CloseHandle(h) != 0; }
};
struct Find {  // FindFirstFile
  using Type = HANDLE;
  static bool Valid(HANDLE h) { return ValidHandle(h); }
  static bool Close(HANDLE h) { return FindClose(h) != 0; }
};
struct Module {  // LoadLibrary
  using Type = HMODULE;
  static bool Valid(HMODULE h) { return h != nullptr; }
  static bool Close(HMODULE h) { return FreeLibrary(h) != 0; }
};
struct View {  // MapViewOfFile
  using Type = void*;
  static bool Valid(void* p) { return p != nullptr; }
  static bool Close(void* p) { return UnmapViewOfFile(p) != 0; }
};
struct RegistryKey {  // RegOpenKeyEx
  using Type = HKEY;
  static bool Valid(HKEY k) { return k != nullptr; }
  static bool Close(HKEY k) { return RegCloseKey(k) == ERROR_SUCCESS; }
};
struct LocalMem {  // buffers the system allocates for the caller (FORMAT_MESSAGE_ALLOCATE_BUFFER)
  using Type = HLOCAL;
  static bool Valid(HLOCAL p) { return p != nullptr; }
  static bool Close(HLOCAL p) { return LocalFree(p) == nullptr; }
};
struct MutexHold {  // a mutex the thread has waited for and now owns
  using Type = HANDLE;
  static bool Valid(HANDLE h) { return ValidHandle(h); }
  static bool Close(HANDLE h) { return ReleaseMutex(h) != 0; }
};
struct Bstr {  // SysAllocString, and the strings an object hands back
  using Type = BSTR;
  static bool Valid(BSTR s) { return s != nullptr; }
  static bool Close(BSTR s) {
    SysFreeString(s);
    return true;
  }
};
}  // namespace owner_traits

/// A kernel handle: file, process, thread, section, event. Null and INVALID_HANDLE_VALUE both
/// mean none.
using UniqueHandle = UniqueAny<owner_traits::Kernel>;
/// A FindFirstFile search handle.
using UniqueFindHandle = UniqueAny<owner_traits::Find>;
/// A loaded library (LoadLibrary).
using UniqueModule = UniqueAny<owner_traits::Module>;
/// A mapped view of a file (MapViewOfFile).
using UniqueView = UniqueAny<owner_traits::View>;
/// An open registry key.
using UniqueHKey = UniqueAny<owner_traits::RegistryKey>;
/// A buffer the system allocated for the caller (FORMAT_MESSAGE_ALLOCATE_BUFFER).
using UniqueLocalMem = UniqueAny<owner_traits::LocalMem>;
/// A BSTR: SysAllocString's, or one an object handed back.
using UniqueBstr = UniqueAny<owner_traits::Bstr>;
/// The ownership of a mutex the thread has waited for: released (ReleaseMutex) on the way out.
/// The mutex's handle stays with its own owner, which must outlive this one.
using UniqueMutexHold = UniqueAny<owner_traits::MutexHold>;

/// Owns a COM interface pointer: released on every way out.
template <class T>
class UniqueComPtr {
 public:
  /// Holds nothing.
  UniqueComPtr() = default;
  UniqueComPtr(const UniqueComPtr&) = delete;
  UniqueComPtr& operator=(const UniqueComPtr&) = delete;
  ~UniqueComPtr() {
    if (p_) p_->Release();
  }
  /// The pointer, still owned.
  T* get() const { return p_; }
  /// For calls that hand an interface back through an out-parameter.
  T** put() { return &p_; }
  /// put() for calls that take a void**.
  void** put_void() { return reinterpret_cast<void**>(&p_); }

 private:
  T* p_ = nullptr;
};

/// Owns a handle whose close may fail and raise (a library's own checked close). A failure on
/// the normal way out reaches the caller; while another exception is on its way the close still
/// runs but its failure is dropped, so the first failure is the one the caller sees.
template <class T, class CloseFn>
class UniqueRaisingClose {
 public:
  /// Takes handle over; close(handle) runs on the way out.
  UniqueRaisingClose(T handle, CloseFn close)
      : handle_(handle), close_(std::move(close)), pending_(std::uncaught_exceptions()) {}
  UniqueRaisingClose(const UniqueRaisingClose&) = delete;
  UniqueRaisingClose& operator=(const UniqueRaisingClose&) = delete;
  /// Closes the handle; see above for when a failure is dropped.
  ~UniqueRaisingClose() noexcept(false) {
    if (!handle_) return;
    if (std::uncaught_exceptions() > pending_) {
      try {
        close_(handle_);
      } catch (...) {
      }
    } else {
      close_(handle_);
    }
  }
  /// The handle, still owned.
  T get() const { return handle_; }

 private:
  T handle_;
  CloseFn close_;
  int pending_;
};

/// Runs a clean-up on every way out of a scope, for what is not one handle (a few locals that
/// together say what to remove, a flag to set back): `ScopeExit done([&] { ... });`. The
/// clean-up must not throw.
template <class F>
class ScopeExit {
 public:
  /// Runs f when the scope is left.
  explicit ScopeExit(F f) : f_(std::move(f)) {}
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;
  ~ScopeExit() { f_(); }

 private:
  F f_;
};

/// Keeps the calling thread's last error: sets it back on the way out when it has changed, so
/// work done on the side never changes what the caller's GetLastError reports. The functions
/// default to the plain Windows calls; the logged wrappers can be given instead.
template <auto GetFn = &::GetLastError, auto SetFn = &::SetLastError>
class BasicLastErrorKeeper {
 public:
  /// Saves the last error.
  BasicLastErrorKeeper() : saved_(GetFn()) {}
  BasicLastErrorKeeper(const BasicLastErrorKeeper&) = delete;
  BasicLastErrorKeeper& operator=(const BasicLastErrorKeeper&) = delete;
  /// Sets the saved last error back when it has changed.
  ~BasicLastErrorKeeper() {
    if (GetFn() != saved_) SetFn(saved_);
  }
  /// The saved last error.
  DWORD saved() const { return saved_; }

 private:
  DWORD saved_;
};
/// Keeps the last error through the plain Windows calls.
using LastErrorKeeper = BasicLastErrorKeeper<>;

}  // namespace winutil
