#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/testseed.h"
#include "text/inttext.h"

using namespace winutil;
using winutil::test::TestSeed;

using namespace std::string_literals;

// The same bits are written three ways: -123456 is 4294967296 - 123456 = 4294843840 unsigned and
// FFFE1DC0 in hexadecimal. The minimum is spelled -2147483647 - 1 because 2147483648 does not fit
// an int.
TEST(IntFormatting, Decimal) {
  EXPECT_EQ(BoolToDigit(true), "1");
  EXPECT_EQ(BoolToDigit(false), "0");
  struct Case {
    int32_t v;
    std::string dec, udec, hex8;
  } cases[] = {
      {0, "0", "0", "00000000"},
      {255, "255", "255", "000000FF"},
      {-1, "-1", "4294967295", "FFFFFFFF"},
      {2147483647, "2147483647", "2147483647", "7FFFFFFF"},
      {-2147483647 - 1, "-2147483648", "2147483648", "80000000"},
      {-123456, "-123456", "4294843840", "FFFE1DC0"},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(IntToDec(k.v), k.dec);
    EXPECT_EQ(UIntToDec(k.v), k.udec);
    EXPECT_EQ(IntToHex8(k.v), k.hex8);
  }
}

// The width counts the minus sign, and zeros go between sign and digits: -5 in width 4 is "-005".
// A longer number is not cut, and a zero or negative width adds nothing.
TEST(IntFormatting, ZeroPad) {
  struct Case {
    int32_t v;
    int width;
    std::string out;
  } cases[] = {
      {7, 3, "007"},         {-7, 3, "-07"},  {12345, 3, "12345"}, {-5, 4, "-005"}, {0, 0, "0"},
      {0, 2, "00"},          {5, -3, "5"},    {-2147483647 - 1, 12, "-02147483648"},
  };
  for (const auto& k : cases) EXPECT_EQ(IntToDecZeroPad(k.v, k.width), k.out) << k.v << " width " << k.width;
}

// The minimum is a digit count, not a limit. A negative value shows its 32 bits, and the padding
// is zeros rather than a sign extension: -1 with 10 digits is "00FFFFFFFF".
TEST(IntFormatting, HexMinAndBytes) {
  struct Case {
    int32_t v;
    int min;
    std::string out;
  } cases[] = {
      {0, 0, "0"},      {0, 3, "000"},   {0x1F, 0, "1F"},         {0x1F, 2, "1F"}, {5, 4, "0005"},
      {0x100, 0, "100"}, {-1, 0, "FFFFFFFF"}, {-1, 10, "00FFFFFFFF"}, {0x0ABC, 1, "ABC"},
  };
  for (const auto& k : cases) EXPECT_EQ(IntToHexMin(k.v, k.min), k.out) << k.v << " min " << k.min;

  const unsigned char bytes[] = {0x1F, 0x00, 0x00, 0x00};
  EXPECT_EQ(BytesToHex(bytes, 4, 2), "1F");
  EXPECT_EQ(BytesToHex(bytes, 4, 0), "1F");
  // The lowest byte comes first, so the bytes are read from the end: 00 09 AB CD EF gives
  // "9ABCDEF" once the leading zeros are dropped. A length of 2 takes only EF CD and gives "CDEF".
  const unsigned char le[] = {0xEF, 0xCD, 0xAB, 0x09, 0x00};
  EXPECT_EQ(BytesToHex(le, 5, 0), "9ABCDEF");
  EXPECT_EQ(BytesToHex(le, 2, 0), "CDEF");
  EXPECT_EQ(BytesToHex(le, 1, 4), "00EF");
  EXPECT_EQ(BytesToHex(le, 0, 0), "0");
  const unsigned char zeros[3] = {};
  EXPECT_EQ(BytesToHex(zeros, 3, 0), "0");
}

