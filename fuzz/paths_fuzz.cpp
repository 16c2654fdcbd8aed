// Path string operations on arbitrary text (Windows syntax: "\" separates, ":" ends a drive):
//   - ExtractPath and ExtractName split the path without losing a character, the name holds no
//     separator, and the extension is the name's end, one dot and what follows it;
//   - ReplaceExt with the path's own extension gives the path back; with an empty one it gives
//     the path without its extension; a new extension is then the path's extension;
//   - IncludeBackslash ends in one backslash and ExcludeBackslash takes back what it added;
//     ExcludeBackslashNotRoot keeps a drive root and otherwise is ExcludeBackslash;
//   - ExtractDrive is a beginning of the path: "X:" or a UNC prefix of at most three
//     backslashes, and exactly what a reference written from the rule's steps gives.
// Input: one byte choosing the length of a new extension, the path.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "files/paths.h"

using namespace winutil;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

bool IsSeparator(char c) { return c == '\\' || c == ':'; }

// The drive prefix step by step, with the rule's 1-based positions: "X:", or after two leading
// backslashes a scan from position 3 that stops at the second backslash or the last position,
// one step back when it stopped on a backslash.
std::string RefExtractDrive(std::string_view p) {
  const size_t n = p.size();
  if (n >= 2 && p[1] == ':') return std::string(p.substr(0, 2));
  if (n < 2 || p[0] != '\\' || p[1] != '\\') return {};
  size_t stop = n;
  int backslashes = 0;
  for (size_t pos = 3; pos <= n; ++pos) {
    if (p[pos - 1] == '\\' && ++backslashes == 2) {
      stop = pos;
      break;
    }
  }
  if (p[stop - 1] == '\\') --stop;
  return std::string(p.substr(0, stop));
}

bool EndsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::vector<char> bytes(data + 1, data + size);  // exactly the path, for ASan
  const std::string_view path(bytes.data(), bytes.size());

  const std::string dir = ExtractPath(path);
  const std::string name = ExtractName(path);
  const std::string ext = ExtractExt(path);
  Check(dir + name == path);
  Check(dir.empty() || IsSeparator(dir.back()));
  for (char c : name) Check(!IsSeparator(c));
  Check(EndsWith(name, ext));
  Check(ext.empty() || (ext[0] == '.' && ext.find('.', 1) == std::string::npos));

  Check(ReplaceExt(path, ext) == path);
  const std::string bare = ReplaceExt(path, "");
  Check(bare + ext == path && ExtractExt(bare).empty() == (bare.find('.', dir.size()) == std::string::npos));
  // A new extension without separators: a dot and up to seven letters.
  const std::string newExt = "." + std::string(data[0] % 8, 'x');
  Check(ExtractExt(ReplaceExt(path, newExt)) == newExt);

  const std::string with = IncludeBackslash(path);
  Check(path.empty() ? with.empty() : with.back() == '\\');
  Check(with == path || with == std::string(path) + "\\");
  if (!path.empty() && path.back() != '\\') Check(ExcludeBackslash(with) == path);
  const std::string without = ExcludeBackslash(path);
  Check(without == path || without + "\\" == path);
  const bool driveRoot = path.size() > 2 && EndsWith(path, ":\\");
  Check(ExcludeBackslashNotRoot(path) == (driveRoot ? std::string(path) : without));

  const std::string drive = ExtractDrive(path);
  Check(drive == RefExtractDrive(path));
  Check(path.substr(0, drive.size()) == drive);
  if (path.size() >= 2 && path[1] == ':') {
    Check(drive.size() == 2);
  } else if (!drive.empty()) {
    size_t backslashes = 0;
    for (char c : drive) backslashes += c == '\\';
    Check(path.substr(0, 2) == "\\\\" && backslashes <= 3);
  }
  return 0;
}
