#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "text/strings.h"

using namespace winutil;

using namespace std::string_literals;

namespace {
// The list that allows digits, letters, slash, minus, point and backslash.
const std::string kPathChars = "09AZaz//--..\\";
}  // namespace

// A range list is read in pairs of first and last character, and an odd one at the end stands for
// itself: "abx" allows a to b, and x. A doubled character such as "--" is a range of one.
TEST(CharInRanges, PairsAndOddTail) {
  struct Case {
    char c;
    std::string ranges;
    bool in;
  } cases[] = {
      {'a', "abx", true},  {'b', "abx", true},   {'x', "abx", true},  {'c', "abx", false},
      {'a', "", false},    {'\0', "", false},    {'5', kPathChars, true}, {'\\', kPathChars, true},
      {'_', kPathChars, false}, {' ', kPathChars, false},
      // Bytes compare unsigned: 0xE0 lies in 0xC0..0xFF, not below 'z'.
      {'\xE0', "\xC0\xFF", true}, {'\xE0', "az", false},
  };
  for (const auto& k : cases)
    EXPECT_EQ(CharInRanges(k.c, k.ranges), k.in) << "char " << int(static_cast<unsigned char>(k.c)) << " in "
                                                  << k.ranges;
  // The blank ranges run from NUL up to and including the space, so trimming removes control bytes
  // as well; '!' (0x21) is the first character outside.
  EXPECT_TRUE(CharInRanges('\0', kBlankRanges));
  EXPECT_TRUE(CharInRanges(' ', kBlankRanges));
  EXPECT_FALSE(CharInRanges('!', kBlankRanges));
}

TEST(TrimRanges, Blanks) {
  struct Case {
    std::string in, both, left, right;
  } cases[] = {
      {"  a b  ", "a b", "a b  ", "  a b"},
      {" \t\r\n\x01\0 "s, "", "", ""},
      {"", "", "", ""},
      {"abc", "abc", "abc", "abc"},
      {"\0x\0"s, "x", "x\0"s, "\0x"s},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(TrimBlanks(k.in), k.both) << '"' << k.in << '"';
    EXPECT_EQ(TrimBlanksLeft(k.in), k.left) << '"' << k.in << '"';
    EXPECT_EQ(TrimBlanksRight(k.in), k.right) << '"' << k.in << '"';
  }
}

TEST(TrimRanges, ReturnsViewIntoTheArgument) {
  const std::string s = "abc";
  // The view shares the argument's memory, so the argument must outlive it; a view of a temporary
  // string would dangle.
  const std::string_view whole = TrimBlanks(s);
  EXPECT_EQ(whole.data(), s.data());
  EXPECT_EQ(whole.size(), s.size());
  const std::string padded = "--abc--";
  const std::string_view inner = TrimRanges(padded, "--", true, true);
  EXPECT_EQ(inner, "abc");
  EXPECT_EQ(inner.data(), padded.data() + 2);
  EXPECT_EQ(TrimRanges(padded, "--", false, false).size(), padded.size());
}

TEST(CaseConversion, Ascii) {
  EXPECT_EQ(UpperAscii("abz{`AZ09\xE0"), "ABZ{`AZ09\xE0");
  EXPECT_EQ(UpperAscii(""), "");
  EXPECT_EQ(LowerAsciiChar('A'), 'a');
  EXPECT_EQ(LowerAsciiChar('Z'), 'z');
  EXPECT_EQ(LowerAsciiChar('['), '[');
  EXPECT_EQ(LowerAsciiChar('\xC0'), '\xC0');
  char buf[] = "abc";
  UpperAsciiBuf(buf, 2);
  EXPECT_STREQ(buf, "ABc");
  UpperAsciiBuf(buf, -1);
  UpperAnsiBuf(buf, 0);
  EXPECT_STREQ(buf, "ABc");
}

TEST(CaseConversion, SameTextAsciiBuf) {
  EXPECT_TRUE(SameTextAsciiBuf("HeLLo", "hello", 5));
  EXPECT_FALSE(SameTextAsciiBuf("hello", "help!", 5));
  EXPECT_TRUE(SameTextAsciiBuf("hello", "help!", 3));
  EXPECT_TRUE(SameTextAsciiBuf("x", "y", 0));
  EXPECT_TRUE(SameTextAsciiBuf("x", "y", -3));
  // Only a-z fold: [ and { differ.
  EXPECT_FALSE(SameTextAsciiBuf("[", "{", 1));
}

