// The runtime's byte string: layout, counting, assignment.
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/rtlstring.h"


namespace {

// Follows the ownership of a string's bytes by reading the reference count after each step. Plain
// char* fields go through RtlStrAssign and RtlStrClear, owners through RtlString, and both count
// on the same block. A constant reports -1 and stays out of the counting.
constexpr RtlConstStr kLiteral{"literal"};

TEST(RtlString, LayoutHasCountLengthAndTrailingNul) {
  char* s = RtlStrNew("ab\0c", 4);
  ASSERT_NE(s, nullptr);
  // The pointer leads to the text itself; the count lies 8 bytes before it and the length 4 bytes
  // before.
  EXPECT_EQ(reinterpret_cast<const int32_t*>(s)[-2], 1);
  EXPECT_EQ(reinterpret_cast<const int32_t*>(s)[-1], 4);
  EXPECT_EQ(std::memcmp(s, "ab\0c\0", 5), 0);
  RtlStrRelease(s);
}

TEST(RtlString, EmptyIsNull) {
  EXPECT_EQ(RtlStrNew("x", 0), nullptr);
  EXPECT_EQ(RtlStrRefCount(nullptr), 0);
  EXPECT_EQ(RtlStrLength(nullptr), 0);
  RtlStrRelease(nullptr);
  RtlString e{std::string_view{}};
  EXPECT_TRUE(e.empty());
}

TEST(RtlString, AssignmentCountsAndReleases) {
  RtlString a("value");
  char* field = nullptr;
  RtlStrAssign(&field, a.get());
  EXPECT_EQ(field, a.get());
  EXPECT_EQ(RtlStrRefCount(a.get()), 2);
  RtlStrAssign(&field, field);  // self-assignment keeps the string alive
  EXPECT_EQ(RtlStrRefCount(a.get()), 2);
  RtlString b("other");
  RtlStrAssign(&field, b.get());
  EXPECT_EQ(RtlStrRefCount(a.get()), 1);
  EXPECT_EQ(RtlStrRefCount(b.get()), 2);
  RtlStrClear(&field);
  EXPECT_EQ(field, nullptr);
  EXPECT_EQ(RtlStrRefCount(b.get()), 1);
}

TEST(RtlString, ConstantIsCopiedIntoFieldAndNeverCounted) {
  EXPECT_EQ(RtlStrRefCount(kLiteral.c_str()), -1);
  RtlStrAddRef(kLiteral.c_str());
  RtlStrRelease(kLiteral.c_str());
  EXPECT_EQ(RtlStrRefCount(kLiteral.c_str()), -1);
  char* field = nullptr;
  RtlStrAssign(&field, kLiteral.c_str());
  // The field gets a counted copy, so clearing it later never touches the constant.
  ASSERT_NE(field, kLiteral.c_str());
  EXPECT_EQ(RtlStrRefCount(field), 1);
  EXPECT_STREQ(field, "literal");
  EXPECT_EQ(RtlStrLength(field), 7);
  RtlStrClear(&field);
}

TEST(RtlString, OwnerCopiesShareOneBlock) {
  RtlString a("shared");
  {
    RtlString b = a;
    RtlString c;
    c = b;
    EXPECT_EQ(b.get(), a.get());
    EXPECT_EQ(RtlStrRefCount(a.get()), 3);
    // The move hands over c's reference, so the count stays 3. At the end of the block b and moved
    // release theirs, which leaves 1.
    RtlString moved = std::move(c);
    EXPECT_TRUE(c.empty());
    EXPECT_EQ(RtlStrRefCount(a.get()), 3);
  }
  EXPECT_EQ(RtlStrRefCount(a.get()), 1);
  EXPECT_EQ(a.view(), "shared");
}

}  // namespace
