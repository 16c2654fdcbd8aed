/// \file
/// Text between the system's ANSI code page and UTF-16, through the Windows conversions: the
/// size is asked first, then the text is converted into a buffer of that size. Header-only, so
/// the runtime DLL and the library share the one definition.
#pragma once
#include "base/version.h"
#include "base/winsdk.h"

#include <string>
#include <string_view>

namespace winutil {

/// ANSI text as UTF-16; empty for an empty text or one the system cannot convert.
inline std::wstring AnsiToWide(std::string_view s) {
  if (s.empty()) return {};
  const int length = static_cast<int>(s.size());
  const int n = ::MultiByteToWideChar(CP_ACP, 0, s.data(), length, nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, s.data(), length, out.data(), n);
  return out;
}

/// `length` UTF-16 units from s as ANSI text; empty for none, or for a text the system cannot convert.
inline std::string WideToAnsi(const wchar_t* s, int length) {
  if (!s || length <= 0) return {};
  const int n = ::WideCharToMultiByte(CP_ACP, 0, s, length, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_ACP, 0, s, length, out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace winutil
