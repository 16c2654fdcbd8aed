/*
 * Checks how command lines are split, searched and rebuilt, with tables of input lines and
 * expected text. Splitting and building are called directly in the test process. Counting and
 * option lookup work on a process's own command line, so those tests go through Probe, which
 * starts diagprobe.exe with the wanted line, names the query in PK_PROBE and returns the printed
 * answer for comparison.
 */
#include "diagnostics/params.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "tests/common/childrun.h"
#include "runtime/cmdline.h"

using namespace winutil;
using namespace winutil::test;

namespace {

// Runs the probe with exactly `line` as its command line.
std::string Probe(const std::string& mode, const std::string& line) {
  // The variable belongs to the whole test process, so it is set just before the child starts and
  // deleted (null value) afterwards, lest later children see it.
  SetEnvironmentVariableA("PK_PROBE", mode.c_str());
  ChildResult r = RunChild(TestBinDir() + "diagprobe.exe", line);
  SetEnvironmentVariableA("PK_PROBE", nullptr);
  // ASSERT_TRUE would not compile in a function that returns a value, so a failed start is
  // recorded and the output still returned.
  EXPECT_TRUE(r.started) << line;
  return r.output;
}

TEST(SplitArguments, BlanksOutsideQuotesSeparateAndQuotesGo) {
  struct Case { std::string line, args; } cases[] = {
      {"prog a b", "[prog][a][b]"},
      {"  prog\t a  ", "[prog][a]"},
      {"\"C:\\Program Files\\p.exe\" \"x y\" z", "[C:\\Program Files\\p.exe][x y][z]"},
      {"p a\"b c\"d", "[p][ab cd]"},
      {"p \"\"", "[p][]"},
      {"", ""},
  };
  for (const auto& c : cases) {
    std::string got;
    // Brackets make an empty argument visible: `p ""` gives [p][], an empty line nothing.
    for (const auto& a : SplitArguments(c.line)) got += "[" + a + "]";
    EXPECT_EQ(got, c.args) << c.line;
  }
}

TEST(ParamCount, ChildSeesItsOwnCommandLine) {
  EXPECT_EQ(Probe("args", "diagprobe.exe /a \"b c\"  -d"), "3[/a][b c][-d]");
  EXPECT_EQ(Probe("args", "diagprobe.exe"), "0");
}

TEST(GetParamValue, OptionFormsOnARealCommandLine) {
  // A query holds the name, then the first and last argument to search; a last of 0 sets no upper
  // limit. With /Timeout=1 b /Timeout=3, 2:3 skips argument 1 and yields 3. Names match as
  // prefixes, so Time leaves out=30.
  struct Case { std::string line, queries, result; } cases[] = {
      {"p.exe /Timeout=30", "param:timeout:0:0", "1[30]"},
      {"p.exe -TIMEOUT:30", "param:timeout:0:0", "1[30]"},
      {"p.exe Timeout30", "param:timeout:0:0", "1[30]"},
      {"p.exe /Timeout==30", "param:timeout:0:0", "1[=30]"},
      {"p.exe /Timeout", "param:timeout:0:0", "1[]"},
      {"p.exe /Timeout=30", "param:Time:0:0", "1[out=30]"},
      {"p.exe \"   /Timeout=30  \"", "param: timeout :0:0", "1[30  ]"},
      {"p.exe /Mode=Ab /mode=cd", "param:MODE:0:0", "1[Ab]"},
      {"p.exe /x", "param:timeout:0:0", "0[]"},
      {"p.exe /Timeout=1 b /Timeout=3", "param:timeout:3:0;param:timeout:2:3;param:timeout:1:99",
       "1[3]1[3]1[1]"},
      {"p.exe /Timeout=1 b", "param:timeout:2:2;param:timeout:3:1", "0[]0[]"},
      {"/Timeout=5 x", "param:timeout:0:0", "0[]"},  // argument 0 is never searched
  };
  for (const auto& c : cases) EXPECT_EQ(Probe(c.queries, c.line), c.result) << c.line << " / " << c.queries;
}

TEST(SplitCommandLine, ProgramAndParameters) {
  struct Case { std::string line; bool ext; std::string program, params; } cases[] = {
      {"\"C:\\Program Files\\app.exe\" -x", false, "C:\\Program Files\\app.exe", "-x"},
      {"app -x y", true, "app.exe", "-x y"},
      {"app -x y", false, "app", "-x y"},
      {"  app  -x", false, "app", " -x"},
      {" \"C:\\a b\\x.exe\" -y", false, "", "C:\\a b\\x.exe\" -y"},
      {"\"C:\\a b\\x -y", false, "C:\\a b\\x -y", ""},
      {"abc\"def", false, "abc", "def"},
      {"C:\\dir.d\\tool", true, "C:\\dir.d\\tool.exe", ""},
      {"tool.com /q", true, "tool.com", "/q"},
      {"app ", false, "app", ""},
      {"", true, "", ""},
      {"    ", true, "", ""},
  };
  for (const auto& c : cases) {
    // Junk beforehand proves that both outputs are overwritten, even with empty text.
    std::string program = "junk", params = "junk";
    SplitCommandLine(c.line, program, params, c.ext);
    EXPECT_EQ(program, c.program) << c.line;
    EXPECT_EQ(params, c.params) << c.line;
  }
  EXPECT_EQ(ExtractCommandProgram("notepad file.txt"), "notepad.exe");
}

TEST(BuildCommandLine, QuotesOnlyWhenNeeded) {
  // A quote alone forces quoting and is doubled inside.
  struct Case { std::string program, params, line; } cases[] = {
      {"C:\\Program Files\\x.exe", "-a", "\"C:\\Program Files\\x.exe\" -a"},
      {"C:\\x.exe", "-a", "C:\\x.exe -a"},
      {"C:\\x.exe", "", "C:\\x.exe"},
      {"C:\\a\"b.exe", "", "\"C:\\a\"\"b.exe\""},
      {"", "-a", "-a"},
  };
  for (const auto& c : cases) EXPECT_EQ(BuildCommandLine(c.program, c.params), c.line) << c.program;
}

}  // namespace
