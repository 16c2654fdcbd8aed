// The fixture of the file-operation tests: a fresh directory of their own.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "files/paths.h"
#include "tests/common/testfiles.h"

namespace winutil::test {

// A fresh directory under the system temporary directory, removed with its files afterwards.
class FileOps : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = GetSysTempDirPath() + "fileops_" + std::to_string(GetCurrentProcessId()) + "\\";
    CreateDirectoryA(dir_.c_str(), nullptr);
  }
  void TearDown() override { RemoveTree(ExcludeBackslash(dir_)); }
  std::string dir_;
};

}  // namespace winutil::test