TEST(TryTextToInt, Notations) {
  struct Case {
    std::string text;
    bool ok;
    int32_t value;
  } cases[] = {
      // Decimal and its limits.
      {"0", true, 0}, {"+7", true, 7}, {"-7", true, -7}, {"007", true, 7},
      {"4294967295", true, -1}, {"4294967296", false, 0}, {"2147483648", true, -2147483647 - 1},
      {"-2147483648", true, -2147483647 - 1}, {"-2147483649", false, 0},
      {"00000000004294967295", true, -1}, {"99999999999", false, 0}, {"+4294967295", true, -1},
      {"--5", false, 0}, {"+-5", false, 0}, {"-+5", false, 0}, {"5-5", false, 0},
      // The characters just before "0" and after "9" are no digits, nor is a byte above 127.
      {"1/2", false, 0}, {"1:2", false, 0}, {"-9:", false, 0}, {"/", false, 0}, {"429496729:", false, 0},
      {"12\xB9", false, 0},
      // Hexadecimal notations.
      {"$FF", true, 255}, {"0xFF", true, 255}, {"0XFF", true, 255}, {"FFh", true, 255}, {"ffH", true, 255},
      {"-$FF", true, -255}, {"+$1F", true, 31}, {"-0x1F", true, -31}, {"+0x1F", true, 31},
      {"$1B", true, 27}, {"1Bh", true, 27}, {"0x1B", false, 0},  // the letter rule wins: binary "0x1"
      {"80000000h", true, -2147483647 - 1}, {"-80000000h", true, -2147483647 - 1}, {"-80000001h", false, 0},
      {"FFFFFFFFh", true, -1}, {"100000000h", false, 0}, {"$00000000FF", true, 255},
      {"$-5", false, 0}, {"$+5", false, 0}, {"0x+5", false, 0}, {"-0x-5", false, 0}, {"$", false, 0},
      {"0x", false, 0},
      // Radix letters.
      {"1010b", true, 10}, {"17o", true, 15}, {"12d", true, 12}, {"12L", true, 12}, {"19o", false, 0},
      {"12b", false, 0}, {"-1010b", true, -10},
      {"11111111111111111111111111111111b", true, -1},
      {"111111111111111111111111111111111b", false, 0},
      {"37777777777o", true, -1}, {"40000000000o", false, 0},
      // Accounting parentheses, trailing punctuation, blanks and quotes.
      {"(12)", true, -12}, {"(-12)", false, 0}, {"($1F)", true, -31}, {"()", false, 0},
      {"12-", true, 12}, {"12.", true, 12}, {"12,", true, 12}, {"12=", true, 12}, {"12..", false, 0},
      {"1 000", true, 1000}, {"1'000'000", true, 1000000}, {"\"42\"", true, 42}, {" \t-5\r\n", true, -5},
      {" ' \" ", false, 0}, {"", false, 0}, {"-", false, 0}, {"+", false, 0},
      {"1.5", false, 0}, {"abc", false, 0}, {"12x", false, 0}, {"1e3", false, 0},
  };
  for (const auto& k : cases) {
    int32_t v = 12345;
    EXPECT_EQ(TryTextToInt(k.text, v), k.ok) << '"' << k.text << '"';
    EXPECT_EQ(v, k.value) << '"' << k.text << '"';
  }
}

