// The working containers: the string list's order and duplicates, INI files on disk.
#include "winadmin/tracedlists.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include <windows.h>

#include "files/fileops.h"
#include "files/paths.h"

namespace {

TEST(StringListDbg, KeepsOrderAndDuplicates) {
  TStringListDbg list;
  EXPECT_EQ(list.Add("b"), 0);
  EXPECT_EQ(list.Add("a"), 1);
  EXPECT_EQ(list.Add("b"), 2);
  EXPECT_EQ(list.Add(std::string("nul\0inside", 10)), 3);
  ASSERT_EQ(list.Count(), 4);
  EXPECT_EQ(list[0], "b");
  EXPECT_EQ(list[1], "a");
  EXPECT_EQ(list[2], "b");
  EXPECT_EQ(list[3], std::string("nul\0inside", 10)) << "items are byte strings";
  list.Put(1, "c");
  EXPECT_EQ(list.Get(1), "c");
  EXPECT_THROW(list.Get(4), std::out_of_range);
  EXPECT_THROW(list.Put(-1, "x"), std::out_of_range);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

class IniFile : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = GetSysTempDirPath() + "pk_inifile_" + std::to_string(GetCurrentProcessId()) + ".ini";
    DeleteFileA(path_.c_str());
  }
  void TearDown() override { DeleteFileA(path_.c_str()); }
  std::string path_;
};

TEST_F(IniFile, WritesAreInTheFileWhenTheAccessorIsFreed) {
  {
    TIniFileDbg ini(path_);
    ini.WriteString("Version", "FileVersion", "1.2.3.4");
    ini.WriteString("Version", "Other", "x");
    ini.WriteString("Second", "Key", "value with blanks");
    ini.WriteString("Version", "Other", "y");  // replaces, no second entry
  }
  std::string text;
  text = LoadText(path_, true);
  EXPECT_NE(text.find("[Version]\r\nFileVersion=1.2.3.4\r\nOther=y\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[Second]\r\nKey=value with blanks\r\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("Other=x"), std::string::npos) << text;
}

TEST_F(IniFile, ReadsEntriesAndDefaults) {
  SaveText(path_, "[Files]\r\nsetup.inf=1.0\r\nEmpty=\r\n[Other]\r\nsetup.inf=2.0\r\n");
  TIniFileDbg ini(path_);
  const struct {
    const char *section, *key, *expected;
  } cases[] = {
      {"Files", "setup.inf", "1.0"}, {"files", "SETUP.INF", "1.0"}, {"Other", "setup.inf", "2.0"},
      {"Files", "Empty", ""},        {"Files", "missing", "dflt"},  {"Missing", "setup.inf", "dflt"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ini.ReadString(c.section, c.key, "dflt"), c.expected) << c.section << "/" << c.key;
}

TEST_F(IniFile, LongValuesRoundTrip) {
  const std::string value(5000, 'v');
  {
    TIniFileDbg ini(path_);
    ini.WriteString("S", "K", value);
  }
  TIniFileDbg ini(path_);
  EXPECT_EQ(ini.ReadString("S", "K", ""), value);
}

}  // namespace
