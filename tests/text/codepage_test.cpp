// Operations that follow the system's code pages and locale. Each case states the result for
// the ANSI code page in force: 1251 with OEM 866 (the Russian locale, and the native stand-in)
// or 1252 with OEM 437 (English). The same bytes are Cyrillic letters under 1251 and Latin
// letters or symbols under 1252.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "text/inttext.h"
#include "text/strings.h"
#include "text/textplatform.h"

using namespace winutil;

using namespace std::string_literals;

namespace {
bool KnownCodePages() {
  const uint32_t acp = textplatform::AnsiCodePage(), oem = textplatform::OemCodePage();
  return (acp == 1251 && oem == 866) || (acp == 1252 && oem == 437);
}
bool Cyrillic() { return textplatform::AnsiCodePage() == 1251; }

#define REQUIRE_KNOWN_CODE_PAGES()                                                              \
  if (!KnownCodePages())                                                                        \
  GTEST_SKIP() << "no expectations for ANSI code page " << textplatform::AnsiCodePage() << "/" \
               << textplatform::OemCodePage()
}  // namespace

TEST(LocaleText, UpperAnsi) {
  REQUIRE_KNOWN_CODE_PAGES();
  struct Case {
    std::string in, in1251, in1252;
  } cases[] = {
      {"abc xyz", "ABC XYZ", "ABC XYZ"},
      {"\xE0\xEF\xFE", "\xC0\xCF\xDE", "\xC0\xCF\xDE"},  // а п ю  /  à ï þ
      {"\xF7", "\xD7", "\xF7"},                          // ч -> Ч  /  ÷ has no case
      {"\xFF", "\xDF", "\x9F"},                          // я -> Я  /  ÿ -> Ÿ
      {"\xB8", "\xA8", "\xB8"},                          // ё -> Ё  /  ¸ has no case
      {"\xBF", "\xAF", "\xBF"},                          // ї -> Ї  /  ¿ has no case
      {"\x9A", "\x8A", "\x8A"},                          // љ -> Љ  /  š -> Š
      {"\xDF", "\xDF", "\xDF"},                          // Я stays  /  ß has no single capital
      {"a\0b"s, "A\0B"s, "A\0B"s},
  };
  for (const auto& k : cases) {
    const std::string& want = Cyrillic() ? k.in1251 : k.in1252;
    EXPECT_EQ(StrToHexDump(UpperAnsi(k.in)), StrToHexDump(want)) << "input " << StrToHexDump(k.in);
  }
  char buf[] = "\xE0\xE0\xE0";
  UpperAnsiBuf(buf, 2);
  EXPECT_EQ(StrToHexDump(buf), "C0C0E0");
}

TEST(LocaleText, CompareLocaleNoCase) {
  REQUIRE_KNOWN_CODE_PAGES();
  struct Case {
    std::string a, b;
    int r1251, r1252;
  } cases[] = {
      {"abc", "ABC", 0, 0},
      {"abc", "abd", -1, -1},
      {"b", "A", 1, 1},
      {"\xE0\xE1\xE2", "\xC0\xC1\xC2", 0, 0},  // абв = АБВ  /  àáâ = ÀÁÂ
      {"\xF7", "\xE0", 1, -1},                 // ч after а  /  the sign ÷ before the letter à
      {"ab\0"s, "ab", 1, 1},                   // a trailing NUL counts as a blank
      {"a\0b"s, "a\0B"s, 0, 0},                // NULs facing each other are blanks
      {"", "", 0, 0},
      {"", "a", -1, -1},
  };
  for (const auto& k : cases)
    EXPECT_EQ(CompareLocaleNoCase(k.a, k.b), Cyrillic() ? k.r1251 : k.r1252)
        << StrToHexDump(k.a) << " vs " << StrToHexDump(k.b);
  EXPECT_EQ(CompareStrings("\xE0\xE1\xE2", "\xC0\xC1\xC2", csIgnoreCase | csLocale), 0);
  EXPECT_NE(CompareStrings("\xE0\xE1\xE2", "\xC0\xC1\xC2", csIgnoreCase), 0);  // ASCII folding only
}

TEST(LocaleText, CompareLocaleBufLeavesCallerBuffers) {
  char a[] = {'x', '\0', 'y', '\0'};
  char b[] = {'x', '\0', 'y'};
  EXPECT_EQ(CompareLocaleBuf(1024, 1, a, 4, b, 3), 3);
  EXPECT_EQ(CompareLocaleBuf(1024, 1, b, 3, a, 4), 1);
  EXPECT_EQ(std::string(a, 4), "x\0y\0"s);
  EXPECT_EQ(std::string(b, 3), "x\0y"s);
}

TEST(LocaleText, StrToOem) {
  REQUIRE_KNOWN_CODE_PAGES();
  struct Case {
    std::string in, oem866, oem437;
  } cases[] = {
      {"Az09 ~", "Az09 ~", "Az09 ~"},
      // А а п р я Ё ё
      {"\xC0\xE0\xEF\xF0\xFF\xA8\xB8", "\x80\xA0\xAF\xE0\xEF\xF0\xF1", ""},
      // й ь Д а  /  é ü Ä à
      {"\xE9\xFC\xC4\xE0", "\xA9\xEC\x84\xA0", "\x82\x81\x8E\x85"},
      {"a\0b"s, "a\0b"s, "a\0b"s},
      {"", "", ""},
  };
  for (const auto& k : cases) {
    const std::string& want = Cyrillic() ? k.oem866 : k.oem437;
    if (!Cyrillic() && want.empty() && !k.in.empty()) continue;  // bytes without a 437 twin
    const std::string out = StrToOem(k.in);
    EXPECT_EQ(out.size(), k.in.size());
    EXPECT_EQ(StrToHexDump(out), StrToHexDump(want)) << "input " << StrToHexDump(k.in);
  }
}

TEST(LocaleText, DecimalSeparator) {
  REQUIRE_KNOWN_CODE_PAGES();
  EXPECT_EQ(LocaleDecimalSeparator(), Cyrillic() ? ',' : '.');
  EXPECT_EQ(LocaleDecimalSeparator(), LocaleDecimalSeparator());  // cached, stable
  // Either separator ends a number harmlessly.
  int32_t v = 0;
  EXPECT_TRUE(TryTextToInt(std::string("12") + LocaleDecimalSeparator(), v));
  EXPECT_EQ(v, 12);
}

TEST(LocaleText, WideCharToCp1251Fallback) {
  REQUIRE_KNOWN_CODE_PAGES();
  struct Case {
    char16_t w;
    unsigned char b1251, b1252;
  } cases[] = {
      {0x20AC, 0x88, 0x80},  // euro sign
      {0x2122, 0x99, 0x99},  // trade mark
      {0x0402, 0x80, '?'},   // Ђ: only 1251 has it
      {0x0490, 0xA5, '?'},   // Ґ
      {0x4E00, '?', '?'},    // in neither code page
  };
  for (const auto& k : cases)
    EXPECT_EQ(static_cast<unsigned char>(WideCharToCp1251(k.w)), Cyrillic() ? k.b1251 : k.b1252)
        << "U+" << std::hex << int(k.w);
}
