/// \file
/// The runtime's INI-file accessor over the system's profile functions: sections in square
/// brackets, one key=value entry per line; a missing section or key reads as the default, and a
/// write creates the file, the section or the key as needed. A file name without a directory is
/// looked up in the Windows directory, as the profile functions do.
#pragma once
#include "base/version.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace winutil {

/// The longest section name, key or value that a write keeps whole, in characters. The profile
/// functions keep these lengths in 16 bits: under Wine a value of 32767 to 65535 characters
/// makes the write fault, one of 65536 is written as empty and a longer one cut to its length
/// modulo 65536, and a section or key of 32767 or more is not written at all.
inline constexpr size_t kMaxIniText = 32766;

/// An INI file, read and written by section and key.
class TIniFile {
 public:
  /// Keeps the file name; each call opens the file through the profile functions.
  explicit TIniFile(std::string_view fileName) : fileName_(fileName) {}
  /// Flushes the system's cached copy of the file, so every write is on disk afterwards.
  virtual ~TIniFile();
  TIniFile(const TIniFile&) = delete;
  TIniFile& operator=(const TIniFile&) = delete;

  /// The file name as given.
  const std::string& FileName() const { return fileName_; }
  /// The entry's value, or defaultValue when the section or key is missing.
  std::string ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const;
  /// Writes one entry.
  /// \throws Exception "Unable to write to <file>" (RaiseWriteError; TIniFileDbg raises
  ///         EWinAPIError instead) when the system refuses the write; before anything is written,
  ///         the Exception of RaiseTooLongError (TIniFileDbg: EWinAPIError) naming the key and
  ///         the limit when the section, the key or the value is longer than kMaxIniText.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  /// Flushes the system's cached copy of the file to disk.
  void UpdateFile();

 protected:
  /// Called right after a refused write, with the system's last error still set: raises the
  /// runtime's Exception "Unable to write to <file>".
  [[noreturn]] virtual void RaiseWriteError();
  /// Called instead of a write whose section, key or value is longer than kMaxIniText: raises
  /// the runtime's Exception "Unable to write key '<key>' to <file>: ..." naming the limit.
  [[noreturn]] virtual void RaiseTooLongError(std::string_view key);

 private:
  std::string fileName_;
};

}  // namespace winutil
