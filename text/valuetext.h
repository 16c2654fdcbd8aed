/// \file
/// Self-describing values as text: the tagged arguments of the debug log, the kinds of variant
/// and database type codes, and four-part version records. (The variant conversions themselves
/// need oleaut32 and live in variant_win.h.)
#pragma once
#include "base/version.h"
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "text/floattext.h"

namespace winutil {

/// Tags of an argument, in their fixed numbering.
enum class ArgTag : uint8_t {
  Integer = 0,       ///< 32-bit integer
  Boolean = 1,
  Char = 2,
  Extended = 3,     ///< extended float
  ShortString = 4,  ///< length byte and up to 255 characters
  Pointer = 5,
  CString = 6,  ///< NUL-terminated byte string
  Object = 7,   ///< object reference: shown by its class name
  Class = 8,    ///< class reference
  WideChar = 9,
  WideCString = 10,  ///< NUL-terminated wide string
  String = 11,       ///< byte string
  Currency = 12,
  Variant = 13,
  Interface = 14,
  WideString = 15,
  Int64 = 16,
};

/// One argument of a debug-log argument list: a tag and its value. Made implicitly from the
/// usual call-site values (integers, bool, char, floats, C strings, std::string, wide strings,
/// pointers, typeid(T)), so that a list reads as {"WAPI", "OpenService", name, handle}; the
/// other tags have named makers. A temporary std::string is kept in the argument; other strings
/// and pointers are referred to, not copied, and must outlive the argument.
class TArg {
 public:
  /// A 32-bit integer, as Integer.
  TArg(int32_t v) : tag_(ArgTag::Integer) { u_.i = v; }
  /// Any other integer: Integer up to 32 bits, Int64 above.
  template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> &&
             !std::is_same_v<T, char8_t> && !std::is_same_v<T, char16_t> && !std::is_same_v<T, char32_t> &&
             !std::is_same_v<T, wchar_t>)
  TArg(T v) {
    if constexpr (sizeof(T) <= 4) {
      tag_ = ArgTag::Integer;
      u_.i = static_cast<int32_t>(v);
    } else {
      tag_ = ArgTag::Int64;
      u_.i64 = static_cast<int64_t>(v);
    }
  }
  /// A float of any size, as Extended.
  template <class T>
    requires std::is_floating_point_v<T>
  TArg(T v) : tag_(ArgTag::Extended) { u_.e = static_cast<long double>(v); }
  /// A Boolean.
  TArg(bool v) : tag_(ArgTag::Boolean) { u_.b = v; }
  /// A Char.
  TArg(char v) : tag_(ArgTag::Char) { u_.c = v; }
  /// A WideChar.
  TArg(char16_t v) : tag_(ArgTag::WideChar) { u_.wc = v; }
  /// A Pointer.
  TArg(const void* p) : tag_(ArgTag::Pointer) { u_.p = p; }
  /// A null Pointer.
  TArg(std::nullptr_t) : tag_(ArgTag::Pointer) { u_.p = nullptr; }
  /// A CString, referred to.
  TArg(const char* s) : tag_(ArgTag::CString) { u_.p = s; }
  /// A WideCString, referred to.
  TArg(const char16_t* s) : tag_(ArgTag::WideCString) { u_.p = s; }
  /// A String, referred to.
  TArg(const std::string& s) : TArg(std::string_view(s)) {}
  /// A temporary string ("Key=" + value) is kept by the argument itself, so a list stored
  /// beyond its full expression stays valid.
  TArg(std::string&& s) : tag_(ArgTag::String), owned_(std::move(s)), owns_(true) { u_.s = {nullptr, 0}; }
  /// A String, referred to.
  TArg(std::string_view s) : tag_(ArgTag::String) { u_.s = {s.data(), s.size()}; }
  /// A WideString, referred to.
  TArg(const std::u16string& s) : TArg(std::u16string_view(s)) {}
  /// A WideString, referred to.
  TArg(std::u16string_view s) : tag_(ArgTag::WideString) { u_.s = {s.data(), s.size()}; }
  /// A Class: the type's name.
  TArg(const std::type_info& cls) : tag_(ArgTag::Class) { u_.cls = &cls; }
#if defined(_WIN32)
  // wchar_t is the 16-bit UTF-16 unit on Windows.
  /// A WideChar.
  TArg(wchar_t v) : TArg(static_cast<char16_t>(v)) {}
  /// A WideCString, referred to.
  TArg(const wchar_t* s) : TArg(reinterpret_cast<const char16_t*>(s)) {}
  /// A WideString, referred to.
  TArg(const std::wstring& s) : TArg(std::u16string_view(reinterpret_cast<const char16_t*>(s.data()), s.size())) {}
#endif

