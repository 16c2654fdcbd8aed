// Test helper: a temporary directory of a program's own. While an OwnTempDir lives, TMP and TEMP
// point at a fresh folder inside the temporary directory the program had; GetTempPath reads
// TMP first, so the library keeps its debug log, object trace, markers and the locks named
// after them there, and every child the program starts inherits the folder.
#pragma once
#include <windows.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/owners.h"
#include "tests/common/testfiles.h"

namespace winutil::test {

class OwnTempDir {
 public:
  // The folder is <temp>\<stem>, or <temp>\<stem>-2, -3, ... when that name is taken: always
  // one that this object made.
  explicit OwnTempDir(const std::string& stem) {
    char buf[MAX_PATH];
    const std::string temp(buf, GetTempPathA(MAX_PATH, buf));
    for (int n = 1;; ++n) {
      path_ = temp + stem + (n == 1 ? std::string() : "-" + std::to_string(n)) + "\\";
      if (CreateDirectoryA(path_.c_str(), nullptr) || GetLastError() != ERROR_ALREADY_EXISTS || n == 1000) break;
    }
    for (const char* name : {"TMP", "TEMP"}) {
      const DWORD n = GetEnvironmentVariableA(name, buf, MAX_PATH);
      saved_.emplace_back(name, n > 0 && n < MAX_PATH ? std::string(buf, n) : std::string());
      SetEnvironmentVariableA(name, path_.c_str());
    }
  }
  // TMP and TEMP as they were, and the folder removed with what is left in it (unless kept).
  ~OwnTempDir() {
    for (const auto& [name, value] : saved_) SetEnvironmentVariableA(name.c_str(), value.empty() ? nullptr : value.c_str());
    if (!keep_) RemoveTree(path_.substr(0, path_.size() - 1));
  }
  OwnTempDir(const OwnTempDir&) = delete;
  OwnTempDir& operator=(const OwnTempDir&) = delete;

  const std::string& path() const { return path_; }
  // Leaves the folder and its files behind, to look into.
  void Keep() { keep_ = true; }
  // The names of the files that match the pattern.
  std::set<std::string> Files(const std::string& pattern) const {
    std::set<std::string> names;
    WIN32_FIND_DATAA data;
    const UniqueFindHandle find(FindFirstFileA((path_ + pattern).c_str(), &data));
    if (!find) return names;
    do
      if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.insert(data.cFileName);
    while (FindNextFileA(find.get(), &data));
    return names;
  }

 private:
  std::string path_;
  std::vector<std::pair<std::string, std::string>> saved_;
  bool keep_ = false;
};

}  // namespace winutil::test