TEST(Compare, Bytes) {
  struct Case {
    std::string a, b;
    int sign;
  } cases[] = {
      {"ab", "abc", -1}, {"abc", "ab", 1}, {"", "", 0}, {"abc", "abc", 0},
      {"\xFF", "a", 1},  // unsigned bytes
      {"a\0b"s, "a\0c"s, -1},
  };
  for (const auto& k : cases) {
    const int r = CompareBytes(k.a, k.b);
    EXPECT_EQ((r > 0) - (r < 0), k.sign) << k.a << " vs " << k.b;
  }
  EXPECT_EQ(CompareBytes("ab", "abc"), -1);
  EXPECT_EQ(CompareBytes("b", "a"), 1);
  // The result is the difference of unsigned bytes, 255 - 1 = 254. With signed bytes it would be
  // -1 - 1 = -2 and the order would turn round.
  EXPECT_EQ(CompareBytes("\xFF", "\x01"), 254);
}

TEST(Compare, AsciiNoCase) {
  EXPECT_EQ(CompareAsciiNoCase("abc", "ABC"), 0);
  EXPECT_EQ(CompareAsciiNoCase("ABC", "abc"), 0);  // both sides fold
  EXPECT_EQ(CompareAsciiNoCase("abc", "ABD"), 'C' - 'D');
  // The bracket and the brace are no letters: compared as they are, '[' < '{'.
  EXPECT_EQ(CompareAsciiNoCase("a[", "A{"), '[' - '{');
  // Folded difference: 'a' folds to 'A' (65) against '_' (95).
  EXPECT_EQ(CompareAsciiNoCase("a", "_"), 'A' - '_');
  EXPECT_EQ(CompareAsciiNoCase("ab", "ABC"), -1);
  EXPECT_EQ(CompareAsciiNoCase("\xE0", "\xC0"), 0xE0 - 0xC0);
}

// csTrim drops the outer blanks before comparing. Without it " x " sorts before "x", because the
// blank (0x20) is smaller than x (0x78).
TEST(Compare, StringsByFlags) {
  struct Case {
    std::string a, b;
    unsigned flags;
    int sign;
  } cases[] = {
      {"abc", "ABC", csIgnoreCase, 0},
      {"abc", "ABC", 0, 1},
      {"abc", "ABC", csLocale, 1},
      {"abc", "ABC", csIgnoreCase | csLocale, 0},
      {" x ", "X", csIgnoreCase | csTrim, 0},
      {" x ", "X", csIgnoreCase | csLocale | csTrim, 0},
      {" x ", "x", csTrim, 0},
      {" x ", "x", 0, -1},
      {"ab", "abc", csIgnoreCase, -1},
  };
  for (const auto& k : cases) {
    const int r = CompareStrings(k.a, k.b, k.flags);
    EXPECT_EQ((r > 0) - (r < 0), k.sign) << '"' << k.a << "\" vs \"" << k.b << "\" flags " << k.flags;
  }
  // csLocale alone is the byte comparison, value included.
  EXPECT_EQ(CompareStrings("abc", "ABC", csLocale), CompareBytes("abc", "ABC"));
}

TEST(SmallEdits, JoinNonEmpty) {
  EXPECT_EQ(JoinNonEmpty("", ", ", "b"), "b");
  EXPECT_EQ(JoinNonEmpty("a", ", ", ""), "a");
  EXPECT_EQ(JoinNonEmpty("", ", ", ""), "");
  EXPECT_EQ(JoinNonEmpty("a", ", ", "b"), "a, b");
}

