/// \file
/// OLE variants as text. A variant is the OLE VARIANT, plus the byte-string type 256
/// (varByteString): its pointer slot holds the first character of a runtime byte string, whose
/// 32-bit length sits 4 bytes before it (a null pointer is the empty string).
#pragma once
#include "base/version.h"
#include "base/winsdk.h"
#include <oleauto.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/exception.h"
#include "text/valuetext.h"

namespace winutil {

/// Raised when a variant cannot be coerced to the type a conversion needs.
class EVariantConversionError : public Exception {
 public:
  /// The message names both type codes; hr is the coercion's result.
  EVariantConversionError(VARTYPE from, VARTYPE to, HRESULT hr);
  /// The HRESULT of the failed coercion.
  HRESULT Result() const { return hr_; }

 private:
  HRESULT hr_;
};

/// Owns a VARIANT: cleared when it goes out of scope.
class UniqueVariant {
 public:
  /// An empty variant.
  UniqueVariant() { ::VariantInit(&v_); }
  ~UniqueVariant() { ::VariantClear(&v_); }
  UniqueVariant(const UniqueVariant&) = delete;
  UniqueVariant& operator=(const UniqueVariant&) = delete;
  /// The variant, to be filled or passed on.
  VARIANT* get() { return &v_; }
  /// The variant held.
  const VARIANT& operator*() const { return v_; }

 private:
  VARIANT v_;
};

/// The byte string of a varByteString variant.
std::string_view ByteStringOfVariant(const VARIANT& v);

/// Empty 0, null 1, otherwise the base type plus the array flag (by-reference dropped).
int32_t VariantTypeCode(const VARIANT& v);
/// True for an empty or a null variant.
bool IsEmptyOrNull(const VARIANT& v);
/// The value kind (vk...) of the variant's type; vkNone when empty or null.
int VariantKind(const VARIANT& v);
/// VariantChangeTypeEx (user default locale, no flags) into result, which is cleared first;
/// a byte-string variant goes through a wide string first. True only for S_OK. result must not
/// hold a byte string (oleaut32 cannot release those).
bool ChangeVariantType(const VARIANT& v, VARTYPE vt, VARIANT& result);
/// Text of the variant by its kind; false, with empty text, for kinds without text. A value
/// that cannot be coerced raises EVariantConversionError.
bool VariantToText(const VARIANT& v, std::string& text);
/// The variant's text, or def for kinds without text.
std::string VariantToTextDef(const VARIANT& v, std::string_view def);
/// The variant's text, never raising: any failure gives the empty string.
std::string VariantToTextSafe(const VARIANT& v);

}  // namespace winutil
