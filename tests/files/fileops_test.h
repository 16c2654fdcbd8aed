// The fixture of the file-operation tests: a fresh directory of their own.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "files/paths.h"

namespace winutil::test {

// A fresh directory under the system temporary directory, removed with its files afterwards.
class FileOps : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = GetSysTempDirPath() + "fileops_" + std::to_string(GetCurrentProcessId()) + "\\";
    CreateDirectoryA(dir_.c_str(), nullptr);
  }
  void TearDown() override { RemoveTree(ExcludeBackslash(dir_)); }
  static void RemoveTree(const std::string& path) {
    WIN32_FIND_DATAA d;
    HANDLE h = FindFirstFileA((path + "\\*").c_str(), &d);
    if (h != INVALID_HANDLE_VALUE) {
      do {
        std::string name = d.cFileName;
        if (name == "." || name == "..") continue;
        std::string full = path + "\\" + name;
        SetFileAttributesA(full.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveTree(full);
        else DeleteFileA(full.c_str());
      } while (FindNextFileA(h, &d));
      FindClose(h);
    }
    RemoveDirectoryA(path.c_str());
  }
  std::string dir_;
};

}  // namespace winutil::test
