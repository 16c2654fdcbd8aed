#include <gtest/gtest.h>

#include <string>

#include "text/quoting.h"

using namespace winutil;

using namespace std::string_literals;

namespace {

// The command-line settings: double quote, every character above the blank printable.
std::string QuoteForCommandLine(std::string_view v, bool force = false) {
  // The third argument is a pair giving a range, 0x21 to 0xFF. A blank (0x20) or a tab (0x09) lies
  // outside it and so makes quotes necessary.
  return QuoteIfNeeded(v, '"', "\x21\xFF", "", "", false, force);
}

TEST(QuoteIfNeeded, CommandLineSettings) {
  const struct {
    const char* value;
    const char* quoted;
  } cases[] = {
      {"C:\\Program Files\\x.exe", "\"C:\\Program Files\\x.exe\""},
      {"C:\\x.exe", "C:\\x.exe"},
      {"C:\\a\"b.exe", "\"C:\\a\"\"b.exe\""},  // a quote alone is reason enough, and is doubled
      {"\xE9\xF2\xFF", "\xE9\xF2\xFF"},
      {"a\tb", "\"a\tb\""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(QuoteForCommandLine(c.value), c.quoted) << c.value;
  EXPECT_EQ(QuoteForCommandLine("", true), "\"\"");
  EXPECT_EQ(QuoteForCommandLine("ab", true), "\"ab\"");
}

// A character outside the printable ranges, one from the special ranges, or an edge character at
// either end brings the quotes. Without noDoubling an inner quote does so too and is doubled. With
// it, "a b'" is quoted for its blank and the inner quote stays single.
TEST(QuoteIfNeeded, ListsAndFlags) {
  const struct {
    const char* value;
    const char* printable;
    const char* special;
    const char* edge;
    bool noDoubling, force;
    const char* quoted;
  } cases[] = {
      {"abc", "az", "", "", false, false, "abc"},
      {"abc", "", "", "", false, false, "'abc'"},     // an empty printable list quotes everything
      {"a=c", "\x21\xFF", "==", "", false, false, "'a=c'"},
      {"-ab", "\x21\xFF", "", "-", false, false, "'-ab'"},
      {"ab-", "\x21\xFF", "", "-", false, false, "'ab-'"},
      {"a-b", "\x21\xFF", "", "-", false, false, "a-b"},  // edge characters count only at the ends
      {"it's", "\x21\xFF", "", "", false, false, "'it''s'"},
      {"it's", "\x21\xFF", "", "", true, false, "it's"},  // noDoubling: a quote is no reason
      {"it's", "\x21\xFF", "", "", true, true, "'it's'"},
      {"a b'", "\x21\xFF", "", "", true, false, "'a b''"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(QuoteIfNeeded(c.value, '\'', c.printable, c.special, c.edge, c.noDoubling, c.force), c.quoted)
        << c.value;
}

// A blank brings the quotes, not the escaping: a tab is written as backslash and t and the result
// stays bare.
TEST(QuoteForLog, EscapedAndQuotedWhenBlank) {
  const struct {
    std::string value, logged;
  } cases[] = {
      {"abc", "abc"},
      {"a b", "\"a b\""},
      {"a\tb", "a\\tb"},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"q\"", "q\\\""},
      {"back\\slash", "back\\\\slash"},
      {"\x95", "\\x95"},
      {"\x01\x7F"s, "\\x01\\x7F"},
      {"nul\0"s, "nul\\x00"},
      {"\r\n", "\\r\\n"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(QuoteForLog(c.value), c.logged) << c.value;
}

TEST(EscapeC, KeepCRLF) {
  EXPECT_EQ(EscapeC("a\r\nb\rc\nd", "", "", true), "a\r\nb\\rc\\nd");
  EXPECT_EQ(EscapeC("a\r\nb", "", "", false), "a\\r\\nb");
  // A CR is kept only directly before LF. The first one here precedes another CR and is escaped;
  // the second starts the pair and passes.
  EXPECT_EQ(EscapeC("\r\r\n", "", "", true), "\\r\r\n");
  EXPECT_EQ(EscapeC("a'b\xC0", "'", "\xC0", false), "a\\'b\\xC0");
}

// Octal 101 is 65, hence A. In \1234 the digits 123 give 83, S, and the 4 stays as text; 777 is
// 511, and 511 - 256 = 255. An x without two hexadecimal digits after it just loses its backslash.
TEST(UnescapeC, Sequences) {
  const struct {
    std::string text, bytes;
  } cases[] = {
      {"\\101\\x41\\q", "AAq"},
      {"\\xZ1", "xZ1"},
      {"\\x4", "x4"},        // too near the end for a hexadecimal byte
      {"\\X4a", "J"},
      {"\\x4g", "x4g"},
      {"abc\\", "abc\\"},     // a trailing backslash stays
      {"\\", "\\"},
      {"\\N\\n\\T\\a\\B\\f\\r\\v", "\n\n\t\a\b\f\r\v"},
      {"\\0", "\0"s},
      {"\\08", "\0" "8"s},   // 8 is not octal
      {"\\1234", "S4"},      // at most three octal digits
      {"\\777", "\xFF"},     // modulo 256
      {"\\\\", "\\"},
      {"\\\"", "\""},
      {"\\9", "9"},
      {"plain", "plain"},
  };
  for (const auto& c : cases) EXPECT_EQ(UnescapeC(c.text), c.bytes) << c.text;
}

TEST(UnescapeC, UndoesEscapeC) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  // The last set leaves out digits and letters, because a backslash before one of them could be
  // read back as a code: \n is a line feed, not an n.
  const std::string sets[] = {"", "\"", "'\"!", all.substr(0, 48) + ":;<=>?@[]^_`{|}~"};
  for (const auto& set : sets) {
    for (bool keep : {false, true}) {
      // Ascending bytes put LF (10) before CR (13), so the CR LF pair that keep acts on has to be
      // added. The literal \x41 must come back as four characters, not as A.
      const std::string value = all + "\r\n\\x41\\" + all;
      EXPECT_EQ(UnescapeC(EscapeC(value, set, "\x95\xFF", keep)), value) << set.size() << keep;
    }
  }
}

// TakeQuoted removes its value and whatever follows up to the next quote, so the remainder starts
// with a quote or is empty.
TEST(QuotedList, AppendAndTake) {
  const std::string first = AppendQuoted("", "O'Brien");
  EXPECT_EQ(first, "'O''Brien'");
  const std::string both = AppendQuoted(first, "x y");
  EXPECT_EQ(both, "'O''Brien' 'x y'");

  std::string text = both;
  EXPECT_EQ(TakeQuoted(text, "def"), "O'Brien");
  EXPECT_EQ(text, "'x y'");
  EXPECT_EQ(TakeQuoted(text, "def"), "x y");
  EXPECT_EQ(text, "");
  EXPECT_EQ(TakeQuoted(text, "def"), "def");

  text = "no quotes here";
  EXPECT_EQ(TakeQuoted(text, "def"), "def");
  EXPECT_EQ(text, "");

  text = "junk 'a'  junk 'b'";  // text between values is skipped
  EXPECT_EQ(TakeQuoted(text, ""), "a");
  EXPECT_EQ(text, "'b'");
}

// Positions count from 1. On success pos ends at the next opening quote, or at length + 1 if there
// is none: in 'a' 'b' it goes from 1 to 5, then from 5 to 8. Starting at 2, the quote at 3 is
// taken as the opening one, so the value is the blank at 4.
TEST(FindQuoted, Positions) {
  const struct {
    const char* text;
    int32_t from;
    bool found;
    const char* value;
    int32_t next;
  } cases[] = {
      {"'abc", 1, true, "abc", 5},          // unterminated: the rest of the text
      {"'ab''", 1, true, "ab'", 6},
      {"'a' 'b'", 1, true, "a", 5},
      {"'a' 'b'", 5, true, "b", 8},
      {"'a' 'b'", 2, true, " ", 7},         // starting inside a value reads from the next quote
      {"'a' 'b'", 8, false, "", 8},
      {"'a' 'b'", -3, true, "a", 5},
      {"x", 1, false, "", 2},
      {"''", 1, true, "", 3},
      {"'a''", 1, true, "a'", 5},
      {"'a'x'b'", 1, true, "a", 5},
  };
  for (const auto& c : cases) {
    int32_t pos = c.from;
    std::string value = "stale";
    EXPECT_EQ(FindQuoted(c.text, pos, value), c.found) << c.text << " " << c.from;
    EXPECT_EQ(value, c.value) << c.text << " " << c.from;
    EXPECT_EQ(pos, c.next) << c.text << " " << c.from;
  }
}

TEST(Fields, AppendAndTake) {
  std::string list = AppendField("", "abc");
  // The length is four bytes, lowest first. The literal is split because a, b and c are
  // hexadecimal digits and would become part of the \x00 escape.
  EXPECT_EQ(list, "\x03\x00\x00\x00" "abc"s);
  list = AppendField(list, ""s);
  list = AppendField(list, "n\0l"s);
  bool failed = true;
  EXPECT_EQ(TakeField(list, "d", &failed), "abc");
  EXPECT_FALSE(failed);
  EXPECT_EQ(TakeField(list, "d", &failed), "");
  EXPECT_FALSE(failed);
  EXPECT_EQ(TakeField(list, "d"), "n\0l"s);
  EXPECT_EQ(list, "");
  EXPECT_EQ(TakeField(list, "d", &failed), "d");
  EXPECT_TRUE(failed);
}

TEST(Fields, MalformedListsStayUnchanged) {
  const std::string lists[] = {
      "\x0A\x00\x00\x00" "abc"s,       // says 10, 3 follow
      "\xFF\xFF\xFF\xFF" "abc"s,       // negative
      "\xFF\xFF\xFF\x7F" "abc"s,       // larger than anything
      "\x00\x00\x00"s,                 // too short for a length
      ""s,
  };
  for (const auto& original : lists) {
    std::string list = original;
    bool failed = false;
    EXPECT_EQ(TakeField(list, "def", &failed), "def");
    EXPECT_TRUE(failed);
    EXPECT_EQ(list, original);
  }
}

TEST(Fields, FromMemory) {
  // The two fields take 4 + 2 and 4 + 3 bytes and the tail 5 more, 18 together. The pointers below
  // point into this string, so it must stay unchanged while they are used.
  const std::string list = AppendField(AppendField("", "ab"), "xyz") + "\x09\x00\x00\x00z"s;
  const char* p = list.data();
  int32_t remaining = static_cast<int32_t>(list.size());
  bool failed = true;
  EXPECT_EQ(TakeFieldFromMemory(p, remaining, "d", &failed, true), "\x02\x00\x00\x00"s);
  EXPECT_FALSE(failed);
  EXPECT_EQ(p, list.data() + 6);
  EXPECT_EQ(TakeFieldFromMemory(p, remaining, "d", &failed, false), "xyz");
  EXPECT_EQ(remaining, 5);
  // The last length lies: nothing moves.
  EXPECT_EQ(TakeFieldFromMemory(p, remaining, "d", &failed, false), "d");
  EXPECT_TRUE(failed);
  EXPECT_EQ(p, list.data() + 13);
  EXPECT_EQ(remaining, 5);
  // A remaining count smaller than the bytes present is what counts.
  const char* q = list.data();
  // The first field needs 6 bytes, so a count of 5 fails. The null pointer shows that the failure
  // flag is optional.
  int32_t short_count = 5;
  EXPECT_EQ(TakeFieldFromMemory(q, short_count, "d", nullptr, false), "d");
  const char* null = nullptr;
  int32_t some = 100;
  EXPECT_EQ(TakeFieldFromMemory(null, some, "d", &failed, false), "d");
  EXPECT_TRUE(failed);
  EXPECT_EQ(some, 100);
  int32_t negative = -1;
  q = list.data();
  EXPECT_EQ(TakeFieldFromMemory(q, negative, "d", &failed, false), "d");
  EXPECT_TRUE(failed);
}

}  // namespace