// The reader's one-pass forms (plain decimal, "$" and "0x" hexadecimal) must give what the
// general route gives: the cleaned text read in its radix. Generated texts of those shapes
// and their near misses are compared with that route.
TEST(TryTextToInt, OnePassFormsMatchTheGeneralRoute) {
  const auto general = [](std::string_view text, int32_t& value) {
    int radix = 10;
    const std::string t = NormalizeNumberText(text, &radix);
    value = 0;
    if (t.empty()) return false;
    const bool neg = t[0] == '-';
    if (radix == 10) return neg ? TryParseDecSigned(t, value) : TryParseDecUnsigned(t, value);
    if (radix == 16 && !neg) return TryParseHex(t, value);
    bool wrapped = false;
    return TryParseRadix(t, radix, value, wrapped);
  };
  const TestSeed seed(20240611);
  std::mt19937 rng(seed.value());
  const std::string chars = "0123456789abcdefABCDEFxX$+-.,hbdoL 9";
  const char* prefixes[] = {"", "-", "+", "$", "0x", "0X", "-$", "$-", "0x-"};
  for (int i = 0; i < 300000; ++i) {
    std::string text = prefixes[rng() % 9];
    const int length = static_cast<int>(rng() % 12);
    for (int k = 0; k < length; ++k)
      text += rng() % 4 ? static_cast<char>('0' + rng() % 10) : chars[rng() % chars.size()];
    if (rng() % 3 == 0) text = std::to_string(static_cast<int64_t>(rng()) * (rng() % 2 ? 1 : -1) >> (rng() % 32));
    if (i % 8 == 0) {  // long texts: a sign or none, zeros, up to 12 digits, now and then a stray character
      text = prefixes[rng() % 3] + std::string(rng() % 90, '0');
      for (int k = static_cast<int>(rng() % 13); k > 0; --k) text += static_cast<char>('0' + rng() % 10);
      if (rng() % 5 == 0) text.insert(rng() % (text.size() + 1), 1, chars[rng() % chars.size()]);
    }
    int32_t got = 7, want = 9;
    const bool ok = TryTextToInt(text, got);
    ASSERT_EQ(ok, general(text, want)) << '"' << text << '"';
    ASSERT_EQ(got, want) << '"' << text << '"';
  }
}

// The reference of the routes below: the text cleaned by NormalizeNumberText, then read in the
// radix it names.
namespace {
bool ReadNormalizedText(std::string_view text, int32_t& value) {
  int radix = 10;
  const std::string t = NormalizeNumberText(text, &radix);
  value = 0;
  return !t.empty() && ReadCleanedNumber(t, radix, value);
}
}  // namespace

// Texts that only the general route reads (blanks and quotes anywhere, accounting
// parentheses, trailing marks, radix letters, leading zeros beyond any length, signs after
// zeros) give what reading the cleaned text gives.
TEST(TryTextToInt, GeneralRouteMatchesTheCleanedText) {
  const std::vector<std::string> fixed = {
      "0-5", "00-5", "-0-5", "000+1", "(0)", "(00012)", "(-5)", "( 12 )", "0000000000000000000000000000000000000000042",
      "-00000000000000000000000000000000000000000000000000000000000002147483648", "000000000000000000000000000000000000000000h",
      "0000000000000000000000000000000000000000000011111111111111111111111111111111b", "12 345 678", "'12'", "\"-7\"",
      "1 2 3 4 5 6 7 8 9 0 1", "$ 1F", "- $1F", "-0x 1F", "+0x1F", "0x1F ", "12,", "12=", "12-", "(12)h", "$", "0x", "()",
      "+", "-", "--", "+-1", "0+", "00"};
  const TestSeed seed(20260105);
  std::mt19937 rng(seed.value());
  const std::string chars = "0000000123456789abcdefABCDEF$xX+-.,=()hHbBdDoOlL '\"\t";
  std::vector<std::string> texts = fixed;
  for (int i = 0; i < 200000; ++i) {
    std::string text;
    const int length = static_cast<int>(rng() % (i % 10 == 0 ? 70 : 14));
    for (int k = 0; k < length; ++k) text += chars[rng() % chars.size()];
    texts.push_back(text);
  }
  for (const std::string& text : texts) {
    int32_t got = 7, want = 9;
    const bool ok = TryTextToInt(text, got);
    ASSERT_EQ(ok, ReadNormalizedText(text, want)) << '"' << text << '"';
    ASSERT_EQ(got, want) << '"' << text << '"';
  }
}