  /// The object's class name (its dynamic class when T is polymorphic).
  template <class T>
  static TArg Object(const T* obj) {
    TArg a(ArgTag::Object);
    a.u_.obj.p = obj;
    a.u_.obj.typeOf = [](const void* q) -> const std::type_info& { return typeid(*static_cast<const T*>(q)); };
    return a;
  }
  /// A ShortString: the length byte, followed by the characters.
  static TArg ShortString(const unsigned char* lengthByte) { return WithPointer(ArgTag::ShortString, lengthByte); }
  /// A Currency amount in ten-thousandths.
  static TArg Currency(CurrencyUnits c) {
    TArg a(ArgTag::Currency);
    a.u_.i64 = c;
    return a;
  }
  /// A Variant, referred to.
  static TArg Variant(const void* v) { return WithPointer(ArgTag::Variant, v); }
  /// An Interface pointer.
  static TArg Interface(const void* i) { return WithPointer(ArgTag::Interface, i); }
  /// An Int64.
  static TArg Int64(int64_t v) { return TArg(v); }
  /// A record with any tag number and an empty slot (unknown tags render as empty text).
  static TArg Raw(uint8_t tag) { return TArg(static_cast<ArgTag>(tag)); }

  /// The argument's tag.
  ArgTag Tag() const { return tag_; }
  friend std::string ArgToText(const TArg& a);

 private:
  explicit TArg(ArgTag t) : tag_(t) { u_.i64 = 0; }
  static TArg WithPointer(ArgTag t, const void* p) {
    TArg a(t);
    a.u_.p = p;
    return a;
  }

  ArgTag tag_;
  union {
    int32_t i;
    bool b;
    char c;
    char16_t wc;
    long double e;
    int64_t i64;
    const void* p;
    const std::type_info* cls;
    struct {
      const void* p;
      size_t n;
    } s;
    struct {
      const void* p;
      const std::type_info& (*typeOf)(const void*);
    } obj;
  } u_;
  std::string owned_;
  bool owns_ = false;
};

/// The text of an argument: see ArgTag. A null object reference shows as "nil".
std::string ArgToText(const TArg& a);

/// The C++ name of a type as written in the source ("std::runtime_error"); the raw name when it
/// cannot be demangled. Object and class arguments show this way; ExceptionClassName
/// (diagnostics/exceptions.h) falls back to it for exceptions that are not the library's.
std::string DemangledName(const std::type_info& type);

/// Value kinds of variant and database type codes.
enum : int { vkNone = 0, vkBoolean = 1, vkInteger = 2, vkFloat = 3, vkCurrency = 4, vkDateTime = 5,
             vkText = 6, vkBinary = 7 };
/// Flags of TypeKindOf: codes without a kind read as text; binary codes keep the binary kind
/// (otherwise they read as text).
enum : unsigned { tkUnknownAsText = 1, tkBinaryKind = 2 };
/// The byte-string variant type: an ANSI string of the runtime.
inline constexpr uint16_t varByteString = 256;

/// Kind of a type code (a VARIANT type with the by-reference flag dropped, or an ADO
/// DataTypeEnum value; they coincide below 64).
int TypeKindOf(int32_t code, unsigned flags);

/// A four-part version number with its surrounding text.
struct TProductVer {
  std::string Prefix;   ///< Text before the number.
  int32_t Major = 0;    ///< First part.
  int32_t Minor = 0;    ///< Second part.
  int32_t Release = 0;  ///< Third part.
  int32_t Build = 0;    ///< Fourth part.
  std::string Suffix;   ///< Text after the number.
  std::string Text;     ///< Stands for the dotted number when set.
};

/// Resets every part and text.
void ClearVersionRec(TProductVer& r);
/// 1.2.0.4 down to the last non-zero part, or Text when set; with comma 1,2,0,4 (empty when all
/// four are 0). Prefix and Suffix are joined on either side with one blank.
std::string VersionToText(const TProductVer& r, bool comma);

}  // namespace winutil
