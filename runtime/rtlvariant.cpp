#include "runtime/rtlvariant.h"

#include <oleauto.h>

#include <cstdio>
#include <cstring>

#include "base/owners.h"
#include "base/ansiwide_win.h"

using namespace winutil;

EVariantError::EVariantError(VARTYPE from, HRESULT hr) : from_(from), hr_(hr) {
  // Formatted once into a fixed member buffer, so what() can return it without allocating or
  // throwing.
  std::snprintf(text_, sizeof text_, "Could not convert variant of type (%u) into type (String), 0x%08lX",
                static_cast<unsigned>(from), static_cast<unsigned long>(hr));
}

const char* EVariantError::what() const noexcept { return text_; }

void RtlVarClear(VARIANT* v) {
  if (V_VT(v) == varString) {
    char* s = static_cast<char*>(V_BYREF(v));
    V_VT(v) = VT_EMPTY;
    V_BYREF(v) = nullptr;
    RtlStrRelease(s);
    return;
  }
  VariantClear(v);
  V_VT(v) = VT_EMPTY;
}

void RtlVarCopy(VARIANT* dest, const VARIANT* src) {
  if (dest == src) return;
  VARIANT copy;
  VariantInit(&copy);
  if (V_VT(src) == varString) {
    // The bitwise copy shares the string pointer, and the added reference pays for that second
    // holder.
    copy = *src;
    RtlStrAddRef(static_cast<const char*>(V_BYREF(src)));
  } else {
    HRESULT hr = VariantCopy(&copy, const_cast<VARIANT*>(src));
    if (FAILED(hr)) throw EVariantError(V_VT(src), hr);
  }
  RtlVarClear(dest);
  *dest = copy;
}

void RtlVarFromStr(VARIANT* dest, const char* text) {
  char* s = nullptr;
  // The text may be the very string dest holds, so its reference is taken before the clear that
  // could free it.
  RtlStrAssign(&s, text);
  RtlVarClear(dest);
  V_VT(dest) = varString;
  V_BYREF(dest) = s;
}

void RtlVarToStr(const VARIANT* v, char** dest) {
  if (V_VT(v) == varString) {
    RtlStrAssign(dest, static_cast<const char*>(V_BYREF(v)));
    return;
  }
  if (V_VT(v) == VT_EMPTY) {
    RtlStrClear(dest);
    return;
  }
  VARIANT tmp;
  VariantInit(&tmp);
  HRESULT hr = VariantChangeTypeEx(&tmp, const_cast<VARIANT*>(v), LOCALE_USER_DEFAULT, 0, VT_BSTR);
  if (FAILED(hr)) throw EVariantError(V_VT(v), hr);
  const UniqueBstr converted(V_BSTR(&tmp));
  const RtlString text(WideToAnsi(converted.get(), static_cast<int>(SysStringLen(converted.get()))));
  RtlStrAssign(dest, text.get());
}
