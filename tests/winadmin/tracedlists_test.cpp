// The working containers: the string list's order and duplicates, INI files on disk.
#include "winadmin/tracedlists.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <windows.h>

#include "tests/common/childrun.h"
#include "tests/common/expectraises.h"
#include "diagnostics/exceptions.h"
#include "diagnostics/language.h"
#include "files/fileops.h"
#include "files/paths.h"
#include "base/exception.h"
#include "text/strings.h"

using namespace winutil;
using namespace winutil::test;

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
  for (const int32_t index : {4, -1}) {
    const auto e = ExpectRaises<EListError>([&] { list.Put(index, "x"); }, "put at " + std::to_string(index));
    EXPECT_EQ(e.Message(), "List index out of bounds (" + std::to_string(index) + ")");
    EXPECT_THROW(list.Get(index), EListError);
  }
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

class IniFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // A full path is needed, because the Windows profile functions look for a bare file name in
    // the Windows directory.
    path_ = GetSysTempDirPath() + "pk_inifile_" + std::to_string(GetCurrentProcessId()) + ".ini";
    DeleteFileA(path_.c_str());
  }
  void TearDown() override { DeleteFileA(path_.c_str()); }
  std::string path_;
};

TEST_F(IniFile, WritesAreInTheFileWhenTheAccessorIsFreed) {
  {
    // The inner block frees the accessor before the file is read, which is the moment by which the
    // writes must have arrived.
    TIniFileDbg ini(path_);
    ini.WriteString("Version", "FileVersion", "1.2.3.4");
    ini.WriteString("Version", "Other", "x");
    ini.WriteString("Second", "Key", "value with blanks");
    // Written after another section has been added, so the entry has to be found again in its own
    // section.
    ini.WriteString("Version", "Other", "y");  // replaces, no second entry
  }
  std::string text;
  text = LoadText(path_, true);
  EXPECT_NE(text.find("[Version]\r\nFileVersion=1.2.3.4\r\nOther=y\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[Second]\r\nKey=value with blanks\r\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("Other=x"), std::string::npos) << text;
}

// Section and key names match without regard to case. "Empty" exists with no text and gives "",
// not the default; only a missing key or section gives that.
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
  // Long enough that a read through a small fixed buffer would cut it short.
  const std::string value(5000, 'v');
  {
    TIniFileDbg ini(path_);
    ini.WriteString("S", "K", value);
  }
  // A second accessor does the reading, so the value has to come from what the first one stored.
  TIniFileDbg ini(path_);
  EXPECT_EQ(ini.ReadString("S", "K", ""), value);
}

// The profile functions keep lengths in 16 bits: under Wine a value of 32767 to 65535
// characters makes the write fault, 65536 writes an empty value and 1000000 one of 16960
// characters, and a section or key of 32767 is not written. What would not read back whole is
// refused before anything is written, with the library's error naming the key and the limit;
// the longest that do read back are written.
TEST_F(IniFile, WhatCannotBeReadBackIsRefusedBeforeTheWrite) {
  const std::string kept(kMaxIniText, 'k');
  struct Case {
    const char* name;
    std::string section, key, value;
    bool written;
  } cases[] = {
      {"the longest value", "S", "K", std::string(kMaxIniText, 'v'), true},
      {"the longest key and value", "S", kept, std::string(kMaxIniText, 'v'), true},
      {"the longest section", kept, "K", "v", true},
      {"a value of 32767", "S", "K", std::string(kMaxIniText + 1, 'v'), false},
      {"a value of 65536", "S", "K", std::string(65536, 'v'), false},
      {"a value of 1000000", "S", "K", std::string(1000000, 'v'), false},
      {"a key of 32767", "S", std::string(kMaxIniText + 1, 'k'), "v", false},
      {"a section of 32767", std::string(kMaxIniText + 1, 's'), "K", "v", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeleteFileA(path_.c_str());
    bool refused = false;
    {
      TIniFileDbg ini(path_);
      try {
        ini.WriteString(c.section, c.key, c.value);
      } catch (const EWinAPIError& e) {
        refused = true;
        EXPECT_EQ(e.ErrorCode, static_cast<uint32_t>(ERROR_INVALID_PARAMETER));
        EXPECT_EQ(e.APIName, "WritePrivateProfileStringA");
        EXPECT_EQ(e.CallerMessage, FormatMessageArgs(SErrIniEntryTooLong(), {TextAtMost(c.key, 80), "32766"}));
      }
    }
    EXPECT_EQ(refused, !c.written);
    if (c.written) {
      EXPECT_EQ(TIniFileDbg(path_).ReadString(c.section, c.key, "dflt"), c.value);
    } else {
      EXPECT_FALSE(IsFile(path_)) << "nothing is written";
    }
  }
  // The runtime's own accessor refuses with its own exception, naming the key and the limit.
  TIniFile plain(path_);
  const auto e =
      ExpectRaises<Exception>([&] { plain.WriteString("S", "Key", std::string(kMaxIniText + 1, 'v')); }, "WriteString");
  EXPECT_EQ(e.Message(), "Unable to write key 'Key' to " + path_ +
                             ": a section, key or value of more than 32766 characters cannot be written");
}

// A refused write is the library's Windows error: the bilingual "Error" (Russian here, the
// test prefix's language), the system's text, the code and the call, not the runtime's English
// "Unable to write to".
TEST_F(IniFile, ARefusedWriteRaisesTheWindowsErrorWithItsCode) {
  // The directory is never made, so Windows can't create the file in it and the write fails.
  const std::string missing = GetSysTempDirPath() + "pk_no_such_dir_" + std::to_string(GetCurrentProcessId());
  TIniFileDbg ini(missing + "\\x.ini");
  try {
    ini.WriteString("S", "K", "v");
    FAIL() << "the write succeeded";
  } catch (const EWinAPIError& e) {
    EXPECT_NE(e.ErrorCode, 0u);
    EXPECT_EQ(e.APIName, "WritePrivateProfileStringA");
    const std::string text = e.what();
    // Searching backwards from position 0 can only match at the start, so this tests for a prefix.
    EXPECT_EQ(text.rfind(SErrError() + ": ", 0), 0u) << text;
    // The code stands in hexadecimal with an "h" after it, followed by the call's name. Only that
    // ending is compared, as the system's text depends on the language.
    EXPECT_NE(text.find("h, WritePrivateProfileStringA)"), std::string::npos) << text;
  }
  EXPECT_FALSE(PathExists(missing));
}

}  // namespace

namespace {

// The trace file of the probe program, which makes and frees a string list, an INI file and a
// registry reader with the trace marker present.
TEST(TracedObjects, ReportTheirTagsNamesAndSizes) {
  const TraceFilesOf trace("pk_traceprobe");
  // Records from an earlier run would otherwise be searched too. The marker must be in place
  // before the child starts.
  trace.Remove();
  ASSERT_TRUE(trace.Mark());
  ChildResult r = RunChild(TestBinDir() + "pk_traceprobe.exe", "pk_traceprobe.exe");
  // Removed before the first check on the child, so that a failed assertion can't leave tracing
  // switched on for later runs.
  DeleteFileA(trace.marker.c_str());
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.exitCode, 0u);
  ASSERT_TRUE(IsFile(trace.log));
  const std::string text = LoadText(trace.log, true);
  DeleteFileA(trace.log.c_str());

  const struct {
    const char *tag, *name;
  } objects[] = {{"KDIFSTRL", "TStringListDbg"}, {"KDIFINIF", "TIniFileDbg"}, {"KGLBOBJC", "TRegistryStd"}};
  // One position runs through the trace and one through the probe's output. Neither goes back, so
  // the objects must be reported in the order in which the probe made them.
  size_t at = 0, line = 0;
  for (const auto& o : objects) {
    const size_t end = r.output.find('\n', line);
    ASSERT_NE(end, std::string::npos) << r.output;
    // A line of output is 8 hexadecimal digits, a blank and the size, which therefore starts at
    // offset 9.
    const std::string address = r.output.substr(line, 8);
    char size[16];
    // The trace pads sizes to 10 digits, so 12 is looked for as "0000000012".
    std::snprintf(size, sizeof size, "%010lu", std::strtoul(r.output.c_str() + line + 9, nullptr, 10));
    line = end + 1;
    for (const char* kind : {"OBJCINIT", "OBJCFREE"}) {
      const std::string record = std::string("\tSYS\t") + kind + "\t" + o.tag + "\t" + size + "\t" + address +
                                 "h\t" + o.name + "\r\n";
      const size_t found = text.find(record, at);
      EXPECT_NE(found, std::string::npos) << record << " in\n" << text;
      // The next search starts here, so a free record counts only if it comes after its object's
      // creation.
      if (found != std::string::npos) at = found;
    }
  }
  EXPECT_EQ(text.find("MEMLEAK"), std::string::npos) << text;
}

}  // namespace
