#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "sysinfo/biosscan.h"
#include "tests/common/testseed.h"

using namespace winutil;
using winutil::test::TestSeed;

namespace {

using namespace std::string_view_literals;

// A zero-filled image with texts placed at offsets.
struct Placement {
  int offset;
  // A view, so the characters must live until the image has copied them. Literals with the sv
  // suffix keep their zero bytes; without it the text ends before the first zero.
  std::string_view bytes;
};

class BIOSImage {
 public:
  // The zero filling means that a placed text is followed by a zero byte unless it touches another
  // text or the end of the image.
  BIOSImage() : bytes_(kBIOSImageSize, '\0') {}
  // Takes placements written out in braces; the vector form below serves the case tables.
  // Placements are applied in order, so a later one overwrites an earlier one where they overlap.
  explicit BIOSImage(std::initializer_list<Placement> placements) : BIOSImage() {
    for (const Placement& p : placements) Put(p.offset, p.bytes);
  }
  explicit BIOSImage(const std::vector<Placement>& placements) : BIOSImage() {
    for (const Placement& p : placements) Put(p.offset, p.bytes);
  }
  BIOSImage& Put(int offset, std::string_view s) {
    // The negative test comes first because offset + s.size() is computed unsigned: -1 with five
    // characters would wrap to 4 and pass. A text that does not fit is reported as a failure and
    // leaves the image unchanged.
    if (offset < 0 || offset + s.size() > bytes_.size()) {
      ADD_FAILURE() << "text at " << offset << " does not fit the image";
      return *this;
    }
    // Replaces as many bytes as it inserts, so the image keeps its size.
    bytes_.replace(static_cast<size_t>(offset), s.size(), s);
    return *this;
  }
  BIOSImage& Fill(int from, int to, char c) {
    for (int i = from; i <= to; ++i) bytes_[static_cast<size_t>(i)] = c;
    return *this;
  }
  // Valid while the image lives. A temporary BIOSImage lasts to the end of the full expression,
  // which is long enough for a scanner call made inside it.
  std::string_view view() const { return bytes_; }

