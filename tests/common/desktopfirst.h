// Included by a test program whose code or children need the window desktop (OLE does): the
// desktop is started before the first test, detached from the program's output, so that the
// test runner and the program's parents see that output end (see StartDesktopDetached).
#pragma once
#include <gtest/gtest.h>

#include "tests/common/childrun.h"

namespace winutil::test {

class DesktopFirst : public ::testing::Environment {
 public:
  void SetUp() override { StartDesktopDetached(); }
};
inline const auto* const kDesktopFirst = ::testing::AddGlobalTestEnvironment(new DesktopFirst);

}  // namespace winutil::test
