#include "winadmin/tracedlists.h"

#include "diagnostics/exceptions.h"
#include "diagnostics/language.h"
#include "diagnostics/objectdbg.h"

namespace winutil {

TStringListDbg::TStringListDbg() {
  if (ObjectTracingEnabled()) TraceRecord(tkObjc, false, kTraceTag, sizeof(TStringListDbg), this, kClassName);
}

TStringListDbg::~TStringListDbg() {
  if (ObjectTracingEnabled()) TraceRecord(tkObjc, true, kTraceTag, sizeof(TStringListDbg), this, kClassName);
}

TIniFileDbg::TIniFileDbg(std::string_view fileName) : TIniFile(fileName) {
  if (ObjectTracingEnabled()) TraceRecord(tkObjc, false, kTraceTag, sizeof(TIniFileDbg), this, kClassName);
}

TIniFileDbg::~TIniFileDbg() {
  // The writes reach the file before the object is reported gone.
  UpdateFile();
  if (ObjectTracingEnabled()) TraceRecord(tkObjc, true, kTraceTag, sizeof(TIniFileDbg), this, kClassName);
}

void TIniFileDbg::RaiseWriteError() { RaiseLastWinAPIError(SErrError(), "WritePrivateProfileStringA"); }

}  // namespace winutil
