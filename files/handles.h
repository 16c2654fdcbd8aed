// Owners of Windows handles: each releases what it holds on every way out, so an algorithm
// never closes a handle by hand.
#pragma once
#include <windows.h>

#include <utility>

// A kernel handle (file, process, thread, section); null and INVALID_HANDLE_VALUE both mean none.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE h) : h_(h) {}
  UniqueHandle(UniqueHandle&& other) noexcept : h_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    reset(other.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return h_; }
  HANDLE release() { return std::exchange(h_, nullptr); }
  void reset(HANDLE h = nullptr) {
    if (valid()) CloseHandle(h_);
    h_ = h;
  }
  // For calls that return the handle through an out-parameter: the old one is closed first.
  HANDLE* put() {
    reset();
    return &h_;
  }
  // Closes now and tells whether the system accepted the close (a write may fail only here).
  bool Close() {
    const bool had = valid();
    HANDLE h = release();
    return !had || CloseHandle(h) != 0;
  }

 private:
  HANDLE h_ = nullptr;
};

// A loaded library.
class UniqueModule {
 public:
  UniqueModule() = default;
  explicit UniqueModule(HMODULE h) : h_(h) {}
  UniqueModule(const UniqueModule&) = delete;
  UniqueModule& operator=(const UniqueModule&) = delete;
  ~UniqueModule() { reset(); }
  explicit operator bool() const { return h_ != nullptr; }
  HMODULE get() const { return h_; }
  void reset(HMODULE h = nullptr) {
    if (h_) FreeLibrary(h_);
    h_ = h;
  }

 private:
  HMODULE h_ = nullptr;
};

// A mapped view of a section.
class UniqueView {
 public:
  explicit UniqueView(void* p) : p_(p) {}
  UniqueView(const UniqueView&) = delete;
  UniqueView& operator=(const UniqueView&) = delete;
  ~UniqueView() {
    if (p_) UnmapViewOfFile(p_);
  }
  explicit operator bool() const { return p_ != nullptr; }
  const void* get() const { return p_; }

 private:
  void* p_;
};
