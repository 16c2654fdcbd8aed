#include "runtime/inifile.h"

#include <windows.h>

#include <string>
#include <vector>

#include "base/exception.h"

namespace winutil {

TIniFile::~TIniFile() { UpdateFile(); }

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view defaultValue) const {
  // The profile functions need NUL-terminated strings, which a string_view does not promise, hence
  // the copies.
  const std::string s(section), k(key), d(defaultValue);
  // The call reports a cut value as size - 1 characters: grow until the value fits.
  for (DWORD size = 2048;; size *= 2) {
    std::vector<char> buffer(size);
    const DWORD n = GetPrivateProfileStringA(s.c_str(), k.c_str(), d.c_str(), buffer.data(), size,
                                             fileName_.c_str());
    // With size 2048, a result of 2047 counts as cut and the loop retries with 4096; at 16 MB (1
    // << 24) it stops and returns what it has.
    if (n + 1 < size || size >= (1u << 24)) return std::string(buffer.data(), n);
  }
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  if (section.size() > kMaxIniText || key.size() > kMaxIniText || value.size() > kMaxIniText) RaiseTooLongError(key);
  const std::string s(section), k(key), v(value);
  if (!WritePrivateProfileStringA(s.c_str(), k.c_str(), v.c_str(), fileName_.c_str()))
    RaiseWriteError();
}

void TIniFile::RaiseWriteError() { throw Exception("Unable to write to " + fileName_); }

void TIniFile::RaiseTooLongError(std::string_view key) {
  throw Exception("Unable to write key '" + std::string(key.substr(0, 80)) + (key.size() > 80 ? "..." : "") + "' to " +
                  fileName_ + ": a section, key or value of more than " + std::to_string(kMaxIniText) +
                  " characters cannot be written");
}

// Null section, key and value turn the write call into a cache flush.
void TIniFile::UpdateFile() { WritePrivateProfileStringA(nullptr, nullptr, nullptr, fileName_.c_str()); }

}  // namespace winutil