// The cleaned forms of decimal numbers, which the reader takes in one pass: blanks, tabs, line
// ends and quotes anywhere in a signed number with leading zeros, a trailing mark, and near
// misses (marks before digits, doubled marks and signs, letters no notation reads, radix
// letters and prefixes, accounting parentheses) give what reading the cleaned text gives.
TEST(TryTextToInt, CleanedDecimalFormsMatchTheCleanedText) {
  std::mt19937 rng(20270401);
  const std::string dropped = "   \t\r\n'\"";
  const std::string strays = ".,=-+gGpPsSIizZ$xX(hlLoObB";
  for (int i = 0; i < 300000; ++i) {
    std::string text = rng() % 3 ? "" : rng() % 2 ? "-" : "+";
    text += std::string(rng() % 3, '0');
    for (int k = static_cast<int>(rng() % 12); k > 0; --k) text += static_cast<char>('0' + rng() % 10);
    if (rng() % 3 == 0) text += ".,=-"[rng() % 4];
    for (int k = static_cast<int>(rng() % 4); k > 0; --k)
      text.insert(rng() % (text.size() + 1), 1, dropped[rng() % dropped.size()]);
    if (rng() % 4 == 0) text.insert(rng() % (text.size() + 1), 1, strays[rng() % strays.size()]);
    int32_t got = 7, want = 9;
    const bool ok = TryTextToInt(text, got);
    ASSERT_EQ(ok, ReadNormalizedText(text, want)) << '"' << text << '"';
    ASSERT_EQ(got, want) << '"' << text << '"';
  }
}

// The default depends on whether the read succeeded, not on its value: "0" gives 0, not 7.
TEST(TryTextToInt, Default) {
  EXPECT_EQ(TextToIntDef("abc", 7), 7);
  EXPECT_EQ(TextToIntDef("", 7), 7);
  EXPECT_EQ(TextToIntDef("$10", 7), 16);
  EXPECT_EQ(TextToIntDef("0", 7), 0);
}

// Text that breaks the notation rules keeps its prefix and gets radix 10, so that the decimal
// reader refuses it, as with "$-5". A final letter is looked at before the prefix: "0x1B" loses
// its B and becomes "0x1" in radix 2. For "'-'" the quotes go first, then the minus counts as a
// trailing mark, leaving nothing.
TEST(NormalizeNumberText, CleanedTextAndRadix) {
  struct Case {
    std::string in, out;
    int radix;
  } cases[] = {
      {"1 000 000", "1000000", 10}, {"(12)", "-12", 10},  {"(-12)", "(-12)", 10}, {"12-", "12", 10},
      {"12,,", "12,", 10},          {"$1F", "1F", 16},    {"$-5", "$-5", 10},     {"1Bh", "1B", 16},
      {"0x1B", "0x1", 2},           {"-$1F", "-1F", 16},  {"+$1F", "1F", 16},     {"0x1F", "1F", 16},
      {"-0x1F", "-1F", 16},         {"0x+5", "0x+5", 10}, {"+0x-5", "+0x-5", 10}, {"h", "h", 10},
      {"12L", "12", 10},            {"7", "7", 10},       {"", "", 10},           {"'-'", "", 10},
  };
  for (const auto& k : cases) {
    // No radix is -1, so the check shows that one is stored for empty text too.
    int radix = -1;
    EXPECT_EQ(NormalizeNumberText(k.in, &radix), k.out) << '"' << k.in << '"';
    EXPECT_EQ(radix, k.radix) << '"' << k.in << '"';
  }
  // Without the radix the prefixes and letters stay.
  EXPECT_EQ(NormalizeNumberText(" $1F ", nullptr), "$1F");
  EXPECT_EQ(NormalizeNumberText("1Bh", nullptr), "1Bh");
}

