#include "plugin/simpleurl.h"

#include <cstring>
#include <string_view>

namespace {

bool StartsWith(const RtlString& s, std::string_view prefix) {
  return s.view().substr(0, prefix.size()) == prefix;
}

RtlString Tail(const RtlString& s, size_t from) { return RtlString(s.view().substr(from)); }

}  // namespace

extern "C" void PK_REGISTER ConvertToSimpleUrl(const VARIANT* url, VARIANT* result) {
  // Work on an own copy of the argument: the caller's value keeps its reference count.
  RtlVariant arg;
  RtlVarCopy(arg.get(), url);

  RtlString work;
  RtlVarToStr(arg.get(), work.field());
  RtlString upper;
  RtlVarToStr(arg.get(), upper.field());
  if (!upper.empty()) {
    // Upper-case an own copy: the conversion may have shared the argument's string.
    upper = RtlString(upper.view());
    CharUpperBuffA(const_cast<char*>(upper.get()), static_cast<DWORD>(upper.size()));
  }

  if (StartsWith(upper, "HTTP://")) {
    work = Tail(work, 7);
    upper = Tail(upper, 7);
  }
  if (size_t slash = work.view().find('/'); slash != std::string_view::npos) {
    work = RtlString(work.view().substr(0, slash));
  }
  if (StartsWith(upper, "WWW.")) work = Tail(work, 4);

  RtlVariant out;
  RtlVarFromStr(out.get(), work.get());
  RtlVarCopy(result, out.get());
}
