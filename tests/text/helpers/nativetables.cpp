// nativetables.dll: the native stand-in of the text layer's platform seam, built for Windows so
// that tests/text/nativetables_win.cpp can hold its tables against the real calls.
#include "text/helpers/nativetables.h"

#include "text/textplatform.h"

namespace tp = winutil::textplatform;

extern "C" const winutil::test::NativeTextTables* PkNativeTextTables() {
  static const winutil::test::NativeTextTables tables{&tp::CharUpperBuff, &tp::CompareString, &tp::CharToOemBuff,
                                                      &tp::LocaleDecimalSeparator, &tp::WideCharToAnsi};
  return &tables;
}