TEST(SmallEdits, StripAndPick) {
  EXPECT_EQ(StripFirstChar("\\dir", '\\'), "dir");
  EXPECT_EQ(StripFirstChar("dir", '\\'), "dir");
  EXPECT_EQ(StripFirstChar("", '\\'), "");
  EXPECT_EQ(StripLastChar("dir\\\\", '\\'), "dir\\");
  EXPECT_EQ(StripLastChar("dir", '\\'), "dir");
  EXPECT_EQ(CharAtOr("abc", 1, '?'), 'a');
  EXPECT_EQ(CharAtOr("abc", 3, '?'), 'c');
  EXPECT_EQ(CharAtOr("abc", 0, '?'), '?');
  EXPECT_EQ(CharAtOr("abc", 4, '?'), '?');
  EXPECT_EQ(CharAtOr("", 1, '?'), '?');
  EXPECT_EQ(RepeatChar('-', 3), "---");
  EXPECT_EQ(RepeatChar('-', 0), "");
  EXPECT_EQ(RepeatChar('-', -2), "");
  EXPECT_EQ(TextAtMost("abcdef", 6), "abcdef");
  EXPECT_EQ(TextAtMost("abcdefg", 6), "abcdef...");
  EXPECT_EQ(TextAtMost("", 0), "");
  EXPECT_EQ(StrToHexDump("\x01\xAB\0z"s), "01AB007A");
  EXPECT_EQ(StrToHexDump(""), "");
}

// Text and subject are joined by a colon. A non-zero code and the detail follow, in parentheses
// only when something precedes them, so code 5 with "Access denied" gives (5, Access denied). Code
// 0 is left out. A hexadecimal code takes eight digits and an h, so -1 becomes FFFFFFFFh.
TEST(SmallEdits, ComposeMessage) {
  struct Case {
    std::string text, subject, detail;
    int32_t code;
    bool hex;
    std::string out;
  } cases[] = {
      {"Cannot open", "a.txt", "Access denied", 5, false, "Cannot open: a.txt (5, Access denied)"},
      {"Cannot open", "a.txt", "", 0, false, "Cannot open: a.txt"},
      {"", "", "", 255, true, "000000FFh"},
      {"Failed", "", "", 5, true, "Failed (00000005h)"},
      {"", "svc", "", -1, false, "svc (-1)"},
      {"", "", "", -1, true, "FFFFFFFFh"},
      {"", "", "gone", 0, false, "gone"},
      {"", "", "", 0, false, ""},
  };
  for (const auto& k : cases)
    EXPECT_EQ(ComposeMessage(k.text, k.subject, k.detail, k.code, k.hex), k.out);
}

// The text is trimmed and cut at a control byte, characters outside the allowed list are dropped,
// and the rest is trimmed again and must still have the minimum length. The share kept must reach
// percent: "x#y#z#" keeps 3 of 6, exactly 50, while "x##y##z##" keeps 3 of 9, about 33, and yields
// nothing.
TEST(SmallEdits, ExtractCleanText) {
  struct Case {
    std::string in;
    int minLen;
    std::string allowed;
    int percent;
    std::string out;
  } cases[] = {
      {"  AB-1234\x01junk"s, 3, kPathChars, 50, "AB-1234"},
      {"AB", 3, kPathChars, 50, ""},                      // shorter than the minimum
      {"  AB  ", 3, kPathChars, 50, ""},                  // too short once trimmed
      {"AB\x01long text"s, 3, kPathChars, 50, ""},        // too short before the control byte
      {"AB \x01long text"s, 3, "", 50, ""},               // the blank before the cut is trimmed
      {"x#y#z#", 3, "", 50, "x#y#z#"},                    // no list: everything is kept
      {"x#y#z#", 3, kPathChars, 50, "xyz"},               // half allowed: enough
      {"x##y##z##", 3, kPathChars, 50, ""},               // a third allowed: too little
      {"ab##", 2, kPathChars, 50, "ab"},
      {"abc #", 3, "az  ", 50, "abc"},                    // the blank left before a dropped character goes
      {"ab #", 3, "az  ", 50, ""},                        // ... and leaves too little
      {"ab#c", 3, "az", 100, ""},                         // 100 percent wanted
      {"abc", 3, "az", 100, "abc"},
      {"BIOS v1.0", 3, kPathChars, 50, "BIOSv1.0"},
      {"x##", 1, kPathChars, 0, "x"},                     // no percentage asked: no division by zero
  };
  for (const auto& k : cases)
    EXPECT_EQ(ExtractCleanText(k.in, k.minLen, k.allowed, k.percent), k.out) << '"' << k.in << '"';
}

