/// \file
/// Late-bound automation: objects made from a ProgID and driven by member name through
/// IDispatch (GetIDsOfNames, then Invoke), so nothing of their type libraries is compiled in.
/// Strings go out as BSTRs; results come back as variants. Every failure is raised as
/// EOleError or a descendant: EOleSysError for a failed HRESULT, EOleException for an
/// exception the object itself reported (its description and code).
#pragma once
#include "base/version.h"
#include "base/winsdk.h"
#include <oaidl.h>
#include <oleauto.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "base/exception.h"
#include "base/ansiwide_win.h"

namespace winutil {

/// A failure of late-bound automation.
class EOleError : public Exception {
 public:
  using Exception::Exception;
};

/// A failed HRESULT.
class EOleSysError : public EOleError {
 public:
  /// The message and the failed HRESULT.
  EOleSysError(std::string message, HRESULT errorCode) : EOleError(std::move(message)), ErrorCode(errorCode) {}
  HRESULT ErrorCode;  ///< The failed HRESULT.
};

/// An exception the object itself reported: its description, code and source.
class EOleException : public EOleSysError {
 public:
  /// The object's description, its code and the name of its source.
  EOleException(std::string message, HRESULT errorCode, std::string source)
      : EOleSysError(std::move(message), errorCode), Source(std::move(source)) {}
  std::string Source;  ///< The source the object named.
};

/// The system's text for an HRESULT, or "OLE error XXXXXXXX" when it has none.
std::string OleErrorText(HRESULT hr);
/// Raises EOleSysError for a failed HRESULT.
void OleCheck(HRESULT hr);

/// Owns a VARIANT; cleared when it goes out of scope. Strings are held as BSTRs converted from
/// the ANSI code page.
class TOleVariant {
 public:
  /// An empty variant.
  TOleVariant() { VariantInit(&v_); }
  /// A 32-bit integer (VT_I4).
  TOleVariant(int32_t value) : TOleVariant() {
    v_.vt = VT_I4;
    v_.lVal = value;
  }
  /// A BSTR converted from the ANSI text.
  TOleVariant(std::string_view text);
  /// A BSTR converted from the ANSI text.
  TOleVariant(const char* text) : TOleVariant(std::string_view(text)) {}
  /// A BSTR converted from the ANSI text.
  TOleVariant(const std::string& text) : TOleVariant(std::string_view(text)) {}
  /// Takes the value over, leaving other empty.
  TOleVariant(TOleVariant&& other) noexcept : v_(other.v_) { VariantInit(&other.v_); }
  /// Clears the value held and takes other's over, leaving other empty.
  TOleVariant& operator=(TOleVariant&& other) noexcept;
  TOleVariant(const TOleVariant&) = delete;
  TOleVariant& operator=(const TOleVariant&) = delete;
  ~TOleVariant() { VariantClear(&v_); }

  /// Clears the value, releasing what it holds.
  void Clear() { VariantClear(&v_); }
  /// True while it holds nothing (VT_EMPTY).
  bool IsEmpty() const { return v_.vt == VT_EMPTY; }
  /// The variant, to be filled or passed on.
  VARIANT* get() { return &v_; }
  /// The variant held.
  const VARIANT& operator*() const { return v_; }
  /// The object reference it holds; raises EOleError when it holds none.
  IDispatch* Dispatch() const;
  /// Takes a new reference to the object.
  static TOleVariant FromDispatch(IDispatch* object);

 private:
  VARIANT v_;
};

/// The object of a ProgID (in-process or local server), as a variant holding its IDispatch.
TOleVariant CreateOleObject(std::string_view progId);

/// Calls a member by name. kind is DISPATCH_METHOD, DISPATCH_PROPERTYGET or both; the
/// arguments are given in their natural order.
TOleVariant DispatchInvoke(IDispatch* object, std::string_view member, WORD kind,
                           std::initializer_list<const TOleVariant*> args = {});
/// A method call, as `object.Member(args)` in an automation language: callable as a method or
/// read as a property.
TOleVariant OleCall(IDispatch* object, std::string_view member, std::initializer_list<const TOleVariant*> args = {});
/// A property read with optional indices.
TOleVariant OleGet(IDispatch* object, std::string_view member, std::initializer_list<const TOleVariant*> args = {});

}  // namespace winutil
