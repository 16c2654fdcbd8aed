// The pure path operations: portable, no system calls.
#include "files/paths.h"

#include <vector>

namespace winutil {

namespace {
// The colon counts too, so a search stops at the drive in `C:name`; a forward slash is an ordinary
// character.
bool IsSeparator(char c) { return c == '\\' || c == ':'; }

// Index of the last "\" or ":", or npos.
size_t LastSeparator(std::string_view path) {
  // i stays one above the index it tests, because a size_t cannot count below zero.
  for (size_t i = path.size(); i > 0; --i)
    if (IsSeparator(path[i - 1])) return i - 1;
  return std::string_view::npos;
}
}  // namespace

std::string IncludeBackslash(std::string_view path) {
  std::string r(path);
  if (!r.empty() && r.back() != '\\') r += '\\';
  return r;
}

std::string ExcludeBackslash(std::string_view path) {
  size_t n = path.size();
  // Looking at the character before keeps `\\` whole, and leaves `dir\\` with both trailing
  // backslashes.
  if (n > 1 && path[n - 1] == '\\' && path[n - 2] != '\\') return std::string(path.substr(0, n - 1));
  return std::string(path);
}

std::string ExcludeBackslashNotRoot(std::string_view path) {
  size_t n = path.size();
  // Tested first, since ExcludeBackslash would turn `C:\` into `C:`, which means the drive's
  // current directory and not its root.
  if (n > 2 && path[n - 2] == ':' && path[n - 1] == '\\') return std::string(path);
  return ExcludeBackslash(path);
}

std::string ReplaceExt(std::string_view path, std::string_view ext) {
  for (size_t i = path.size(); i > 0; --i) {
    char c = path[i - 1];
    // A dot in a directory name is no extension: `a.b\name` stops here and gets ext appended.
    if (IsSeparator(c)) break;
    if (c == '.') return std::string(path.substr(0, i - 1)) + std::string(ext);
  }
  return std::string(path) + std::string(ext);
}

std::string ExtractPath(std::string_view path) {
  size_t sep = LastSeparator(path);
  return sep == std::string_view::npos ? std::string() : std::string(path.substr(0, sep + 1));
}

std::string ExtractName(std::string_view path) {
  size_t sep = LastSeparator(path);
  return std::string(sep == std::string_view::npos ? path : path.substr(sep + 1));
}

std::string ExtractExt(std::string_view path) {
  for (size_t i = path.size(); i > 0; --i) {
    char c = path[i - 1];
    if (IsSeparator(c)) break;
    if (c == '.') return std::string(path.substr(i - 1));
  }
  return {};
}

std::string ExtractDrive(std::string_view path) {
  size_t n = path.size();
  if (n >= 2 && path[1] == ':') return std::string(path.substr(0, 2));
  if (n >= 2 && path[0] == '\\' && path[1] == '\\') {
    // Positions are 0-based here: scan from the third character to the second backslash found
    // or the end of the path.
    size_t stop = 2;
    int found = 0;
    // In `\\server\share\dir` the backslashes found are at 8 and 14; the one at 14 is then
    // dropped, which leaves the 14 characters of `\\server\share`.
    for (; stop < n - 1; ++stop) {
      if (path[stop] == '\\' && ++found == 2) break;
    }
    if (stop >= n) stop = n - 1;
    if (path[stop] == '\\') --stop;
    return std::string(path.substr(0, stop + 1));
  }
  return {};
}

std::string QueryWithGrowingBuffer(const std::function<int32_t(char*, uint32_t)>& call) {
  std::vector<char> buf(366);
  uint32_t capacity = 365;
  int32_t len = call(buf.data(), capacity);
  // Too small: the answer is the size needed, NUL included.
  if (len > static_cast<int32_t>(capacity)) {
    // An answer of 400 gives a buffer of 401 bytes and a capacity of 400.
    buf.assign(static_cast<size_t>(len) + 1, '\0');
    capacity = static_cast<uint32_t>(len);
    len = call(buf.data(), capacity);
  }
  // The second answer can still be too large, for example when the directory changed between the
  // calls. A length of 0 passes and stays empty.
  if (len < 0 || len > static_cast<int32_t>(capacity)) return {};
  return IncludeBackslash(std::string_view(buf.data(), static_cast<size_t>(len)));
}

}  // namespace winutil
