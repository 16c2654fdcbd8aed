/// \file
/// The runtime's variant: the 16-byte OLE VARIANT, plus the type code varString (256) whose
/// payload is a runtime byte string (see rtlstring.h).
#pragma once
#include "base/version.h"
#include "base/winsdk.h"
#include <oaidl.h>
#include <oleauto.h>

#include <exception>

#include "runtime/rtlapi.h"
#include "runtime/rtlstring.h"

/// The type code of a byte-string variant.
inline constexpr VARTYPE varString = 0x100;

static_assert(sizeof(VARIANT) == 16, "the variant crosses the host boundary as 16 bytes");

/// Raised when a variant cannot be converted to the requested type.
class PK_RTL_API EVariantError : public std::exception {
 public:
  /// The source type and the failed conversion's HRESULT.
  EVariantError(VARTYPE from, HRESULT hr);
  /// The message, naming the source type.
  const char* what() const noexcept override;
  /// The type of the variant that could not be converted.
  VARTYPE SourceType() const { return from_; }
  /// The HRESULT of the failed conversion.
  HRESULT Result() const { return hr_; }

 private:
  VARTYPE from_;
  HRESULT hr_;
  char text_[96];
};

/// Variant clear: releases a byte string or whatever OLE owns, leaves VT_EMPTY.
PK_RTL_API void RtlVarClear(VARIANT* v);
/// Variant assignment: dest becomes a copy of src (a byte string gains a reference); the old
/// value of dest is released after the copy is made, so assigning a variant to itself is safe.
/// \throws EVariantError when OLE cannot copy the value (out of memory, an unsupported type);
///         dest is then left unchanged.
PK_RTL_API void RtlVarCopy(VARIANT* dest, const VARIANT* src);
/// dest := a byte-string variant holding a reference to text (constants are copied).
PK_RTL_API void RtlVarFromStr(VARIANT* dest, const char* text);
/// The standard variant-to-text conversion: varString directly, everything else through
/// VariantChangeTypeEx to BSTR and then to the ANSI code page. Throws EVariantError when the
/// value has no text (null, objects, arrays, ...); dest is then left unchanged.
PK_RTL_API void RtlVarToStr(const VARIANT* v, char** dest);

/// Owner of one variant value.
class RtlVariant {
 public:
  /// An empty variant.
  RtlVariant() { VariantInit(&v_); }
  /// A copy of o's value (a byte string gains a reference).
  RtlVariant(const RtlVariant& o) : RtlVariant() { RtlVarCopy(&v_, &o.v_); }
  /// Copies o's value, releasing the old one after.
  RtlVariant& operator=(const RtlVariant& o) {
    RtlVarCopy(&v_, &o.v_);
    return *this;
  }
  ~RtlVariant() { RtlVarClear(&v_); }

  /// The variant, to be filled or passed on.
  VARIANT* get() { return &v_; }
  /// The variant held.
  const VARIANT* get() const { return &v_; }
  /// The variant's type code.
  VARTYPE type() const { return V_VT(&v_); }

 private:
  VARIANT v_;
};
