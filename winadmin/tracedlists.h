// The library's working containers: the runtime's string list and INI-file accessor, with
// their creation and destruction reported to the object trace.
#pragma once
#include <cstdint>
#include <string_view>

#include "runtime/inifile.h"
#include "runtime/stringlist.h"

class TStringListDbg : public TStringList {
 public:
  static constexpr const char* kClassName = "TStringListDbg";
  static constexpr const char* kTraceTag = "KDIFSTRL";
  TStringListDbg();
  ~TStringListDbg() override;
};

class TIniFileDbg : public TIniFile {
 public:
  static constexpr const char* kClassName = "TIniFileDbg";
  static constexpr const char* kTraceTag = "KDIFINIF";
  explicit TIniFileDbg(std::string_view fileName);
  ~TIniFileDbg() override;

 protected:
  // A refused write is a failed Windows call like any other of the library: EWinAPIError with
  // the bilingual "Error", the system's text, the code and WritePrivateProfileStringA.
  [[noreturn]] void RaiseWriteError() override;
};
