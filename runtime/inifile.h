/// \file
/// The runtime's INI-file accessor over the system's profile functions: sections in square
/// brackets, one key=value entry per line; a missing section or key reads as the default, and a
/// write creates the file, the section or the key as needed. A file name without a directory is
/// looked up in the Windows directory, as the profile functions do.
#pragma once
#include "base/version.h"
#include <string>
#include <string_view>

namespace winutil {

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
  ///         EWinAPIError instead) when the system refuses the write.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  /// Flushes the system's cached copy of the file to disk.
  void UpdateFile();

 protected:
  /// Called right after a refused write, with the system's last error still set: raises the
  /// runtime's Exception "Unable to write to <file>".
  [[noreturn]] virtual void RaiseWriteError();

 private:
  std::string fileName_;
};

}  // namespace winutil
