#include "text/variant_win.h"

#include <cstring>

#include "base/ansiwide_win.h"
#include "text/datetime.h"
#include "text/floattext.h"
#include "text/inttext.h"
#include "text/strings.h"

namespace winutil {

namespace {

constexpr LCID kUserDefaultLocale = 1024;  // LOCALE_USER_DEFAULT

std::u16string_view BstrView(BSTR b) {
  return b ? std::u16string_view(reinterpret_cast<const char16_t*>(b), ::SysStringLen(b)) : std::u16string_view();
}

// A fresh BSTR variant holding the byte string converted from the ANSI code page.
bool ByteStringToWideVariant(std::string_view s, VARIANT& out) {
  const std::wstring wide = AnsiToWide(s);
  BSTR b = ::SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
  if (!b) return false;
  V_VT(&out) = VT_BSTR;
  V_BSTR(&out) = b;
  return true;
}

// The standard coercion to vt, raising when it fails.
void Coerce(const VARIANT& v, VARTYPE vt, UniqueVariant& out) {
  if (!ChangeVariantType(v, vt, *out.get())) {
    // Repeat the call for its result code; ChangeVariantType keeps only the success flag.
    UniqueVariant probe;
    HRESULT hr = ::VariantChangeTypeEx(probe.get(), const_cast<VARIANT*>(&v), kUserDefaultLocale, 0, vt);
    throw EVariantConversionError(V_VT(&v), vt, FAILED(hr) ? hr : E_FAIL);
  }
}

// The runtime's conversion of a variant to a byte string: the bytes of a byte string, otherwise
// the string coercion narrowed through the ANSI code page.
std::string RuntimeVariantToString(const VARIANT& v) {
  if (V_VT(&v) == varByteString) return std::string(ByteStringOfVariant(v));
  UniqueVariant s;
  Coerce(v, VT_BSTR, s);
  // oleaut32 copies a byte array into the string byte for byte: those bytes are the text, not
  // UTF-16 to be narrowed (which would turn them into question marks).
  if (VariantTypeCode(v) == (VT_ARRAY | VT_UI1)) {
    const BSTR b = V_BSTR(&*s);
    return b ? std::string(reinterpret_cast<const char*>(b), ::SysStringByteLen(b)) : std::string();
  }
  const std::u16string_view w = BstrView(V_BSTR(&*s));
  return WideToAnsi(reinterpret_cast<const wchar_t*>(w.data()), static_cast<int>(w.size()));
}

bool UsesRuntimeStringConversion(int32_t code) {
  switch (code) {
    case 72: case 129: case 200: case 201: case 204: case 205: case varByteString: case 0x2011: case 0x2081:
      return true;
    default:
      return false;
  }
}

}  // namespace

EVariantConversionError::EVariantConversionError(VARTYPE from, VARTYPE to, HRESULT hr)
    : Exception("Could not convert variant of type " + IntToDec(from) + " into type " + IntToDec(to)),
      hr_(hr) {}

std::string_view ByteStringOfVariant(const VARIANT& v) {
  const char* p = static_cast<const char*>(V_BYREF(&v));
  if (!p) return std::string_view();
  int32_t len;
  std::memcpy(&len, p - 4, 4);
  return len > 0 ? std::string_view(p, static_cast<size_t>(len)) : std::string_view();
}

int32_t VariantTypeCode(const VARIANT& v) { return V_VT(&v) & (VT_TYPEMASK | VT_ARRAY); }

bool IsEmptyOrNull(const VARIANT& v) {
  const int32_t code = VariantTypeCode(v);
  return code == VT_EMPTY || code == VT_NULL;
}

int VariantKind(const VARIANT& v) { return IsEmptyOrNull(v) ? vkNone : TypeKindOf(VariantTypeCode(v), 0); }

bool ChangeVariantType(const VARIANT& v, VARTYPE vt, VARIANT& result) {
  ::VariantClear(&result);
  ::VariantInit(&result);
  UniqueVariant wide;
  const VARIANT* source = &v;
  if (V_VT(&v) == varByteString) {
    if (!ByteStringToWideVariant(ByteStringOfVariant(v), *wide.get())) return false;
    source = wide.get();
  }
  UniqueVariant converted;
  if (::VariantChangeTypeEx(converted.get(), const_cast<VARIANT*>(source), kUserDefaultLocale, 0, vt) != S_OK)
    return false;
  // Hand the converted value over as it is: result takes ownership, the holder is left empty.
  result = *converted;
  ::VariantInit(converted.get());
  return true;
}

bool VariantToText(const VARIANT& v, std::string& text) {
  text.clear();
  const int32_t code = VariantTypeCode(v);
  if (code == VT_DISPATCH && !IsEmptyOrNull(v)) {
    UniqueVariant s;
    if (!ChangeVariantType(v, VT_BSTR, *s.get())) return false;
    text = WideToCp1251(BstrView(V_BSTR(&*s)));
    return true;
  }
  UniqueVariant c;
  switch (VariantKind(v)) {
    case vkBoolean:
      Coerce(v, VT_BOOL, c);
      text = BoolToDigit(V_BOOL(&*c) != VARIANT_FALSE);
      return true;
    case vkInteger:
      Coerce(v, VT_I4, c);
      text = IntToDec(V_I4(&*c));
      return true;
    case vkFloat:
      Coerce(v, VT_R8, c);
      text = FloatToText(V_R8(&*c));
      return true;
    case vkCurrency:
      Coerce(v, VT_CY, c);
      text = CurrencyToText(V_CY(&*c).int64);
      return true;
    case vkDateTime:
      Coerce(v, VT_DATE, c);
      text = DateTimeToText(V_DATE(&*c));
      return true;
    case vkText:
    case vkBinary:
      if (UsesRuntimeStringConversion(code)) {
        text = RuntimeVariantToString(v);
      } else {
        Coerce(v, VT_BSTR, c);
        text = WideToCp1251(BstrView(V_BSTR(&*c)));
      }
      return true;
    default:
      return false;
  }
}

std::string VariantToTextDef(const VARIANT& v, std::string_view def) {
  std::string text;
  return VariantToText(v, text) ? text : std::string(def);
}

std::string VariantToTextSafe(const VARIANT& v) {
  try {
    return VariantToTextDef(v, "");
  } catch (...) {
    return std::string();
  }
}

}  // namespace winutil