TEST(Buffers, NulTerminated) {
  const char s[] = "a\\b\\c";
  EXPECT_EQ(LastCharPos(s, '\\'), s + 3);
  EXPECT_EQ(LastCharPos(s, 'x'), nullptr);
  EXPECT_EQ(LastCharPos(s, '\0'), s + 5);
  EXPECT_EQ(CStrLen(s), 5);
  EXPECT_EQ(CStrLen(""), 0);
  EXPECT_EQ(CStrLenMax(nullptr, 5), 0);
  EXPECT_EQ(CStrLenMax(s, 3), 3);
  EXPECT_EQ(CStrLenMax(s, 10), 5);
  // A negative maximum means no limit, whereas zero means no characters.
  EXPECT_EQ(CStrLenMax(s, -1), 5);
  EXPECT_EQ(CStrLenMax(s, 0), 0);
  EXPECT_EQ(CStrToStrMax(s, 3), "a\\b");
  EXPECT_EQ(CStrToStrMax(s, -1), s);
  EXPECT_EQ(CStrToStrMax(s, 0), "");
  EXPECT_EQ(CStrToStrMax(nullptr, 5), "");
}

TEST(Buffers, BufToStrKeepsNuls) {
  const char raw[] = {'a', '\0', 'b'};
  EXPECT_EQ(BufToStr(raw, 3), "a\0b"s);
  EXPECT_EQ(BufToStr(raw, 0), "");
  EXPECT_EQ(BufToStr(raw, -1), "");
  EXPECT_EQ(BufToStr(nullptr, 3), "");
}

// At most size bytes are written, and what the text does not fill becomes NUL. A text as long as
// the buffer leaves no room for a terminator: "abc" into 3 is just abc. Bytes beyond size must
// keep their X.
TEST(Buffers, StrToFixedBuf) {
  struct Case {
    std::string in;
    int size;
    std::string out;  // the whole buffer of 6 bytes afterwards (pre-filled with 'X')
  } cases[] = {
      {"abc", 5, "abc\0\0X"s},
      {"abc", 2, "abXXXX"},
      {"abc", 3, "abcXXX"},
      {"", 4, "\0\0\0\0XX"s},
      {"abc", 0, "XXXXXX"},
      {"abc", -1, "XXXXXX"},
  };
  for (const auto& k : cases) {
    char buf[6];
    std::memset(buf, 'X', sizeof buf);
    StrToFixedBuf(k.in, buf, k.size);
    EXPECT_EQ(std::string(buf, sizeof buf), k.out) << k.in << " into " << k.size;
  }
  StrToFixedBuf("abc", nullptr, 4);  // writes nothing, must not crash
}

TEST(Buffers, MultiSz) {
  // Two NULs end the list. The length counts the NUL between items but not those two: a, NUL, b, c
  // makes 4.
  const char list[] = {'a', '\0', 'b', 'c', '\0', '\0'};
  EXPECT_EQ(MultiSzLength(list), 4);
  EXPECT_EQ(MultiSzToStr(list), "a\0bc"s);
  const char one[] = {'x', 'y', '\0', '\0'};
  EXPECT_EQ(MultiSzLength(one), 2);
  EXPECT_EQ(MultiSzToStr(one), "xy");
  const char empty[] = {'\0', '\0'};
  EXPECT_EQ(MultiSzLength(empty), 0);
  EXPECT_EQ(MultiSzLength(nullptr), 0);
  EXPECT_EQ(MultiSzToStr(nullptr), "");
}

TEST(Buffers, CStrBridges) {
  const std::string empty, text = "abc";
  EXPECT_EQ(StrToCStrOrNull(empty), nullptr);
  // The pointer is the string's own, not a copy, so it is valid only while the string lives
  // unchanged.
  EXPECT_EQ(StrToCStrOrNull(text), text.c_str());
  ASSERT_NE(StrToCStrOrEmpty(empty), nullptr);
  EXPECT_STREQ(StrToCStrOrEmpty(empty), "");
  EXPECT_EQ(StrToCStrOrEmpty(text), text.c_str());
}