// The wrapped flag is set when a value without a minus lies above 2147483647 and is stored by its
// bits. Negative values do not wrap, they fail below -2147483648. In radix 32, "1VVVVVV" is 2^30 +
// (2^30 - 1) = 2147483647, the last value that does not wrap, and "4000000" is 2^32, the first
// that fails.
TEST(TryParseRadix, Bounds) {
  struct Case {
    std::string text;
    int radix;
    bool ok;
    int32_t value;
    bool wrapped;
  } cases[] = {
      {"7FFFFFFF", 16, true, 2147483647, false},
      {"80000000", 16, true, -2147483647 - 1, true},
      {"FFFFFFFF", 16, true, -1, true},
      {"100000000", 16, false, 0, false},
      {"-80000000", 16, true, -2147483647 - 1, false},
      {"-80000001", 16, false, 0, false},
      {"+ff", 16, true, 255, false},
      {"zz", 36, true, 35 * 36 + 35, false},
      {"ZZ", 40, true, 35 * 36 + 35, false},  // the radix is clamped to 36
      {"101", 1, true, 5, false},             // ... and to 2
      {"-2147483648", 10, true, -2147483647 - 1, false},
      {"-2147483649", 10, false, 0, false},
      {"4294967295", 10, true, -1, true},
      {"4294967296", 10, false, 0, false},
      {"2147483648", 10, true, -2147483647 - 1, true},
      {"21474836470", 10, false, 0, false},  // past the signed range before the last digit
      {"3", 3, false, 0, false},
      {"-10", 3, true, -3, false},
      {"1g", 16, false, 0, false},
      {"1VVVVVV", 32, true, 2147483647, false},
      {"3VVVVVV", 32, true, -1, true},
      {"2000000", 32, true, -2147483647 - 1, true},
      {"4000000", 32, false, 0, false},
      {"VVVVVVV", 32, false, 0, false},
      {"-2000000", 32, true, -2147483647 - 1, false},
      {"-2000001", 32, false, 0, false},
      {"1333333333333333", 4, true, 0x7FFFFFFF, false},
      {"3333333333333333", 4, true, -1, true},
      {"-2000000000000000", 4, true, -2147483647 - 1, false},
      {"", 10, false, 0, false},
      {"-", 10, false, 0, false},
      {"+", 10, false, 0, false},
      {"1-", 10, false, 0, false},
  };
  for (const auto& k : cases) {
    int32_t v = 99;
    // Both presets differ from what a failure must leave, which is 0 and false.
    bool wrapped = true;
    EXPECT_EQ(TryParseRadix(k.text, k.radix, v, wrapped), k.ok) << k.text << " radix " << k.radix;
    EXPECT_EQ(v, k.value) << k.text << " radix " << k.radix;
    EXPECT_EQ(wrapped, k.wrapped) << k.text << " radix " << k.radix;
  }
}

TEST(TryParseRadix, ShiftRoutinesMatchDivision) {
  // Every radix, the two's power ones included, must agree with the decimal readers on values
  // near the limits.
  const int64_t values[] = {0, 1, 35, 2147483647, -2147483648LL, -1, -35, 4294967295LL, 123456789, -987654321};
  for (int radix = 2; radix <= 36; ++radix) {
    for (int64_t value : values) {
      std::string digits;
      uint64_t mag = value < 0 ? static_cast<uint64_t>(-value) : static_cast<uint64_t>(value);
      // The body runs once even for 0, giving "0" instead of an empty text that would fail to
      // parse.
      do {
        const int d = static_cast<int>(mag % radix);
        digits.insert(digits.begin(), static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10));
        mag /= radix;
      } while (mag);
      const std::string text = (value < 0 ? "-" : "") + digits;
      int32_t v = 0;
      bool wrapped = false;
      ASSERT_TRUE(TryParseRadix(text, radix, v, wrapped)) << text << " radix " << radix;
      // The expected value keeps the low 32 bits: 4294967295 becomes -1, the other values stay as
      // they are.
      EXPECT_EQ(v, static_cast<int32_t>(static_cast<uint32_t>(value))) << text << " radix " << radix;
      EXPECT_EQ(wrapped, value > 2147483647) << text << " radix " << radix;
      // One more digit takes these magnitudes out of range in every radix.
      if (value > 2147483647 || value < -2147483647) {
        // The extra zero multiplies by the radix, at least 2, which takes 4294967295 and
        // -2147483648 out of range. 2147483647 is left out because its double, 4294967294, still
        // fits the unsigned range.
        EXPECT_FALSE(TryParseRadix(text + "0", radix, v, wrapped)) << text << "0 radix " << radix;
        EXPECT_EQ(v, 0);
      }
    }
  }
}

