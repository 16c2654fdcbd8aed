#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "text/textplatform.h"
#include "text/valuetext.h"

using namespace winutil;

namespace {

// The virtual destructor makes the type polymorphic, so typeid on an object reached through a
// TBase pointer names the derived class, which the Object case below expects.
struct TBase {
  virtual ~TBase() = default;
};
struct TDerivedThing : TBase {};

// A currency counts ten-thousandths, so 125000 is 12.5 and appears as 1.25 with exponent +0001.
// Floating values have 17 decimals and a signed four-digit exponent, and pointers are padded to
// eight hexadecimal digits. A null C string gives empty text, but a null object gives "nil".
TEST(ArgToText, TagsAndTexts) {
  // The first byte is the length, so the z lies outside the string and must not show up.
  const unsigned char shortStr[] = {3, 'a', 'b', 'c', 'z'};
  const std::string bytes("x\0y", 3);
  const std::u16string wideWord = u"wide";
  const TDerivedThing thing;
  const TBase* asBase = &thing;
  const TBase* nobody = nullptr;
  int variantStandIn = 0;
  const struct {
    TArg arg;
    ArgTag tag;
    std::string text;
  } cases[] = {
      {42, ArgTag::Integer, "42"},
      {-7, ArgTag::Integer, "-7"},
      {4294967295u, ArgTag::Integer, "-1"},  // the same 32 bits
      {true, ArgTag::Boolean, "1"},
      {false, ArgTag::Boolean, "0"},
      {'Q', ArgTag::Char, "Q"},
      {2.5, ArgTag::Extended, "2.50000000000000000E+0000"},
      {-1.25L, ArgTag::Extended, "-1.25000000000000000E+0000"},
      {TArg::ShortString(shortStr), ArgTag::ShortString, "abc"},
      {reinterpret_cast<const void*>(uintptr_t{0x1234}), ArgTag::Pointer, "00001234"},
      {nullptr, ArgTag::Pointer, "00000000"},
      {"text", ArgTag::CString, "text"},
      {static_cast<const char*>(nullptr), ArgTag::CString, ""},
      {TArg::Object(asBase), ArgTag::Object, "(anonymous namespace)::TDerivedThing"},
      {TArg::Object(nobody), ArgTag::Object, "nil"},
      {typeid(TBase), ArgTag::Class, "(anonymous namespace)::TBase"},
      {u'z', ArgTag::WideChar, "z"},
      {u"abc", ArgTag::WideCString, "abc"},
      {bytes, ArgTag::String, std::string("x\0y", 3)},
      {std::string_view("view"), ArgTag::String, "view"},
      {TArg::Currency(125000), ArgTag::Currency, "1.25000000000000000E+0001"},
      {TArg::Variant(&variantStandIn), ArgTag::Variant, ""},
      {TArg::Interface(reinterpret_cast<const void*>(uintptr_t{0xABCDEF})), ArgTag::Interface, "00ABCDEF"},
      {wideWord, ArgTag::WideString, "wide"},
      {int64_t{-5}, ArgTag::Int64, "-5"},
      {TArg::Int64(9000000000LL), ArgTag::Int64, "9000000000"},
      {TArg::Raw(17), static_cast<ArgTag>(17), ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.arg.Tag(), c.tag) << c.text;
    EXPECT_EQ(ArgToText(c.arg), c.text) << static_cast<int>(c.tag);
  }
}

// Wide text goes through the system's ANSI code page: here the Cyrillic one.
TEST(ArgToText, WideTextThroughAnsiCodePage) {
  if (textplatform::AnsiCodePage() != 1251) GTEST_SKIP() << "ANSI code page is not 1251";
  const char16_t wide[] = u"\u0401\u0436z";
  const std::u16string wideStr = u"\u0410b";
  EXPECT_EQ(ArgToText(u'\u0416'), "\xC6");
  EXPECT_EQ(ArgToText(wide), "\xA8\xE6z");
  // The expected literal is split because b is a hexadecimal digit and \xC0b would be read as one
  // escape.
  EXPECT_EQ(ArgToText(wideStr), "\xC0" "b");
  EXPECT_EQ(ArgToText(u"\u4E00"), "?");  // not in the code page
}

TEST(ArgToText, ListAtCallSite) {
  const std::string name = "svc";
  // The temporary made from "Key=" and "v" is destroyed at the end of this declaration, before the
  // loop reads the list, so its entry must not merely point at it.
  const std::vector<TArg> list = {"WAPI", "OpenService", name, 5, std::string("Key=") + "v"};
  std::string joined;
  for (const auto& a : list) joined += ArgToText(a) + "|";
  EXPECT_EQ(joined, "WAPI|OpenService|svc|5|Key=v|");
}

// Each code is looked up with no flag, with tkUnknownAsText and with tkBinaryKind. The first flag
// turns vkNone into vkText and changes nothing else. The second turns some text codes, such as 128
// and 204, into vkBinary and leaves others, such as 129, as text.
TEST(TypeKindOf, TableAndFlags) {
  const struct {
    int32_t code;
    int plain, unknownAsText, binaryKind;
  } cases[] = {
      {0, vkNone, vkText, vkNone},        {1, vkNone, vkText, vkNone},
      {2, vkInteger, vkInteger, vkInteger}, {3, vkInteger, vkInteger, vkInteger},
      {4, vkFloat, vkFloat, vkFloat},     {5, vkFloat, vkFloat, vkFloat},
      {6, vkCurrency, vkCurrency, vkCurrency}, {7, vkDateTime, vkDateTime, vkDateTime},
      {8, vkText, vkText, vkText},        {9, vkNone, vkText, vkNone},
      {10, vkNone, vkText, vkNone},       {11, vkBoolean, vkBoolean, vkBoolean},
      {12, vkNone, vkText, vkNone},       {13, vkNone, vkText, vkNone},
      {14, vkFloat, vkFloat, vkFloat},    {15, vkNone, vkText, vkNone},
      {16, vkInteger, vkInteger, vkInteger}, {21, vkInteger, vkInteger, vkInteger},
      {22, vkNone, vkText, vkNone},       {63, vkNone, vkText, vkNone},
      {64, vkDateTime, vkDateTime, vkDateTime}, {72, vkText, vkText, vkText},
      {128, vkText, vkText, vkBinary},    {129, vkText, vkText, vkText},
      {130, vkText, vkText, vkText},      {131, vkFloat, vkFloat, vkFloat},
      {132, vkText, vkText, vkText},      {133, vkDateTime, vkDateTime, vkDateTime},
      {135, vkDateTime, vkDateTime, vkDateTime}, {136, vkText, vkText, vkText},
      {137, vkNone, vkText, vkNone},      {138, vkText, vkText, vkText},
      {139, vkFloat, vkFloat, vkFloat},   {200, vkText, vkText, vkText},
      {203, vkText, vkText, vkText},      {204, vkText, vkText, vkBinary},
      {205, vkText, vkText, vkBinary},    {256, vkText, vkText, vkText},
      {0x2011, vkText, vkText, vkBinary}, {0x2081, vkText, vkText, vkBinary},
      {0x2082, vkText, vkText, vkBinary}, {0x2003, vkNone, vkText, vkNone},
      {-1, vkNone, vkText, vkNone},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TypeKindOf(c.code, 0), c.plain) << c.code;
    EXPECT_EQ(TypeKindOf(c.code, tkUnknownAsText), c.unknownAsText) << c.code;
    EXPECT_EQ(TypeKindOf(c.code, tkBinaryKind), c.binaryKind) << c.code;
  }
  // The flags combine: 128 has a binary kind and takes it, while 12 has no kind and falls back to
  // text.
  EXPECT_EQ(TypeKindOf(128, tkUnknownAsText | tkBinaryKind), vkBinary);
  EXPECT_EQ(TypeKindOf(12, tkUnknownAsText | tkBinaryKind), vkText);
}

