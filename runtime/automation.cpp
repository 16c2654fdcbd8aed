/*
 * Drives automation objects by name: a ProgID becomes a variant holding an IDispatch, and calls on
 * it resolve the member name to a DISPID and then invoke it. Failed HRESULTs pass through one
 * check that throws with the system's text, while an exception reported by the object takes its
 * own route and keeps the object's description and source. Variants own what they hold, so results
 * and references are released during unwinding too.
 */
#include "runtime/automation.h"

#include <vector>

#include "base/owners.h"

namespace winutil {

namespace {

std::string BstrToAnsi(BSTR s) { return s ? WideToAnsi(s, static_cast<int>(SysStringLen(s))) : std::string(); }

// An exception the object reported through EXCEPINFO: its description (or the system's text of
// its code) and its code.
[[noreturn]] void RaiseDispatchException(EXCEPINFO& info) {
  // The deferred callback must run first, as it may fill in the code and strings read below.
  if (info.pfnDeferredFillIn) info.pfnDeferredFillIn(&info);
  // A wCode is wrapped into a failure HRESULT: 1001 (0x3E9) becomes 0x800403E9.
  HRESULT code = info.scode != 0 ? info.scode : (info.wCode != 0 ? MAKE_HRESULT(1, FACILITY_ITF, info.wCode) : DISP_E_EXCEPTION);
  const UniqueBstr ownDescription(info.bstrDescription), ownSource(info.bstrSource), helpFile(info.bstrHelpFile);
  std::string description = BstrToAnsi(ownDescription.get());
  std::string source = BstrToAnsi(ownSource.get());
  if (description.empty()) description = OleErrorText(code);
  throw EOleException(description, code, source);
}

}  // namespace

std::string OleErrorText(HRESULT hr) {
  UniqueLocalMem buffer;
  DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<char*>(buffer.put()), 0, nullptr);
  // On failure n is 0, so the text is empty and the fallback is used. The unsigned cast in the
  // trimming loop keeps characters above 0x7F from counting as negative and being stripped.
  std::string text(buffer ? static_cast<const char*>(buffer.get()) : "", n);
  while (!text.empty() && (static_cast<unsigned char>(text.back()) <= ' ' || text.back() == '.')) text.pop_back();
  if (text.empty()) {
    char fallback[32];
    wsprintfA(fallback, "OLE error %08X", static_cast<unsigned>(hr));
    text = fallback;
  }
  return text;
}

void OleCheck(HRESULT hr) {
  if (FAILED(hr)) throw EOleSysError(OleErrorText(hr), hr);
}

// ---- TOleVariant ----

TOleVariant::TOleVariant(std::string_view text) : TOleVariant() {
  std::wstring wide = AnsiToWide(text);
  BSTR b = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
  if (!b) throw EOleSysError(OleErrorText(E_OUTOFMEMORY), E_OUTOFMEMORY);
  // The type is set only after the allocation succeeded; until then the variant stays empty and
  // can be destroyed.
  v_.vt = VT_BSTR;
  v_.bstrVal = b;
}

TOleVariant& TOleVariant::operator=(TOleVariant&& other) noexcept {
  if (this != &other) {
    VariantClear(&v_);
    // A bitwise move: other is re-initialised, not cleared, because clearing would release the
    // value now held here.
    v_ = other.v_;
    VariantInit(&other.v_);
  }
  return *this;
}

// The returned pointer is borrowed: no reference is added, so the variant must outlive its use.
IDispatch* TOleVariant::Dispatch() const {
  if (v_.vt == VT_DISPATCH && v_.pdispVal) return v_.pdispVal;
  if (v_.vt == (VT_DISPATCH | VT_BYREF) && v_.ppdispVal && *v_.ppdispVal) return *v_.ppdispVal;
  throw EOleError("Variant does not reference an automation object");
}

TOleVariant TOleVariant::FromDispatch(IDispatch* object) {
  TOleVariant v;
  if (object) {
    object->AddRef();
    v.v_.vt = VT_DISPATCH;
    v.v_.pdispVal = object;
  }
  return v;
}

// ---- creation and calls ----

TOleVariant CreateOleObject(std::string_view progId) {
  std::wstring wide = AnsiToWide(progId);
  CLSID clsid;
  OleCheck(CLSIDFromProgID(wide.c_str(), &clsid));
  UniqueComPtr<IUnknown> unknown;
  OleCheck(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IUnknown,
                            unknown.put_void()));
  UniqueComPtr<IDispatch> dispatch;
  OleCheck(unknown.get()->QueryInterface(IID_IDispatch, dispatch.put_void()));
  // The variant adds its own reference before the local pointer drops its one.
  return TOleVariant::FromDispatch(dispatch.get());
}

TOleVariant DispatchInvoke(IDispatch* object, std::string_view member, WORD kind,
                           std::initializer_list<const TOleVariant*> args) {
  if (!object) throw EOleError("Variant does not reference an automation object");
  std::wstring name = AnsiToWide(member);
  LPOLESTR names[] = {name.data()};
  DISPID id = DISPID_UNKNOWN;
  OleCheck(object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id));

  // Invoke takes the arguments last to first. They are only read, so the callers' variants are
  // passed as they are.
  std::vector<VARIANT> reversed;
  reversed.reserve(args.size());
  // Shallow copies: arguments {a, b} become [b, a], and the vector never clears them, so ownership
  // stays with the callers.
  for (auto it = std::rbegin(args); it != std::rend(args); ++it) reversed.push_back(**(*it));
  DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  TOleVariant result;
  EXCEPINFO info{};
  UINT argError = 0;
  HRESULT hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, kind, &params, result.get(), &info, &argError);
  // Must precede OleCheck, which would throw for this code too and lose the object's description
  // and strings.
  if (hr == DISP_E_EXCEPTION) RaiseDispatchException(info);
  OleCheck(hr);
  return result;
}

TOleVariant OleCall(IDispatch* object, std::string_view member, std::initializer_list<const TOleVariant*> args) {
  return DispatchInvoke(object, member, DISPATCH_METHOD | DISPATCH_PROPERTYGET, args);
}

TOleVariant OleGet(IDispatch* object, std::string_view member, std::initializer_list<const TOleVariant*> args) {
  return DispatchInvoke(object, member, DISPATCH_PROPERTYGET, args);
}

}  // namespace winutil