// These readers take an optional sign and digits only; blanks are refused. The two texts just past
// the unsigned limit overflow at different steps: 429496729 * 10 + 6 passes it only with the last
// digit, 429496730 * 10 already in the multiplication.
TEST(DecimalReaders, Strict) {
  struct Case {
    std::string text;
    bool sok;
    int32_t sv;
    bool uok;
    int32_t uv;
  } cases[] = {
      {"123", true, 123, true, 123},
      {"+123", true, 123, true, 123},
      {"-123", true, -123, false, 0},
      {"2147483647", true, 2147483647, true, 2147483647},
      {"2147483648", false, 0, true, -2147483647 - 1},
      {"-2147483648", true, -2147483647 - 1, false, 0},
      {"4294967295", false, 0, true, -1},
      {"4294967296", false, 0, false, 0},
      {"4294967300", false, 0, false, 0},
      {"0000000000000000042", true, 42, true, 42},
      {"12a", false, 0, false, 0},
      {"1+2", false, 0, false, 0},
      {"123456789+", false, 0, false, 0},
      {"", false, 0, false, 0},
      {"+", false, 0, false, 0},
      {" 1", false, 0, false, 0},
  };
  for (const auto& k : cases) {
    int32_t v = 5;
    EXPECT_EQ(TryParseDecSigned(k.text, v), k.sok) << k.text;
    EXPECT_EQ(v, k.sv) << k.text;
    // Preset again, or the signed reader's result could pass for the unsigned one's.
    v = 5;
    EXPECT_EQ(TryParseDecUnsigned(k.text, v), k.uok) << k.text;
    EXPECT_EQ(v, k.uv) << k.text;
  }
}

// IsHexText looks at the characters alone: it refuses a sign that TryParseHex accepts, and accepts
// "100000000", which is too large to parse. Leading zeros do not count towards the size.
TEST(HexReaders, ParseAndClassify) {
  struct Case {
    std::string text;
    bool ok;
    int32_t v;
    bool isHex;
  } cases[] = {
      {"ff", true, 255, true},          {"+Ff", true, 255, false},     {"FFFFFFFF", true, -1, true},
      {"0000FFFFFFFF", true, -1, true}, {"100000000", false, 0, true}, {"", false, 0, false},
      {"+", false, 0, false},           {"-1", false, 0, false},       {"0g", false, 0, false},
  };
  for (const auto& k : cases) {
    int32_t v = 5;
    EXPECT_EQ(TryParseHex(k.text, v), k.ok) << k.text;
    EXPECT_EQ(v, k.v) << k.text;
    EXPECT_EQ(IsHexText(k.text), k.isHex) << k.text;
  }
}

TEST(HexText, Digits) {
  const std::string all = "0123456789ABCDEFabcdef";
  const int values[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 10, 11, 12, 13, 14, 15};
  for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(HexDigitValue(all[i]), values[i]) << all[i];
  // Mostly the neighbours of the three digit ranges, such as "/" before "0" and "G" after "F".
  // They give 0 like a real "0", so a caller cannot tell bad input by the result. The s suffix
  // makes a std::string, which keeps the terminating null out of the loop.
  for (char c : "gG/:@`\xFF"s) EXPECT_EQ(HexDigitValue(c), 0) << c;
  for (int v = 0; v < 16; ++v) EXPECT_EQ(HexDigitChar(v), all[static_cast<size_t>(v)]);
  EXPECT_EQ(HexDigitChar(16), '0');
  EXPECT_EQ(HexDigitChar(-1), '0');
}

