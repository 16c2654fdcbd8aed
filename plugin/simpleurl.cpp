#include "plugin/simpleurl.h"

#include <string_view>

#include "plugin/simpleurltext.h"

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

  if (const std::string_view simple = SimplifyUrl(work.view(), upper.view()); simple.size() != work.view().size())
    work = RtlString(simple);

  RtlVariant out;
  RtlVarFromStr(out.get(), work.get());
  RtlVarCopy(result, out.get());
}
