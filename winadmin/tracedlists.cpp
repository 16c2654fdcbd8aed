#include "winadmin/tracedlists.h"

#include "base/winsdk.h"

#include "diagnostics/exceptions.h"
#include "diagnostics/language.h"
#include "diagnostics/objectdbg.h"
#include "text/inttext.h"
#include "text/strings.h"

namespace winutil {

TStringListDbg::TStringListDbg() {
  if (ObjectTracingEnabled()) TraceRecord(tkObjc, false, kTraceTag, sizeof(TStringListDbg), this, kClassName);
}

TStringListDbg::~TStringListDbg() {
  if (ObjectTracingEnabled()) TraceRecord(tkObjc, true, kTraceTag, sizeof(TStringListDbg), this, kClassName);
}

TIniFileDbg::TIniFileDbg(std::string_view fileName) : TIniFile(fileName) {
  // Runs after the base constructor, so an accessor whose base throws leaves no record.
  if (ObjectTracingEnabled()) TraceRecord(tkObjc, false, kTraceTag, sizeof(TIniFileDbg), this, kClassName);
}

TIniFileDbg::~TIniFileDbg() {
  // The writes reach the file before the object is reported gone.
  UpdateFile();
  // Virtual calls made before this body ends still reach this class's RaiseWriteError; from the
  // base destructor they would not.
  if (ObjectTracingEnabled()) TraceRecord(tkObjc, true, kTraceTag, sizeof(TIniFileDbg), this, kClassName);
}

void TIniFileDbg::RaiseWriteError() { RaiseLastWinAPIError(SErrError(), "WritePrivateProfileStringA"); }

void TIniFileDbg::RaiseTooLongError(std::string_view key) {
  RaiseWinAPIError<EWinAPIError>(
      FormatMessageArgs(SErrIniEntryTooLong(), {TextAtMost(key, 80), UIntToDec(static_cast<int32_t>(kMaxIniText))}),
      ERROR_INVALID_PARAMETER, "WritePrivateProfileStringA");
}

}  // namespace winutil
