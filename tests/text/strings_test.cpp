#include <gtest/gtest.h>
#include "text/strings.h"

TEST(CharInRanges, PairsAndOddTail) {
  EXPECT_TRUE(CharInRanges('a', "abx"));
  EXPECT_TRUE(CharInRanges('b', "abx"));
  EXPECT_TRUE(CharInRanges('x', "abx"));
  EXPECT_FALSE(CharInRanges('c', "abx"));
  EXPECT_FALSE(CharInRanges('a', ""));
}
