// OLE variants as text. A variant is the OLE VARIANT, plus the byte-string type 256
// (varByteString): its pointer slot holds the first character of a runtime byte string, whose
// 32-bit length sits 4 bytes before it (a null pointer is the empty string).
#pragma once
#include <windows.h>
#include <oleauto.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "text/valuetext.h"

// Raised when a variant cannot be coerced to the type a conversion needs.
class EVariantConversionError : public std::runtime_error {
 public:
  EVariantConversionError(VARTYPE from, VARTYPE to, HRESULT hr);
  HRESULT Result() const { return hr_; }

 private:
  HRESULT hr_;
};

// Owns a VARIANT: cleared when it goes out of scope.
class UniqueVariant {
 public:
  UniqueVariant() { ::VariantInit(&v_); }
  ~UniqueVariant() { ::VariantClear(&v_); }
  UniqueVariant(const UniqueVariant&) = delete;
  UniqueVariant& operator=(const UniqueVariant&) = delete;
  VARIANT* get() { return &v_; }
  const VARIANT& operator*() const { return v_; }

 private:
  VARIANT v_;
};

// The byte string of a varByteString variant.
std::string_view ByteStringOfVariant(const VARIANT& v);

// Empty 0, null 1, otherwise the base type plus the array flag (by-reference dropped).
int32_t VariantTypeCode(const VARIANT& v);
bool IsEmptyOrNull(const VARIANT& v);
int VariantKind(const VARIANT& v);
// VariantChangeTypeEx (user default locale, no flags) into result, which is cleared first;
// a byte-string variant goes through a wide string first. True only for S_OK. result must not
// hold a byte string (oleaut32 cannot release those).
bool ChangeVariantType(const VARIANT& v, VARTYPE vt, VARIANT& result);
// Text of the variant by its kind; false, with empty text, for kinds without text. A value
// that cannot be coerced raises EVariantConversionError.
bool VariantToText(const VARIANT& v, std::string& text);
std::string VariantToTextDef(const VARIANT& v, std::string_view def);
// Never raises: any failure gives the empty string.
std::string VariantToTextSafe(const VARIANT& v);
