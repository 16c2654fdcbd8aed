/// \file
/// The library's working containers: the runtime's string list and INI-file accessor, with
/// their creation and destruction reported to the object trace.
#pragma once
#include "base/version.h"
#include <cstdint>
#include <string_view>

#include "runtime/inifile.h"
#include "runtime/stringlist.h"

namespace winutil {

/// A string list reported to the object trace.
class TStringListDbg : public TStringList {
 public:
  static constexpr const char* kClassName = "TStringListDbg";  ///< The class name in trace records.
  static constexpr const char* kTraceTag = "KDIFSTRL";         ///< The tag of its trace records.
  /// An empty list, recorded when tracing is on.
  TStringListDbg();
  ~TStringListDbg() override;
};

/// An INI-file accessor reported to the object trace.
class TIniFileDbg : public TIniFile {
 public:
  static constexpr const char* kClassName = "TIniFileDbg";  ///< The class name in trace records.
  static constexpr const char* kTraceTag = "KDIFINIF";      ///< The tag of its trace records.
  /// An accessor of fileName, recorded when tracing is on.
  explicit TIniFileDbg(std::string_view fileName);
  ~TIniFileDbg() override;

 protected:
  /// A refused write is a failed Windows call like any other of the library: EWinAPIError with
  /// the bilingual "Error", the system's text, the code and WritePrivateProfileStringA.
  [[noreturn]] void RaiseWriteError() override;
  /// A section, key or value too long to be written whole is refused as the system refuses a
  /// parameter: EWinAPIError with the bilingual message naming the key and kMaxIniText,
  /// ERROR_INVALID_PARAMETER and WritePrivateProfileStringA.
  [[noreturn]] void RaiseTooLongError(std::string_view key) override;
};

}  // namespace winutil