// The sum keeps the width of the longer operand, so "00F" + "1" is "010", and a final carry adds a
// digit. Operands may exceed 64 bits. A text with a character that is no hex digit counts as
// nothing as a whole: "-1" + "2" is "2".
TEST(HexText, AddHexText) {
  struct Case {
    std::string a, b, sum;
  } cases[] = {
      {"FF", "1", "100"}, {"00F", "1", "010"}, {"FFFF", "1", "10000"}, {"xyz", "1", "1"}, {"", "", "0"},
      {"a", "b", "15"},   {"1", "fff", "1000"}, {"123456789ABCDEF0", "1", "123456789ABCDEF1"},
      {"FFFFFFFFFFFFFFFFFFFF", "1", "100000000000000000000"}, {"-1", "2", "2"},
  };
  for (const auto& k : cases) EXPECT_EQ(AddHexText(k.a, k.b), k.sum) << k.a << " + " << k.b;
}

TEST(Random, RangeAndHexText) {
  for (int32_t n : {1, 2, 10, 268435456, 2147483647}) {
    for (int i = 0; i < 200; ++i) {
      const int32_t r = RandomBelow(n);
      ASSERT_GE(r, 0) << n;
      ASSERT_LT(r, n) << n;
    }
  }
  std::set<int32_t> seen;
  for (int i = 0; i < 200; ++i) seen.insert(RandomBelow(1000));
  // Evenly spread draws would give about 180 different values out of 200, so the bound leaves wide
  // room for chance.
  EXPECT_GT(seen.size(), 50u);  // not stuck on one value

  EXPECT_EQ(RandomHexText(0), "");
  EXPECT_EQ(RandomHexText(-3), "");
  for (int len : {1, 6, 7, 8, 14, 20}) {
    const std::string s = RandomHexText(len);
    EXPECT_EQ(static_cast<int>(s.size()), len);
    for (char c : s) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << s;
  }
  EXPECT_NE(RandomHexText(21), RandomHexText(21));
}

TEST(Random, ConcurrentDrawsStayInRange) {
  std::vector<std::thread> threads;
  // One counter per thread, allocated beforehand, so the threads write to separate elements and
  // need no lock.
  std::vector<int> bad(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&bad, t] {
      for (int i = 0; i < 20000; ++i) {
        const int32_t r = RandomBelow(16);
        if (r < 0 || r >= 16) ++bad[static_cast<size_t>(t)];
      }
    });
  // The counters may be read only after every thread has been joined.
  for (auto& th : threads) th.join();
  EXPECT_EQ(bad, std::vector<int>(4, 0));
}

// CompareUInt32 reads -1 as 4294967295, so it comes out above 1. TickDiff takes the later tick
// first and subtracts modulo 2^32, so a counter that ran over still gives the elapsed time: from
// 4294967291 to 5 is 10 ticks.
TEST(IntOps, Table) {
  EXPECT_EQ(CompareUInt32(-1, 1), 1);
  EXPECT_EQ(CompareUInt32(1, -1), -1);
  EXPECT_EQ(CompareUInt32(-2147483647 - 1, 2147483647), 1);
  EXPECT_EQ(CompareUInt32(7, 7), 0);
  EXPECT_EQ(TickDiff(3, 4294967295u), 4u);
  EXPECT_EQ(TickDiff(5, 4294967291u), 10u);
  EXPECT_EQ(TickDiff(100, 40), 60u);
  EXPECT_EQ(TickDiff(0, 0), 0u);
  EXPECT_EQ(MaxOf(-3, 2), 2);
  EXPECT_EQ(MaxOf(-3, -4), -3);
  EXPECT_EQ(ClampInt(50, 0, 23), 23);
  EXPECT_EQ(ClampInt(-5, 0, 23), 0);
  EXPECT_EQ(ClampInt(7, 0, 23), 7);
  EXPECT_EQ(ClampInt(7, 10, 3), 10);  // low wins when the range is empty
  EXPECT_TRUE(NtSuccess(0));
  EXPECT_TRUE(NtSuccess(0x40000000));
  // The top bit makes this status negative as an int32_t, which marks a failure; 0x40000000 above
  // leaves that bit clear.
  EXPECT_FALSE(NtSuccess(static_cast<int32_t>(0xC0000022u)));
}
