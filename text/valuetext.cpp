#include "text/valuetext.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

#include "text/inttext.h"
#include "text/textplatform.h"

namespace winutil {

namespace {

// Through the system's ANSI code page, one UTF-16 unit at a time (a double-byte code page may
// give two bytes for one unit).
void AppendAnsi(std::string& out, char16_t w) {
  // A surrogate pair arrives as two separate units, so its halves are converted independently. A
  // result of 0 still adds '?', so no unit vanishes from the text.
  char buf[8];
  const int n = textplatform::WideCharToAnsi(w, buf, sizeof buf);
  if (n > 0) out.append(buf, static_cast<size_t>(n));
  else out += '?';
}

std::string WideToAnsi(const char16_t* p, size_t n) {
  std::string r;
  r.reserve(n);
  for (size_t i = 0; i < n; ++i) AppendAnsi(r, p[i]);
  return r;
}

std::string Join(const TProductVer& r, char sep, int parts) {
  const int32_t v[4] = {r.Major, r.Minor, r.Release, r.Build};
  std::string s = IntToDec(v[0]);
  for (int i = 1; i < parts; ++i) s += sep + IntToDec(v[i]);
  return s;
}

}  // namespace

std::string DemangledName(const std::type_info& type) {
  int status = 0;
  // __cxa_demangle returns a malloc'ed buffer, so it must go back through free, even if copying
  // the string throws.
  std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                   &std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

std::string ArgToText(const TArg& a) {
  const auto& u = a.u_;
  switch (a.tag_) {
    case ArgTag::Integer: return IntToDec(u.i);
    case ArgTag::Boolean: return u.b ? "1" : "0";
    case ArgTag::Char: return std::string(1, u.c);
    case ArgTag::Extended: return FloatToDefaultSci(u.e);
    case ArgTag::ShortString: {
      if (!u.p) return std::string();
      const auto* s = static_cast<const unsigned char*>(u.p);
      // The length byte is read as unsigned, so lengths 128 to 255 stay positive: bytes 3, 'a',
      // 'b', 'c' give "abc".
      return std::string(reinterpret_cast<const char*>(s + 1), s[0]);
    }
    case ArgTag::Pointer:
    case ArgTag::Interface:
      // Only the low 32 bits are shown: 0x7FF612345678 is passed on as 0x12345678.
      return IntToHex8(static_cast<int32_t>(reinterpret_cast<uintptr_t>(u.p)));
    case ArgTag::CString: return u.p ? std::string(static_cast<const char*>(u.p)) : std::string();
    // typeOf dereferences the object, so null is tested first, and the object must still be alive
    // here.
    case ArgTag::Object: return u.obj.p ? DemangledName(u.obj.typeOf(u.obj.p)) : "nil";
    case ArgTag::Class: return DemangledName(*u.cls);
    case ArgTag::WideChar: return WideToAnsi(&u.wc, 1);
    case ArgTag::WideCString: {
      if (!u.p) return std::string();
      const auto* w = static_cast<const char16_t*>(u.p);
      return WideToAnsi(w, std::char_traits<char16_t>::length(w));
    }
    case ArgTag::String:
      // An owning argument has a null pointer and zero length in its slot; its text is only in
      // owned_.
      return a.owns_ ? a.owned_ : std::string(static_cast<const char*>(u.s.p), u.s.n);
    case ArgTag::Currency: return CurrencyToDefaultSci(u.i64);
    case ArgTag::WideString: return WideToAnsi(static_cast<const char16_t*>(u.s.p), u.s.n);
    case ArgTag::Int64: return std::to_string(u.i64);
    case ArgTag::Variant:
    default: return std::string();
  }
}

int TypeKindOf(int32_t code, unsigned flags) {
  // With flags 0, as VariantKind passes, unlisted codes give vkNone and binary codes vkText.
  const int unknown = (flags & tkUnknownAsText) ? vkText : vkNone;
  const int binary = (flags & tkBinaryKind) ? vkBinary : vkText;
  switch (code) {
    case 2: case 3: return vkInteger;
    case 4: case 5: return vkFloat;
    case 6: return vkCurrency;
    case 7: return vkDateTime;
    case 8: return vkText;
    case 11: return vkBoolean;
    case 14: return vkFloat;
    case 16: case 17: case 18: case 19: case 20: case 21: return vkInteger;
    case 64: return vkDateTime;
    case 72: return vkText;
    case 128: return binary;
    case 129: case 130: return vkText;
    case 131: return vkFloat;
    case 132: return vkText;
    case 133: case 134: case 135: return vkDateTime;
    case 136: return vkText;
    case 138: return vkText;
    case 139: return vkFloat;
    case 200: case 201: case 202: case 203: return vkText;
    case 204: case 205: return binary;
    case varByteString: return vkText;
    // Array flag 0x2000 plus an element code: 0x2011 is 0x2000 + 17, an array of bytes. Arrays of
    // other elements fall to the default.
    case 0x2011: case 0x2081: case 0x2082: return binary;
    default: return unknown;  // empty, null, objects, errors, variants and everything unnamed
  }
}

void ClearVersionRec(TProductVer& r) { r = TProductVer{}; }

std::string VersionToText(const TProductVer& r, bool comma) {
  const bool allZero = r.Major == 0 && r.Minor == 0 && r.Release == 0 && r.Build == 0;
  std::string n;
  if (comma) {
    if (!allZero) n = Join(r, ',', 4);
  } else if (!r.Text.empty()) {
    n = r.Text;
  } else if (!allZero) {
    n = Join(r, '.', r.Build ? 4 : r.Release ? 3 : r.Minor ? 2 : 1);
  } else {
    // Without a number the two texts are joined here, as the last return would put two blanks
    // between them.
    if (!r.Prefix.empty() && !r.Suffix.empty()) return r.Prefix + " " + r.Suffix;
    return r.Prefix.empty() ? r.Suffix : r.Prefix;
  }
  if (r.Prefix.empty() && r.Suffix.empty()) return n;
  if (r.Prefix.empty()) return n + " " + r.Suffix;
  if (r.Suffix.empty()) return r.Prefix + " " + n;
  return r.Prefix + " " + n + " " + r.Suffix;
}

}  // namespace winutil