TProductVer Ver(int32_t a, int32_t b, int32_t c, int32_t d, std::string prefix = "", std::string suffix = "",
                std::string text = "") {
  TProductVer r;
  r.Prefix = prefix;
  r.Major = a;
  r.Minor = b;
  r.Release = c;
  r.Build = d;
  r.Suffix = suffix;
  r.Text = text;
  return r;
}

TEST(VersionToText, NumbersTextAndDecoration) {
  const struct {
    TProductVer ver;
    bool comma;
    const char* text;
  } cases[] = {
      {Ver(1, 2, 0, 4), false, "1.2.0.4"},
      {Ver(1, 2, 3, 0), false, "1.2.3"},
      {Ver(1, 2, 0, 0), false, "1.2"},
      {Ver(1, 0, 0, 0), false, "1"},
      {Ver(0, 0, 0, 7), false, "0.0.0.7"},
      {Ver(1, 2, 0, 4), true, "1,2,0,4"},
      {Ver(1, 0, 0, 5), true, "1,0,0,5"},
      {Ver(0, 0, 0, 0), true, ""},
      {Ver(0, 0, 0, 0), false, ""},
      {Ver(-1, 0, 0, 0), false, "-1"},
      {Ver(2, 1, 0, 0, "Tool", "beta"), false, "Tool 2.1 beta"},
      {Ver(0, 0, 0, 0, "Tool", "beta"), false, "Tool beta"},
      {Ver(0, 0, 0, 0, "Tool"), false, "Tool"},
      {Ver(0, 0, 0, 0, "", "beta"), false, "beta"},
      {Ver(2, 1, 0, 0, "Tool"), false, "Tool 2.1"},
      {Ver(2, 1, 0, 0, "", "beta"), false, "2.1 beta"},
      {Ver(9, 9, 9, 9, "Tool", "", "v3"), false, "Tool v3"},
      {Ver(0, 0, 0, 0, "", "rc", "v3"), false, "v3 rc"},
      {Ver(9, 9, 9, 9, "", "", "v3"), true, "9,9,9,9"},  // the comma form ignores Text
  };
  for (const auto& c : cases) EXPECT_EQ(VersionToText(c.ver, c.comma), c.text) << c.text;
}

TEST(ClearVersionRec, EmptiesEverything) {
  TProductVer r = Ver(1, 2, 3, 4, "p", "s", "t");
  ClearVersionRec(r);
  EXPECT_EQ(VersionToText(r, false), "");
  EXPECT_TRUE(r.Prefix.empty() && r.Suffix.empty() && r.Text.empty());
  // The bitwise OR is zero only if all four numbers are zero.
  EXPECT_EQ(r.Major | r.Minor | r.Release | r.Build, 0);
}

}  // namespace