 private:
  std::string bytes_;
};

// ---------------------------------------------------------------------------------------------
// Dates

struct DateCheckCase {
  const char* name;
  std::string_view text;
  bool relaxed;
  const char* expected;
  // A placeholder date is not returned but put here, for use when nothing better turns up.
  const char* fallback;  // what fallback holds afterwards, starting empty
};

// The first number is the month unless it exceeds 12, as in 15/07/98; 13/13/98 fits neither order.
// Four digits are read as a year if they start with 1 or 2, so 2003 stays whole while 3003 leaves
// 30. Year 00 counts as a leap year, but 1900 in full does not. Relaxed checking admits minus,
// point and backslash besides the slash, and both separators must be the same.
const DateCheckCase kDateChecks[] = {
    {"month first", "07/15/98", false, "07/15/98", ""},
    {"day first when the first number exceeds 12", "15/07/98", false, "15/07/98", ""},
    {"both numbers above 12", "13/13/98", false, "", ""},
    {"month zero", "00/10/98", false, "", ""},
    {"day zero", "07/00/98", false, "", ""},
    {"day 32", "07/32/98", false, "", ""},
    {"April has 30 days", "04/31/98", false, "", ""},
    {"April 30", "04/30/98", false, "04/30/98", ""},
    {"February 29, year 00 is a leap year", "02/29/00", false, "02/29/00", ""},
    {"February 29, year 01", "02/29/01", false, "", ""},
    {"February 29, year 96", "02/29/96", false, "02/29/96", ""},
    {"February 30", "02/30/96", false, "", ""},
    {"February 29, 2000", "02/29/2000", false, "02/29/2000", ""},
    {"February 29, 1900 is no leap day", "02/29/1900", false, "", ""},
    {"February 29, 2100 is no leap day", "02/29/2100", false, "", ""},
    {"four-digit year", "01/15/2003", false, "01/15/2003", ""},
    {"four-digit year 1000", "01/15/1000", false, "01/15/1000", ""},
    {"year 30 stays two digits", "01/15/3003", false, "01/15/30", ""},
    {"year 09 stays two digits", "01/15/0903", false, "01/15/09", ""},
    {"one digit after the year", "01/15/20x3", false, "01/15/20", ""},
    {"mixed separators strict", "07/15-98", false, "", ""},
    {"mixed separators relaxed", "07/15-98", true, "", ""},
    {"minus strict", "07-15-98", false, "", ""},
    {"minus relaxed", "07-15-98", true, "07-15-98", ""},
    {"point relaxed", "07.15.98", true, "07.15.98", ""},
    {"backslash relaxed", "07\\15\\98", true, "07\\15\\98", ""},
    {"other separator relaxed", "07:15:98", true, "", ""},
    {"one-digit month", "7/15/98 ", false, "", ""},
    {"letter in the year", "07/15/9A", false, "", ""},
    {"placeholder date", "12/31/99", false, "", "12/31/99"},
    {"placeholder date day first", "31/12/99", false, "", "31/12/99"},
    {"placeholder date relaxed", "12-31-99", true, "", "12-31-99"},
    {"placeholder needs the separator rule", "12-31-99", false, "", ""},
    {"1999 written in full is a real date", "12/31/1999", false, "12/31/1999", ""},
};

TEST(CheckBIOSDate, Cases) {
  for (const DateCheckCase& c : kDateChecks) {
    // Offset 0x300 lies well inside the image, so zeros follow the text and an eight-character
    // date cannot pick up further year digits.
    const BIOSImage image({{0x300, c.text}});
    std::string fallback;
    EXPECT_EQ(CheckBIOSDate(image.view(), 0x300, c.relaxed, fallback), c.expected) << c.name;
    EXPECT_EQ(fallback, c.fallback) << c.name;
  }
}

// The second placeholder is recognised, hence the empty result, but a fallback already set is left
// alone. A search can thus pass one string through many checks and end up with the first
// placeholder it met.
TEST(CheckBIOSDate, KeepsTheFirstFallback) {
  const BIOSImage image({{0x300, "31/12/99"}});
  std::string fallback = "12/31/99";
  EXPECT_EQ(CheckBIOSDate(image.view(), 0x300, false, fallback), "");
  EXPECT_EQ(fallback, "12/31/99");
}

TEST(CheckBIOSDate, NeedsItsBytesWithinTheImage) {
  struct Case {
    int offset;
    std::string_view text;
    const char* expected;
  };
  // Eight characters from 0x1FF8 end exactly at 0x2000, the image size, and so do ten from 0x1FF6.
  // From 0x1FF9 just seven bytes remain, too few for a date.
  const Case cases[] = {
      {0x1FF8, "07/15/98", "07/15/98"},
      {0x1FF8, "01/15/20", "01/15/20"},  // no room for a four-digit year
      {0x1FF6, "01/15/2003", "01/15/2003"},
      {0x1FF9, "07/15/9", ""},
  };
  for (const Case& c : cases) {
    const BIOSImage image({{c.offset, c.text}});
    std::string fallback;
    EXPECT_EQ(CheckBIOSDate(image.view(), c.offset, false, fallback), c.expected) << c.offset;
  }
  // A short image ends where it ends.
  const std::string shortImage = "07/15/9";
  std::string fallback;
  EXPECT_EQ(CheckBIOSDate(shortImage, 0, false, fallback), "");
  // Offsets before the image or at its end give an empty result, so callers may loop without
  // checking the range themselves.
  EXPECT_EQ(CheckBIOSDate(shortImage, -1, false, fallback), "");
  EXPECT_EQ(CheckBIOSDate(BIOSImage().view(), kBIOSImageSize, false, fallback), "");
}

// Used for the date scans and for the serial number scans; expected is empty when nothing must be
// found.
struct ScanCase {
  const char* name;
  std::vector<Placement> placements;
  const char* expected;
};

// The fixed places come first and accept relaxed separators: 07-15-98 at 0x1FF5 beats the strict
// 01/01/95 at 0x1800, which a search would have found earlier. The placeholder kept is the first
// in search order, not by offset: 12-31-99 at 0x1800 fits only the relaxed pass, so the strict
// pass meets 31/12/99 at 0x0100 before it.
const ScanCase kDateScans[] = {
    {"all zero", {}, ""},
    {"standard place", {{0x1FF5, "07/15/98"}}, "07/15/98"},
    {"standard place beats the search", {{0x1FF5, "07/15/98"}, {0x1800, "01/01/95"}}, "07/15/98"},
    {"standard place is relaxed", {{0x1FF5, "07-15-98"}, {0x1800, "01/01/95"}}, "07-15-98"},
    {"AMI place", {{0x1400, "AMIBIOS"}, {0x1410, "07-15-98"}, {0x1800, "01/01/95"}}, "07-15-98"},
    {"AMI signature in any case", {{0x1400, "AmiBios"}, {0x1410, "07-15-98"}, {0x1800, "01/01/95"}}, "07-15-98"},
    {"AMI place without the signature", {{0x1410, "07-15-98"}, {0x1800, "01/01/95"}}, "01/01/95"},
    {"Compaq place", {{0x1FEA, "COMPAQ"}, {0x1FCA, "07.15.98"}, {0x0100, "01/01/95"}}, "07.15.98"},
    {"Compaq place without the signature", {{0x1FCA, "07.15.98"}, {0x0100, "01/01/95"}}, "01/01/95"},
    {"AMI signature hides the Compaq place",
     {{0x1400, "AMIBIOS"}, {0x1FEA, "COMPAQ"}, {0x1FCA, "07.15.98"}, {0x0100, "01/01/95"}},
     "01/01/95"},
    {"upper half from its end", {{0x1100, "01/01/95"}, {0x1800, "02/02/96"}}, "02/02/96"},
    {"upper half before lower half", {{0x0100, "01/01/95"}, {0x1000, "02/02/96"}}, "02/02/96"},
    {"lower half from its start", {{0x0100, "01/01/95"}, {0x0800, "02/02/96"}}, "01/01/95"},
    {"strict lower half before relaxed upper half", {{0x0800, "01/01/95"}, {0x1800, "02-02-96"}}, "01/01/95"},
    {"relaxed upper half from its end", {{0x1100, "01-01-95"}, {0x1800, "02-02-96"}, {0x0100, "03-03-97"}},
     "02-02-96"},
    {"relaxed lower half", {{0x0100, "03.03.97"}, {0x0800, "04.04.97"}}, "03.03.97"},
    {"date at the lower half's last offset", {{0x0FFF, "03/03/97"}}, "03/03/97"},
    {"placeholder as last resort", {{0x1FF5, "12/31/99"}}, "12/31/99"},
    {"a real date beats the placeholder", {{0x1FF5, "12/31/99"}, {0x0500, "03/03/97"}}, "03/03/97"},
    {"first placeholder seen is kept", {{0x1800, "12-31-99"}, {0x0100, "31/12/99"}}, "31/12/99"},
};

// The names of the cases go into the message, since one loop runs the whole table.
TEST(ScanBIOSDate, Cases) {
  for (const ScanCase& c : kDateScans)
    EXPECT_EQ(ScanBIOSDate(BIOSImage(c.placements).view()), c.expected) << c.name;
}

// ---------------------------------------------------------------------------------------------
// Serial numbers

struct SerialCheckCase {
  // One table uses this for the scanning form and another for the fixed-place form, where relaxed
  // is false throughout.
  const char* name;
  std::string_view text;  // followed by a zero byte
  bool relaxed;
  std::string expected;
};

// A candidate needs 16 characters after its trailing separators are dropped: "XK2-19A7-BB34-7-"
// has 16 but keeps 15 and fails. Strict checking accepts minus and underscore inside, relaxed also
// point, backslash and colon. Ramps, repetitions and texts of nothing but zeros are refused. Nine
// equal letters in a row make eight equal steps, which 16 characters do not outweigh but 17 do.
const SerialCheckCase kScannedSerials[] = {
    {"identifier with separators", "XK2-19A7-BB34-77Q1", false, "XK2-19A7-BB34-77Q1"},
    {"digits and letters", "4F7A9C2E8B1D6053", false, "4F7A9C2E8B1D6053"},
    {"ramp of digits and letters", "0123456789ABCDEF", false, ""},
    {"ramp of letters", "ABCDEFGHIJKLMNOPQRST", false, ""},
    {"repetition", "AAAAAAAAAAAAAAAA", false, ""},
    {"only zeros", "0000000000000000", false, ""},
    {"zeros and separators", "00-00-00-00-00-00", false, ""},
    {"one non-zero character is enough", "00-00-00-00-00-01", false, "00-00-00-00-00-01"},
    {"too short", "XK2-19A7-BB34-7", false, ""},
    {"trailing separators are not part of it", "XK2-19A7-BB34-77Q1--", false, "XK2-19A7-BB34-77Q1"},
    {"sixteen bytes ending in a separator", "XK2-19A7-BB34-7-", false, ""},
    {"must start with a letter or digit", "-XK2-19A7-BB34-77Q1", false, ""},
    {"underscore is strict", "XK2_19A7_BB34_77Q1", false, "XK2_19A7_BB34_77Q1"},
    {"point needs relaxed", "XK2.19A7.BB34.77Q1", false, ""},
    {"point relaxed", "XK2.19A7.BB34.77Q1", true, "XK2.19A7.BB34.77Q1"},
    {"backslash and colon relaxed", "XK2\\19A7:BB34\\77Q1", true, "XK2\\19A7:BB34\\77Q1"},
    {"ends at a blank", "XK2-19A7-BB34-77Q1 ZZ9", false, "XK2-19A7-BB34-77Q1"},
    {"run of 8 needs more than 16", "AAAAAAAAAK3P9Z2Q", false, ""},
    {"run of 8 with 17", "AAAAAAAAAK3P9Z2Q7", false, "AAAAAAAAAK3P9Z2Q7"},
    {"at most 128 characters", std::string_view(), false, ""},  // filled in below
};

// Gives exactly 200 characters, well over the limit of 128. The four letters repeat, but the steps
// between neighbours keep changing, so the text is neither a ramp nor a run.
std::string LongSerial() {
  std::string s;
  while (s.size() < 200) s += "AB3K";
  return s;
}

// The date search against checking every offset in the search's order: the fixed places,
// then strict separators before relaxed ones, each over the upper half from its end and the
// lower half from its start. The images are mostly digits and separators, so that shapes of
// dates, real ones and impossible ones (months 00 and 13, 31 February, 12/31/99) are many.
std::string DateByCheckingEveryOffset(std::string_view image) {
  // Shared by all the checks below, so that the first placeholder met in this order is the one
  // returned at the end.
  std::string fallback;
  std::string date = CheckBIOSDate(image, kBIOSDateOffset, true, fallback);
  // The signature decides, not the outcome: with an AMI signature the Compaq place is left out
  // even if the AMI place holds no date.
  if (date.empty() && HasAMISignature(image)) date = CheckBIOSDate(image, kAMIDateOffset, true, fallback);
  else if (date.empty() && IsCompaqCase(image)) date = CheckBIOSDate(image, kCompaqDateOffset, true, fallback);
  for (const bool relaxed : {false, true}) {
    // The condition date.empty() stands in both loops, so the first date found stops this pass and
    // the ones after it. Starting at the last byte is fine, because CheckBIOSDate returns nothing
    // where a date has no room.
    for (int p = kBIOSImageSize - 1; date.empty() && p >= 0x1000; --p) date = CheckBIOSDate(image, p, relaxed, fallback);
    for (int p = 0; date.empty() && p < 0x1000; ++p) date = CheckBIOSDate(image, p, relaxed, fallback);
  }
  // A placeholder counts only after both passes have found no real date.
  return date.empty() ? fallback : date;
}

TEST(ScanBIOSDate, SearchFindsWhatCheckingEveryOffsetFinds) {
  const TestSeed seed(977);
  std::mt19937 rng(seed.value());
  const std::string_view pieces[] = {"0", "1", "2", "3", "9", "12", "31", "99", "00", "/", "-", ".", "\\", " ", "A"};
  int found = 0, missing = 0;
  for (int round = 0; round < 300; ++round) {
    std::string image;
    const int kinds = 2 + static_cast<int>(rng() % 14);
    while (image.size() < kBIOSImageSize + 20) image += pieces[rng() % static_cast<unsigned>(kinds)];
    // Also views that end within the image or a little past its 8 KB.
    image.resize(round % 5 == 0 ? kBIOSImageSize - rng() % 40 : kBIOSImageSize + (round % 3) * 5);
    for (const int blank : {0, 4000, 8100}) {
      std::fill(image.begin(), image.begin() + std::min<size_t>(blank, image.size()), '#');
      const std::string expected = DateByCheckingEveryOffset(image);
      (expected.empty() ? missing : found)++;
      ASSERT_EQ(ScanBIOSDate(image), expected) << "round " << round << ", blank " << blank;
    }
  }
  EXPECT_GT(found, 0);
  EXPECT_GT(missing, 0);
}

// The third argument is false for the scanning form, in which the candidate must begin exactly at
// the given offset.
TEST(CheckSerialCandidate, ScanningForm) {
  for (const SerialCheckCase& c : kScannedSerials) {
    std::string text(c.text);
    std::string expected = c.expected;
    // An empty text marks the case for the upper limit, whose text and expected value are built
    // here: of 200 good characters the first 128 are returned.
    if (c.text.empty()) {
      text = LongSerial();
      expected = text.substr(0, 128);
    }
    const BIOSImage image({{0x300, text}});
    EXPECT_EQ(CheckSerialCandidate(image.view(), 0x300, false, c.relaxed), expected) << c.name;
  }
}

TEST(CheckSerialCandidate, ScanningFormNeedsSixteenBytesInTheImage) {
  // 0x1FF0 plus 16 is 0x2000, so this candidate ends with the image. One byte later there is room
  // for 15, which is too few although the characters themselves are acceptable.
  const BIOSImage fits({{0x1FF0, "4F7A9C2E8B1D6053"}});
  EXPECT_EQ(CheckSerialCandidate(fits.view(), 0x1FF0, false, false), "4F7A9C2E8B1D6053");
  const BIOSImage cut({{0x1FF1, "4F7A9C2E8B1D605"}});
  EXPECT_EQ(CheckSerialCandidate(cut.view(), 0x1FF1, false, false), "");
  // As with dates, an offset at the end or before the start gives an empty result.
  EXPECT_EQ(CheckSerialCandidate(cut.view(), kBIOSImageSize, false, false), "");
  EXPECT_EQ(CheckSerialCandidate(cut.view(), -5, false, false), "");
}

TEST(CheckSerialCandidate, FixedPlaceForm) {
  // The fixed place is read more generously: blanks are skipped, unsuitable characters dropped and
  // a control character ends the text. What remains must have three characters and be at least
  // half of the text. "A#B#C#D#" keeps 4 of 8 and passes; "A#B#C#D##" keeps 4 of 9 and fails.
  const SerialCheckCase cases[] = {
      {"cut at a control character", "  AB-1234\x01junk", false, "AB-1234"},
      {"other characters are dropped", "SN 12345", false, "SN12345"},
      {"all four separators kept", "1/2-3.4\\5", false, "1/2-3.4\\5"},
      {"ends at the zero byte", "ABC\0DEF"sv, false, "ABC"},
      {"fewer than three kept", "#@!AB", false, ""},
      {"half kept is enough", "A#B#C#D#", false, "ABCD"},
      {"less than half kept", "A#B#C#D##", false, ""},
      {"too short", "AB", false, ""},
      {"blanks only", "    ", false, ""},
  };
  for (const SerialCheckCase& c : cases) {
    const BIOSImage image({{kBIOSSerialOffset, c.text}});
    EXPECT_EQ(CheckSerialCandidate(image.view(), kBIOSSerialOffset, true, false), c.expected) << c.name;
  }
}

// The order is the fixed place, then the AMI or Compaq place if its signature is present, then a
// strict and a relaxed search, each from the start. The vendor cases use a serial with points,
// which the strict search passes over; that it still wins shows that the vendor place was read.
const ScanCase kSerialScans[] = {
    {"all zero", {}, ""},
    {"fixed place", {{0x0C71, "  SN-4711 "}, {0x0100, "XK2-19A7-BB34-77Q1"}}, "SN-4711"},
    {"AMI place", {{0x1400, "AMIBIOS"}, {0x1478, "XK2.19A7.BB34.77Q1"}, {0x0100, "4F7A9C2E8B1D6053"}},
     "XK2.19A7.BB34.77Q1"},
    {"AMI place without the signature", {{0x1478, "XK2.19A7.BB34.77Q1"}, {0x0100, "4F7A9C2E8B1D6053"}},
     "4F7A9C2E8B1D6053"},
    {"Compaq place", {{0x1FEA, "COMPAQ"}, {0x0000, "XK2.19A7.BB34.77Q1"}, {0x0800, "4F7A9C2E8B1D6053"}},
     "XK2.19A7.BB34.77Q1"},
    {"Compaq place without the signature", {{0x0000, "XK2.19A7.BB34.77Q1"}, {0x0800, "4F7A9C2E8B1D6053"}},
     "4F7A9C2E8B1D6053"},
    {"first offset wins", {{0x0050, "XK2-19A7-BB34-77Q1"}, {0x0100, "4F7A9C2E8B1D6053"}}, "XK2-19A7-BB34-77Q1"},
    {"strict search before relaxed", {{0x0100, "XK2.19A7.BB34.77Q1"}, {0x1000, "4F7A9C2E8B1D6053"}},
     "4F7A9C2E8B1D6053"},
    {"relaxed search", {{0x0100, "XK2.19A7.BB34.77Q1"}}, "XK2.19A7.BB34.77Q1"},
    {"candidate ending the image", {{0x1FF0, "4F7A9C2E8B1D6053"}}, "4F7A9C2E8B1D6053"},
};

TEST(ScanBIOSSerialNumber, Cases) {
  for (const ScanCase& c : kSerialScans)
    EXPECT_EQ(ScanBIOSSerialNumber(BIOSImage(c.placements).view()), c.expected) << c.name;
}

// The search reads the walk's outcome from tables instead of walking at every offset; on images
// of letter runs, ramps, repetitions and separators it must find what walking finds.
std::string SerialByWalkingEveryOffset(std::string_view image) {
  // Covers the two searches but not the fixed places, so it suits images that hold nothing there.
  // The strict pass runs over the whole image before the relaxed one starts, as a strict serial
  // far back must win over a relaxed one in front.
  for (const bool relaxed : {false, true})
    for (int p = 0; p < kBIOSImageSize; ++p) {
      std::string serial = CheckSerialCandidate(image, p, false, relaxed);
      if (!serial.empty()) return serial;
    }
  return {};
}

// Mostly ramps, repetitions and short pieces, so that an identifier is rare and turns up
// anywhere in the image, if at all.
std::string RandomSerialImage(std::mt19937& rng) {
  static constexpr std::string_view kAlnum = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  // Separators of both kinds mixed with bytes that end a candidate. The sv suffix matters: a plain
  // literal would be cut at the zero byte and lose the two codes after it.
  static constexpr std::string_view kOther = "/-_.\\: #\0\x7f\xc0"sv;
  // Returns 0 to n - 1. The remainder is taken unsigned, so the result cannot be negative.
  const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const auto anyAlnum = [&] { return kAlnum[static_cast<size_t>(pick(static_cast<int>(kAlnum.size())))]; };
  std::string image;
  while (image.size() < kBIOSImageSize) {
    const int len = 1 + pick(70);
    const char base = anyAlnum();
    // Of eight outcomes, two give repetitions, two ramps, two separators or ending bytes, one a
    // few random letters and one an alternating pair.
    switch (pick(8)) {
      case 0:
      case 1:  // repetition, possibly of "0"
        image.append(static_cast<size_t>(len), pick(3) == 0 ? '0' : base);
        break;
      case 2:
      case 3:  // a ramp with a step of 1 to 3
        // The remainder by 75 keeps the codes between '0' and 'z'. From 'y' with step 1 the values
        // run 73, 74, 0, which is y, z, 0. The range also contains punctuation, so a ramp may be
        // broken on its way.
        for (int i = 0, step = 1 + pick(3); i < len; ++i) image += static_cast<char>('0' + (base - '0' + i * step) % 75);
        break;
      case 4:  // a few letters and digits at random
        for (int i = 0, n = 1 + pick(8); i < n; ++i) image += anyAlnum();
        break;
      case 5:  // alternating pair: equal differences without a ramp
        for (int i = 0; i < len; ++i) image += i % 2 ? base : 'Q';
        break;
      default:  // separators and bytes that end a candidate
        for (int i = 0, n = 1 + pick(3); i < n; ++i) image += kOther[static_cast<size_t>(pick(static_cast<int>(kOther.size())))];
        break;
    }
    // The index may pick the zero byte in the middle of this literal. In one case of twelve
    // nothing is added, so neighbouring pieces join, which is one way for a longer mixed text to
    // arise.
    if (pick(12) != 0) image += " \0#"[pick(3)];  // most pieces stand alone
  }
  // The last piece may run past the image size; this cuts it off.
  image.resize(kBIOSImageSize);
  image[kBIOSSerialOffset] = '\0';  // leave the fixed place out of it
  return image;
}

TEST(ScanBIOSSerialNumber, SearchFindsWhatWalkingFinds) {
  const TestSeed seed(20240611);
  std::mt19937 rng(seed.value());
  int found = 0, missing = 0;
  for (int round = 0; round < 100; ++round) {
    std::string image = RandomSerialImage(rng);
    // Blanking ever more of the image's start moves the first identifier towards its end.
    for (const int blank : {0, 1000, 3000, 5000, 7000, 8000, 8150}) {
      std::fill(image.begin(), image.begin() + blank, '\0');
      const std::string expected = SerialByWalkingEveryOffset(image);
      (expected.empty() ? missing : found)++;
      ASSERT_EQ(ScanBIOSSerialNumber(image), expected) << "round " << round << ", blank " << blank;
    }
  }
  // The images must give the search something to find, and something to reject throughout.
  EXPECT_GT(found, 0);
  EXPECT_GT(missing, 0);
}

// ---------------------------------------------------------------------------------------------
// Texts

TEST(MatchMarker, Cases) {
  // posAfter covers both outcomes: on a match the position moves past the marker and the blanks
  // behind it, otherwise it stays where it was.
  struct Case {
    std::string_view marker;
    std::string_view text;
    int pos;
    bool matches;
    int posAfter;
  };
  // Letter case is ignored. In "(c)  Award" the marker takes 3 characters and the blanks 2, so the
  // position becomes 5. A marker cut off by the end of the text, a negative position and an empty
  // marker do not match.
  const Case cases[] = {
      {"(C)", "(c)  Award", 0, true, 5},
      {"Copyright", "COPYRIGHT", 0, true, 9},
      {"(C)", "x(C) y", 1, true, 5},
      {"(C)", "(C)\t x", 0, true, 3},  // only blanks are skipped
      {"(C)", "ab(C)", 0, false, 0},
      {"(C)", "(C", 0, false, 0},
      {"(C)", "x(C)", 2, false, 2},
      {"(C)", "(C)", -1, false, -1},
      {"", "abc", 0, false, 0},
  };
  for (const Case& c : cases) {
    // MatchMarker changes its position argument, so it works on a copy and the table stays
    // constant.
    int pos = c.pos;
    EXPECT_EQ(MatchMarker(c.marker, c.text, pos), c.matches) << c.marker << " in " << c.text;
    EXPECT_EQ(pos, c.posAfter) << c.marker << " in " << c.text;
  }
}

TEST(ExtractBIOSText, WholeTextForm) {
  struct Case {
    const char* name;
    std::string_view bytes;
    int windowLength;
    const char* expected;
  };
  // The text must end with a zero byte inside the window and have at least four characters after
  // trimming. Characters from code 127 up must stay below a quarter: one in eight passes, two in
  // eight do not. A carriage return at the end is trimmed, but a control character in the middle
  // spoils the whole text.
  const Case cases[] = {
      {"trimmed", "  Award BIOS v4.51PG \r\0"sv, 48, "Award BIOS v4.51PG"},
      {"four characters", "ABCD\0"sv, 48, "ABCD"},
      {"three characters", " ABC \0"sv, 48, ""},
      {"zero byte at the window's end", "ABCDEFG\0"sv, 8, "ABCDEFG"},
      {"no zero byte within the window", "ABCDEFGH\0"sv, 8, ""},
      {"window of three bytes", "AB\0"sv, 3, ""},
      {"one high character in eight", "ABCDEFG\xC0\0"sv, 48, "ABCDEFG\xC0"},
      {"a quarter high", "ABCDEF\xC0\xC1\0"sv, 48, ""},
      {"more than a quarter high", "ABCDE\xC0\xC1\x7F\0"sv, 48, ""},
      {"code 127 counts as high", "ABCDEF\x7F\x7F\0"sv, 48, ""},
      {"control character inside", "ABC\x01" "DEFGHIJKLMNOP\0"sv, 48, ""},
  };
  for (const Case& c : cases) {
    const BIOSImage image({{0x200, c.bytes}});
    // The last offset belongs to the window, hence the - 1: a window of 8 at 0x200 ends at 0x207
    // and just takes in "ABCDEFG" with its zero.
    EXPECT_EQ(ExtractBIOSText(image.view(), 0x200, 0x200 + c.windowLength - 1, true, false, false), c.expected)
        << c.name;
  }
}

TEST(ExtractBIOSText, WholeTextLooksAtMost255Bytes) {
  // 254 letters and the zero after them make 255 bytes. With 255 letters the zero is byte 256,
  // beyond what is looked at, so the text counts as unterminated.
  const std::string fits(254, 'A');
  BIOSImage image;
  image.Put(0x200, fits);
  EXPECT_EQ(ExtractBIOSText(image.view(), 0x200, 0x1FFF, true, false, false), fits);
  image.Put(0x200, std::string(255, 'A'));
  EXPECT_EQ(ExtractBIOSText(image.view(), 0x200, 0x1FFF, true, false, false), "");
}

TEST(ExtractBIOSText, MarkerForm) {
  struct Case {
    std::string_view bytes;
    bool loose;
    bool afterMarker;
    const char* expected;
  };
  // The marker must stand exactly at the offset. The text runs up to an asterisk, an equals sign,
  // a control or high character, or through a full stop, which is kept. At least four characters
  // must follow the marker, so "abc" and "ab." are too short. Without loose, the sign and the word
  // must both be there with no more than one blank between them.
  const Case cases[] = {
      {"Copyright (C) 1985-2001, American Megatrends, Inc.", false, false,
       "Copyright (C) 1985-2001, American Megatrends, Inc."},
      {"Copyright (C) 1985-2001, American Megatrends, Inc.", false, true, "1985-2001, American Megatrends, Inc."},
      {"(C) Copyright 1984-98 Phoenix*junk", false, false, "(C) Copyright 1984-98 Phoenix"},
      {"Copyright(C)Award Software=xx", false, false, "Copyright(C)Award Software"},
      {"(C)Copyright IBM 1990", false, true, "IBM 1990"},
      {"COPYRIGHT (c) 1990 ACME", false, false, "COPYRIGHT (c) 1990 ACME"},
      {"Copyright (C) 1990 Foo\xC0" "bar", false, false, "Copyright (C) 1990 Foo"},
      {"Copyright (C) 1990 Foo\tbar", false, false, "Copyright (C) 1990 Foo"},
      {"Copyright (C) 1990 Foo. Second sentence", false, false, "Copyright (C) 1990 Foo."},
      {"Copyright (C) 1990 Foo   \0"sv, false, true, "1990 Foo"},
      {"Copyright (C) abc", false, false, ""},
      {"Copyright (C) ab. rest", false, false, ""},
      {"x Copyright (C) 1990 Foo", false, false, ""},
      {"Copyright 1990 IBM", false, false, ""},
      {"Copyright 1990 IBM", true, false, "Copyright 1990 IBM"},
      {"Copyright 1990 IBM", true, true, "1990 IBM"},
      {"(C) 1990 IBM", false, false, ""},
      {"(C) 1990 IBM", true, true, "1990 IBM"},
      {"(C) Copyright 1990 IBM", true, true, "1990 IBM"},
      {"(C) Copyright (C) 1990 IBM", true, true, "(C) 1990 IBM"},  // a second sign only after Copyright alone
      {"Copyright    (C) 1990 IBM", false, false, ""},
      {"Copyright    (C) 1990 IBM", true, true, "1990 IBM"},
      {"Copyright(C)1990 IBM", true, true, "1990 IBM"},
  };
  for (const Case& c : cases) {
    const BIOSImage image({{0x200, c.bytes}});
    EXPECT_EQ(ExtractBIOSText(image.view(), 0x200, 0x1FFF, false, c.loose, c.afterMarker), c.expected)
        << c.bytes << " loose=" << c.loose << " after=" << c.afterMarker;
  }
}

TEST(ExtractBIOSText, MarkerFormEndsAtTheWindow) {
  // Without an end byte the text runs to the end of the window, here the image's last byte.
  const std::string text = "Copyright (C) 1990 IBM";
  // Puts the text at the very end of the image, so that no zero byte follows it.
  const int p = kBIOSImageSize - static_cast<int>(text.size());
  const BIOSImage image({{p, text}});
  EXPECT_EQ(ExtractBIOSText(image.view(), p, 0x1FFF, false, false, false), text);
  // The marker with its blanks takes 14 characters. A window ending at p + 17 holds 18, which
  // leaves "1990", just enough; one byte less leaves "199", which is too short.
  EXPECT_EQ(ExtractBIOSText(image.view(), p, p + 17, false, false, true), "1990");
  EXPECT_EQ(ExtractBIOSText(image.view(), p, p + 16, false, false, true), "");
  // A last offset past the image is no licence to read past it.
  EXPECT_EQ(ExtractBIOSText(image.view(), p, 0x7FFFFFFF, false, false, false), text);
  EXPECT_EQ(ExtractBIOSText(image.view(), -4, 0x1FFF, false, false, false), "");
}

struct TextScanCase {
  const char* name;
  std::vector<Placement> placements;
  const char* version;
  const char* copyright;
};

// Fills the whole version window, leaving no zero byte in it.
const std::string kFullVersionWindow(kBIOSVersionLastOffset - kBIOSVersionOffset + 1, 'V');

const TextScanCase kTextScans[] = {
    {"all zero", {}, "", ""},
    {"standard places",
     {{0x0061, "Award Modular BIOS v6.00PG\0"sv}, {0x0091, "Copyright (C) 1984-2003 Award Software\0"sv}},
     "Award Modular BIOS v6.00PG",
     "Copyright (C) 1984-2003 Award Software"},
    {"version window without a zero byte",
     {{0x0061, kFullVersionWindow},
      {0x0091, "Phoenix BIOS 4.0\0"sv}},
     "",
     "Phoenix BIOS 4.0"},
    {"a marker found by the search replaces the version",
     {{0x0061, "Award v4.51\0"sv}, {0x0300, "Copyright (C) 1995 Later Inc"}},
     "1995 Later Inc",
     "Copyright (C) 1995 Later Inc"},
    {"copyright with more than a quarter high characters",
     {{0x0061, "Award v4.51\0"sv}, {0x0091, "\xC0\xC1\xC2" "ABCDE\0"sv}},
     "Award v4.51",
     ""},
    {"AMI", {{0x1400, "AmiBios"}, {0x00CB, "(C)1985 American Megatrends Inc."}}, "AmiBios",
     "(C)1985 American Megatrends Inc."},
    {"AMI place without the signature",
     {{0x00CB, "(C)1985 American Megatrends Inc."}},
     "1985 American Megatrends Inc.",
     "(C)1985 American Megatrends Inc."},
    {"Compaq",
     {{0x1FEA, "COMPAQ"}, {0x005E, "Copyright 1998 Compaq Computer Corporation."}},
     "COMPAQ",
     "Copyright 1998 Compaq Computer Corporation."},
    {"AMI signature hides the Compaq place",
     {{0x1400, "AMIBIOS"}, {0x1FEA, "COMPAQ"}, {0x005E, "Copyright 1998 Compaq Computer Corporation."}},
     "1998 Compaq Computer Corporation.",
     "Copyright 1998 Compaq Computer Corporation."},
    {"strict marker anywhere beats an earlier loose one",
     {{0x0200, "(C) 1990 Early Corp"}, {0x1000, "Copyright (C) 1995 Later Inc"}},
     "1995 Later Inc",
     "Copyright (C) 1995 Later Inc"},
    {"loose marker when no strict one",
     {{0x0200, "(C) 1990 Early Corp"}, {0x1000, "(C) 1995 Later Inc"}},
     "1990 Early Corp",
     "(C) 1990 Early Corp"},
    {"version kept when the part after the marker is too short",
     {{0x0061, "Award v4.51\0"sv}, {0x0200, "Copyright (C) ab   \0"sv}},
     "Award v4.51",
     "Copyright (C) ab"},
    {"marker ending the image", {{0x1FE0, "Copyright (C) 1990 ACME Computer"}}, "1990 ACME Computer",
     "Copyright (C) 1990 ACME Computer"},
};

TEST(ScanBIOSVersionAndCopyright, Cases) {
  for (const TextScanCase& c : kTextScans) {
    // Both start as "stale", so the cases expecting empty strings show that the scanner clears
    // them.
    std::string version = "stale", copyright = "stale";
    ScanBIOSVersionAndCopyright(BIOSImage(c.placements).view(), version, copyright);
    EXPECT_EQ(version, c.version) << c.name;
    EXPECT_EQ(copyright, c.copyright) << c.name;
  }
}

// ---------------------------------------------------------------------------------------------
// The scanners on views shorter than an image read nothing past their end (checked under ASan).

TEST(BIOSScanners, ShortViews) {
  // Copies the view, because the temporary image is gone after this statement.
  const std::string full(BIOSImage({{0x0061, "Award v4.51\0"sv}, {0x0FF0, "4F7A9C2E8B1D6053"}}).view());
  // The sizes cut at telling places: 0x70 is just behind the version text and its zero, 0x0FF8 is
  // in the middle of the serial number, and 0x1FF9 leaves the date's standard place at 0x1FF5 with
  // four bytes.
  for (const size_t size : {size_t{0}, size_t{0x70}, size_t{0x0FF8}, size_t{0x1FF9}}) {
    // A string of its own, not a view into full, so that its memory ends near the cut and ASan can
    // notice a read beyond it.
    const std::string image = full.substr(0, size);
    std::string version, copyright;
    ScanBIOSVersionAndCopyright(image, version, copyright);
    EXPECT_EQ(version, size >= 0x70 ? "Award v4.51" : "") << size;
    EXPECT_EQ(copyright, "") << size;
    EXPECT_EQ(ScanBIOSDate(image), "") << size;
    // The serial number covers 0x0FF0 to 0x0FFF. With size 0x0FF8 eight of its characters are
    // left, too few, so of these sizes the last alone gives a result.
    EXPECT_EQ(ScanBIOSSerialNumber(image), size > 0x1000 ? "4F7A9C2E8B1D6053" : "") << size;
  }
}

}  // namespace