TEST(Buffers, Raw4) {
  EXPECT_EQ(IntToRaw4(1), "\x01\0\0\0"s);
  EXPECT_EQ(IntToRaw4(-2), "\xFE\xFF\xFF\xFF"s);
  EXPECT_EQ(Raw4ToInt("\x01\x02"), 0x0201);
  EXPECT_EQ(Raw4ToInt("\x78\x56\x34\x12\x99"), 0x12345678);
  EXPECT_EQ(Raw4ToInt("\xFF\xFF\xFF\xFF"), -1);
  // Missing high bytes count as zero, so a lone 0xFF is 255, while four of them set the sign bit
  // and give -1. A fifth byte is ignored.
  EXPECT_EQ(Raw4ToInt("\xFF"), 0xFF);
  EXPECT_EQ(Raw4ToInt(""), 0);
  EXPECT_EQ(Raw4ToInt(IntToRaw4(-123456789)), -123456789);
}

TEST(CodePages, WideCharToCp1251Fixed) {
  // These do not depend on the system's code page.
  struct Case {
    char16_t w;
    unsigned char b;
  } cases[] = {
      {0x0041, 0x41}, {0x00E9, 0xE9}, {0x00FF, 0xFF}, {0x0000, 0x00}, {0x0410, 0xC0}, {0x044F, 0xFF},
      {0x0401, 0xA8}, {0x0404, 0xAA}, {0x0407, 0xAF}, {0x040E, 0xA1}, {0x0451, 0xB8}, {0x0454, 0xBA},
      {0x0457, 0xBF}, {0x045E, 0xA2},
  };
  // U+0410 and U+044F both move down by 0x350, to 0xC0 and 0xFF, while letters outside that run,
  // such as U+0401, have places of their own. U+00FF keeps its value, so it shares 0xFF with
  // U+044F and the way back is not unique.
  for (const auto& k : cases)
    EXPECT_EQ(static_cast<unsigned char>(WideCharToCp1251(k.w)), k.b) << "U+" << std::hex << int(k.w);
  EXPECT_EQ(WideToCp1251(u"\u041F\u0440\u0438\u0432\u0435\u0442!"), "\xCF\xF0\xE8\xE2\xE5\xF2!");
  EXPECT_EQ(WideToCp1251(u""), "");
}

namespace {
struct CallLog {
  std::vector<std::string> calls;
};
// The argument must point to a CallLog, since it is used without a null check.
void PlainFn(void* arg) { static_cast<CallLog*>(arg)->calls.push_back("plain"); }
void MethodFn(void* object, void* arg) {
  static_cast<CallLog*>(arg)->calls.push_back("method:" + std::string(static_cast<const char*>(object)));
}
int32_t PlainResult(void* arg) { return arg ? 7 : -7; }
int32_t MethodResult(void* object, void*) { return *static_cast<int32_t*>(object); }
}  // namespace

TEST(Callbacks, InvokeCallback) {
  char name[] = "obj";
  const MethodCallback method{name, MethodFn};
  CallLog log;
  // A null argument suppresses the call, so PlainFn does not run here. When both are given the
  // plain function wins, and the method runs only in its absence.
  InvokeCallback(PlainFn, nullptr, method);
  EXPECT_TRUE(log.calls.empty());
  InvokeCallback(PlainFn, &log, method);
  InvokeCallback(nullptr, &log, method);
  InvokeCallback(nullptr, &log, MethodCallback{});
  EXPECT_EQ(log.calls, (std::vector<std::string>{"plain", "method:obj"}));
}

// Unlike InvokeCallback, this one passes a null argument on, and PlainResult answers -7 for it.
// With neither a function nor a method the result is 0.
TEST(Callbacks, InvokeCallbackResult) {
  int32_t stored = 42;
  const MethodCallbackResult method{&stored, MethodResult};
  EXPECT_EQ(InvokeCallbackResult(PlainResult, nullptr, method), -7);  // a null argument still calls
  EXPECT_EQ(InvokeCallbackResult(PlainResult, &stored, method), 7);
  EXPECT_EQ(InvokeCallbackResult(nullptr, nullptr, method), 42);
  EXPECT_EQ(InvokeCallbackResult(nullptr, &stored, MethodCallbackResult{}), 0);
}
