/// \file
/// The runtime's reference-counted byte string, as it crosses the host boundary.
///
/// One heap block: a 32-bit reference count at -8 from the first character, the 32-bit length
/// at -4, the characters and a NUL after them. A text field holds the address of the first
/// character, or null for the empty string. A count of -1 marks a constant (a literal in some
/// module's image): it is never counted or freed.
#pragma once
#include "base/version.h"
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include "runtime/rtlapi.h"

/// A new string with count 1 holding len bytes of p (null for len 0).
PK_RTL_API char* RtlStrNew(const char* p, int32_t len);
/// Takes one more reference; nothing for the empty string or a constant.
PK_RTL_API void RtlStrAddRef(const char* s);
/// Drops one reference and frees the string with the last; nothing for the empty string or a
/// constant.
PK_RTL_API void RtlStrRelease(const char* s);
/// String assignment into a text field: takes a reference to value, then releases the old one.
/// A constant is copied into a counted string, so that the field never points into the image of
/// a module that may be unloaded before the field's owner lets it go.
PK_RTL_API void RtlStrAssign(char** field, const char* value);
/// Empties a text field, releasing its string.
PK_RTL_API void RtlStrClear(char** field);
/// The reference count: -1 for a constant, 0 for the empty string.
PK_RTL_API int32_t RtlStrRefCount(const char* s);
/// The length in bytes; 0 for the empty string.
PK_RTL_API int32_t RtlStrLength(const char* s);

/// A literal laid out as a constant runtime string.
template <size_t N>
struct RtlConstStr {
  int32_t ref = -1;     ///< The constant's count.
  int32_t len = N - 1;  ///< The length without the NUL.
  char text[N];         ///< The characters and the NUL.
  /// Lays out the literal s.
  constexpr RtlConstStr(const char (&s)[N]) : text{} {
    for (size_t i = 0; i < N; ++i) text[i] = s[i];
  }
  /// The text, as a field holds it.
  const char* c_str() const { return text; }
};

/// Owner of one reference, for code on either side of the boundary.
class RtlString {
 public:
  RtlString() = default;
  /// A new counted string holding a copy of s.
  explicit RtlString(std::string_view s) : p_(RtlStrNew(s.data(), static_cast<int32_t>(s.size()))) {}
  /// Takes its own reference to an existing text (as a field holds it).
  static RtlString Ref(const char* text) {
    RtlString r;
    RtlStrAssign(&r.p_, text);
    return r;
  }
  /// Shares o's string: one more reference.
  RtlString(const RtlString& o) { RtlStrAssign(&p_, o.p_); }
  /// Takes o's reference over, leaving o empty.
  RtlString(RtlString&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  /// Shares o's string, releasing the old one after.
  RtlString& operator=(const RtlString& o) {
    RtlStrAssign(&p_, o.p_);
    return *this;
  }
  /// Takes o's reference over, releasing the old one.
  RtlString& operator=(RtlString&& o) noexcept {
    if (this != &o) {
      RtlStrClear(&p_);
      p_ = o.p_;
      o.p_ = nullptr;
    }
    return *this;
  }
  ~RtlString() { RtlStrClear(&p_); }

  const char* get() const { return p_; }       ///< The text field's value: null when empty.
  /// The text; "" when empty.
  const char* c_str() const { return p_ ? p_ : ""; }
  /// The length in bytes.
  int32_t size() const { return RtlStrLength(p_); }
  /// True for the empty string.
  bool empty() const { return p_ == nullptr; }
  /// The bytes, without copying.
  std::string_view view() const { return {c_str(), static_cast<size_t>(size())}; }
  /// A copy of the bytes.
  std::string str() const { return std::string(view()); }
  char** field() { return &p_; }                ///< The field, for runtime calls that assign into it.
  /// Hands the reference to the caller and leaves the owner empty.
  char* release() {
    char* p = p_;
    p_ = nullptr;
    return p;
  }

 private:
  char* p_ = nullptr;
};
