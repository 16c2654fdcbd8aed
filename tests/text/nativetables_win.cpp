// The native build answers the text layer's platform questions from its own tables for code
// pages 1251 and 866. Here, where the real calls are available, the tables are held against
// them byte for byte, so that the native tests exercise what Windows does.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "text/helpers/nativetables.h"
#include "text/strings.h"

using namespace winutil;

namespace {
std::string Hex(unsigned char c) { return StrToHexDump(std::string(1, static_cast<char>(c))); }
const test::NativeTextTables& native = *PkNativeTextTables();
}  // namespace

class NativeTables : public ::testing::Test {
 protected:
  void SetUp() override {
    if (GetACP() != 1251 || GetOEMCP() != 866) GTEST_SKIP() << "the tables are those of code pages 1251 and 866";
  }
};

TEST_F(NativeTables, UpperCaseMatchesCharUpperBuffA) {
  for (int c = 1; c < 256; ++c) {
    char real = static_cast<char>(c), table = static_cast<char>(c);
    CharUpperBuffA(&real, 1);
    native.CharUpperBuff(&table, 1);
    EXPECT_EQ(Hex(static_cast<unsigned char>(table)), Hex(static_cast<unsigned char>(real))) << "byte " << Hex(c);
  }
}

TEST_F(NativeTables, OemMatchesCharToOemBuffA) {
  for (int c = 1; c < 256; ++c) {
    const char in = static_cast<char>(c);
    char real = 0, table = 0;
    CharToOemBuffA(&in, &real, 1);
    native.CharToOemBuff(&in, &table, 1);
    EXPECT_EQ(Hex(static_cast<unsigned char>(table)), Hex(static_cast<unsigned char>(real))) << "byte " << Hex(c);
  }
}

TEST_F(NativeTables, AnsiMatchesWideCharToMultiByte) {
  for (int c = 0x80; c < 256; ++c) {
    const char in = static_cast<char>(c);
    wchar_t w = 0;
    ASSERT_EQ(MultiByteToWideChar(1251, 0, &in, 1, &w, 1), 1);
    char real[4] = {}, table[4] = {};
    const int nr = WideCharToMultiByte(CP_ACP, 0, &w, 1, real, 4, nullptr, nullptr);
    const int nt = native.WideCharToAnsi(static_cast<char16_t>(w), table, 4);
    EXPECT_EQ(nt, nr) << "byte " << Hex(c);
    EXPECT_EQ(Hex(static_cast<unsigned char>(table[0])), Hex(static_cast<unsigned char>(real[0]))) << "byte " << Hex(c);
  }
}

TEST_F(NativeTables, SeparatorMatchesLocale) {
  char real[2] = {}, table[2] = {};
  EXPECT_EQ(native.LocaleDecimalSeparator(table, 2),
            GetLocaleInfoA(GetThreadLocale(), LOCALE_SDECIMAL, real, 2));
  EXPECT_EQ(table[0], real[0]);
}

TEST_F(NativeTables, CaseInsensitiveOrderMatchesCompareStringA) {
  // Digits, Latin and Cyrillic letters of both cases (Ё and ё among them), in pairs: the order
  // CompareLocaleNoCase relies on. Punctuation and case-sensitive order are not modelled.
  std::string alphabet = "09AZaz";
  for (int c = 0xC0; c < 0x100; ++c) alphabet.push_back(static_cast<char>(c));
  alphabet += "\xA8\xB8";
  for (char a : alphabet)
    for (char b : alphabet) {
      const char s1[2] = {a, 'x'}, s2[1] = {b};
      for (int len1 : {1, 2}) {
        const int real = CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, s1, len1, s2, 1);
        const int table = native.CompareString(LOCALE_USER_DEFAULT, NORM_IGNORECASE, s1, len1, s2, 1);
        EXPECT_EQ(table, real) << Hex(static_cast<unsigned char>(a)) << (len1 == 2 ? "78" : "") << " vs "
                               << Hex(static_cast<unsigned char>(b));
      }
    }
}
