#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/owners.h"
#include "diagnostics/debugmsg.h"
#include "tracereader/tracereport.h"
#include "helpers/infolog.h"
#include "sysinfo/biosinfo.h"
#include "sysinfo/biosscan.h"
#include "testenv.h"
#include "tests/common/debugpeer.h"

using namespace winutil;
using namespace winutil::test;

namespace {

using Entries = std::vector<std::vector<std::string>>;

const char* const kSystemKey = "HARDWARE\\DESCRIPTION\\System";
const char* const kBiosinfoKey = "SYSTEM\\CurrentControlSet\\Control\\Biosinfo";

// Deletes a key with everything below it.
void DeleteTree(HKEY root, const std::string& path) {
  {
    UniqueHKey key;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ | KEY_WRITE, key.put()) != ERROR_SUCCESS) return;
    char name[256];
    for (;;) {
      DWORD n = sizeof name;
      if (RegEnumKeyExA(key.get(), 0, name, &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      DeleteTree(root, path + "\\" + name);
    }
  }
  RegDeleteKeyA(root, path.c_str());
}

// Values the test writes into HKLM; each comes back as it was (or goes away) at the end.
class RegistryValues {
 public:
  ~RegistryValues() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      UniqueHKey key;
      if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, it->key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, key.put(),
                          nullptr) != ERROR_SUCCESS)
        continue;
      if (it->existed)
        RegSetValueExA(key.get(), it->name.c_str(), 0, it->type, reinterpret_cast<const BYTE*>(it->data.data()),
                       static_cast<DWORD>(it->data.size()));
      else
        RegDeleteValueA(key.get(), it->name.c_str());
    }
    for (const std::string& k : createdTrees_) DeleteTree(HKEY_LOCAL_MACHINE, k);
  }
  // A missing value (std::nullopt) is removed.
  void Set(const std::string& keyPath, const std::string& name, std::optional<std::string> value,
           DWORD type = REG_SZ) {
    UniqueHKey key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                              key.put(), nullptr),
              ERROR_SUCCESS)
        << keyPath;
    Saved s{keyPath, name, false, REG_NONE, {}};
    DWORD size = 0;
    if (RegQueryValueExA(key.get(), name.c_str(), nullptr, &s.type, nullptr, &size) == ERROR_SUCCESS) {
      s.existed = true;
      s.data.resize(size);
      RegQueryValueExA(key.get(), name.c_str(), nullptr, &s.type, reinterpret_cast<BYTE*>(s.data.data()), &size);
    }
    saved_.push_back(s);
    if (value) {
      std::string data = *value;
      if (type == REG_SZ) data.push_back('\0');
      RegSetValueExA(key.get(), name.c_str(), 0, type, reinterpret_cast<const BYTE*>(data.data()),
                     static_cast<DWORD>(data.size()));
    } else {
      RegDeleteValueA(key.get(), name.c_str());
    }
  }
  // A key below Enum\Root (created, removed with the whole tree at the end), with or without
  // a BIOSDate value.
  void SetEnumRootDate(const std::string& device, std::optional<std::string> date) {
    UniqueHKey key;
    const std::string path = "Enum\\Root\\" + device + "\\0000";
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, key.put(), nullptr),
              ERROR_SUCCESS);
    if (date) RegSetValueExA(key.get(), "BIOSDate", 0, REG_SZ, reinterpret_cast<const BYTE*>(date->c_str()),
                             static_cast<DWORD>(date->size() + 1));
    if (createdTrees_.empty()) createdTrees_.push_back("Enum");
  }
  void SetNT(std::optional<std::string> date, std::optional<std::string> fallbackDate,
             std::optional<std::string> versions) {
    Set(kSystemKey, "SystemBiosDate", date);
    Set(kBiosinfoKey, "SystemBiosDate", fallbackDate);
    Set(kSystemKey, "SystemBiosVersion", versions, REG_MULTI_SZ);
  }

 private:
  struct Saved {
    std::string key, name;
    // When false, type and data mean nothing and restoring deletes the value.
    bool existed;
    DWORD type;
    std::string data;
  };
  std::vector<Saved> saved_;
  std::vector<std::string> createdTrees_;
};

// Builds REG_MULTI_SZ data: a zero after each part and one more to end the list. {"ABC", "DEFGHI"}
// becomes ABC, zero, DEFGHI, zero, zero, which is 12 bytes.
std::string Multi(std::initializer_list<std::string_view> parts) {
  std::string r;
  for (std::string_view p : parts) {
    r.append(p);
    r.push_back('\0');
  }
  r.push_back('\0');
  return r;
}

// Field 2 is the first one after the level and the tag, as in INFO, BIOSInfo, 0C. A shorter entry
// yields an empty string, so it still shows up in a comparison.
std::vector<std::string> ThirdFields(const Entries& entries, std::string_view tag) {
  std::vector<std::string> r;
  for (const auto& e : EntriesTagged(entries, tag)) r.push_back(e.size() > 2 ? e[2] : "");
  return r;
}

// ---- registry sources ----------------------------------------------------------------------------

TEST(BIOSRegistryNT, DateFromTheHardwareKeyOrItsFallback) {
  // A date needs more than three characters after trimming. "1/1" therefore sends the reader to
  // the fallback key, and "ab" there is logged but not returned.
  const struct Case {
    const char* name;
    std::optional<std::string> date, fallback;
    const char* expected;
    const char* loggedFallback;  // value logged for the fallback key, or nullptr when not read
  } cases[] = {
      {"hardware key, trimmed", " \t03/14/05  ", "09/09/09", "03/14/05", nullptr},
      {"three characters count as missing", "1/1", " 04/04/04 ", "04/04/04", "04/04/04"},
      {"missing hardware value", std::nullopt, "04/05/06", "04/05/06", "04/05/06"},
      {"both too short", "", "ab", "", "ab"},
      {"neither there", std::nullopt, std::nullopt, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RegistryValues reg;
    reg.SetNT(c.date, c.fallback, std::nullopt);
    InfoLogCapture log(LogCapturePath("BI"));
    // Starting from "stale" proves that the reader clears its output when it finds no date.
    std::string date = "stale";
    ReadBIOSDateNT(date);
    EXPECT_EQ(date, c.expected);
    const Entries entries = log.Entries();
    // The hardware value is logged in each case, even when it is absent. The fallback entry may
    // appear only if the hardware date was unusable.
    EXPECT_NE(ValueOf(entries, "\\HARDWARE\\DESCRIPTION\\System\\SystemBiosDate="), "<missing>");
    EXPECT_EQ(ValueOf(entries, "\\SYSTEM\\CurrentControlSet\\Control\\Biosinfo\\SystemBiosDate="),
              c.loggedFallback ? c.loggedFallback : "<missing>");
  }
}

// Only the first string counts: with "ABC" in front, too short to accept, the result is empty
// although "DEFGHI" follows. Trimming touches the ends alone, so the two blanks inside "BOCHS  -
// 1" stay.
TEST(BIOSRegistryNT, VersionIsTheFirstStringOfTheList) {
  const struct Case {
    const char* name;
    std::string data;
    DWORD type;
    const char* expected;
  } cases[] = {
      {"list of strings", Multi({"  BOCHS  - 1 ", "Second line"}), REG_MULTI_SZ, "BOCHS  - 1"},
      {"short first string", Multi({"ABC", "DEFGHI"}), REG_MULTI_SZ, ""},
      {"plain string", "Award 6.00PG", REG_SZ, "Award 6.00PG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RegistryValues reg;
    reg.Set(kSystemKey, "SystemBiosVersion", c.data, c.type);
    InfoLogCapture log(LogCapturePath("BI"));
    std::string version = "stale";
    ReadBIOSVersionNT(version);
    EXPECT_EQ(version, c.expected);
    EXPECT_NE(ValueOf(log.Entries(), "\\HARDWARE\\DESCRIPTION\\System\\SystemBiosVersion="), "<missing>");
  }
}

// The system board key is asked first, then the other devices until one has a usable date. In the
// second case "1/2" is logged but too short, AAA and BBB leave no entry, CCC gives the date, and
// DDD is not reached.
TEST(BIOSRegistry9x, DateFromTheEnumTree) {
  const struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::optional<std::string>>> devices;  // in creation order
    const char* expected;
    std::vector<std::string> logged;
  } cases[] = {
      {"system board key", {{"*PNP0C01", "05/06/07 "}, {"OTHER", "01/01/01"}}, "05/06/07",
       {"\\Enum\\Root\\*PNP0C01\\0000\\BIOSDate=05/06/07"}},
      {"short system board date, next device",
       {{"*PNP0C01", "1/2"}, {"AAA", std::nullopt}, {"BBB", "  "}, {"CCC", "08/09/10"}, {"DDD", "11/11/11"}},
       "08/09/10",
       {"\\Enum\\Root\\*PNP0C01\\0000\\BIOSDate=1/2", "\\Enum\\Root\\CCC\\0000\\BIOSDate=08/09/10"}},
      {"no system board key", {{"AAA", "xy"}, {"BBB", "12/13/14"}}, "12/13/14",
       {"\\Enum\\Root\\AAA\\0000\\BIOSDate=xy", "\\Enum\\Root\\BBB\\0000\\BIOSDate=12/13/14"}},
      {"nothing", {{"AAA", std::nullopt}}, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RegistryValues reg;
    for (const auto& [device, date] : c.devices) reg.SetEnumRootDate(device, date);
    InfoLogCapture log(LogCapturePath("BI"));
    std::string date = "stale";
    ReadBIOSDate9x(date);
    EXPECT_EQ(date, c.expected);
    std::vector<std::string> logged;
    // Gathers what follows the level and tag of each entry, so a value read beyond the expected
    // ones fails the comparison too.
    for (const auto& e : log.Entries())
      for (size_t i = 2; i < e.size(); ++i) logged.push_back(e[i]);
    EXPECT_EQ(logged, c.logged);
  }
}

// ---- GetBIOSInfo on the NT family -------------------------------------------------------------------

class GetBIOSInfoNT : public ::testing::Test {
 protected:
  // googletest builds a new fixture object for each test, so the values are planted afresh and
  // reg_ restores them afterwards. The fallback date is removed to leave a single registry date.
  void SetUp() override { reg_.SetNT(" 06/07/08 ", std::nullopt, Multi({"REGBIOS 1.0", "more"})); }
  RegistryValues reg_;
};

// Modes that leave the memory-dump program out: the section read fails under Wine, so only the
// registry can fill anything.
TEST_F(GetBIOSInfoNT, ModesWithoutTheDumpProgram) {
  // The cases show what the bits close: 8 the dump program, 4 the section read, 32 the registry
  // date and 64 the registry version. Mode 12 is 8 + 4, so memory is left out altogether, while
  // mode 8 still tries the section.
  const struct Case {
    uint8_t mode;
    const char* date;
    const char* version;
    bool memoryTried;
  } cases[] = {
      {12, "06/07/08", "REGBIOS 1.0", false},
      {12 | 32, "", "REGBIOS 1.0", false},
      {12 | 64, "06/07/08", "", false},
      {12 | 32 | 64, "", "", false},
      {8, "06/07/08", "REGBIOS 1.0", true},       // memory unreadable: the registry fills in
      {8 | 2 | 16, "06/07/08", "REGBIOS 1.0", true},  // the 9x bits mean nothing here
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    InfoLogCapture log(LogCapturePath("BI"));
    TBIOSInfo info{"stale", "stale", "stale", "stale"};
    GetBIOSInfo(c.mode, info);
    EXPECT_EQ(info.Date, c.date);
    EXPECT_EQ(info.Version, c.version);
    EXPECT_EQ(info.Copyright, "");
    EXPECT_EQ(info.SerialNumber, "");
    const Entries entries = log.Entries();
    ASSERT_FALSE(entries.empty());
    // Two hexadecimal digits and the terminating zero; mode 108, for example, prints as 6C.
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", c.mode);
    EXPECT_EQ(entries.front(), (std::vector<std::string>{"INFO", "BIOSInfo", hex}));
    // 2 is VER_PLATFORM_WIN32_NT, so the NT branch was taken.
    EXPECT_EQ(ValueOf(entries, "PlatformId="), "2");
    EXPECT_EQ(EntriesTagged(entries, "ReadPhysicalMemory").size(), c.memoryTried ? 1u : 0u);
    EXPECT_EQ(ValueOf(entries, "BIOSInfoMemoryDOSExeError=") != "<missing>", c.memoryTried);
    EXPECT_EQ(entries.back(), (std::vector<std::string>{"INFO", "BIOSInfo-res", "Version=" + info.Version,
                                                        "Copyright=", "Date=" + info.Date, "SerialNumber="}));
  }
}

// An "abort operation" answer to an entry inside a source's guard ends the collection: the
// guards catch the sources' failures, not the abort, which reaches the caller.
TEST_F(GetBIOSInfoNT, AbortAskedForInADebugMessagePassesTheSourceGuards) {
  // Each mode closes the sources that come before the one to be aborted, so that the chosen text
  // is met in that source.
  const struct Case {
    const char* abortAt;
    uint8_t mode;
  } cases[] = {
      {"BufCount=", biNoDOSExe},  // the memory source
      {"SystemBiosDate=", biNoNTSectionRead | biNoDOSExe},
      {"SystemBiosVersion=", biNoNTSectionRead | biNoDOSExe | biNoNTRegistryDate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.abortAt);
    InfoLogCapture log(LogCapturePath("BI"));
    TBIOSInfo info;
    {
      // The inner block ends the peer before the log is examined.
      AbortingPeer peer(c.abortAt);
      EXPECT_THROW(GetBIOSInfo(c.mode, info), ABORTED_BY_USER);
      EXPECT_EQ(peer.Aborts(), 1);
    }
    EXPECT_TRUE(EntriesTagged(log.Entries(), "BIOSInfo-res").empty()) << "the collection went on";
  }
}

// With every source open the dump program reads DOSBox's BIOS area; what memory gives is kept
// and the registry only fills what memory left empty.
TEST_F(GetBIOSInfoNT, MemoryResultsWinOverTheRegistry) {
  // Reading memory directly first gives the expected values. The registry date must differ from
  // this one, or the comparison could not tell the two sources apart.
  TBIOSInfo memory;
  ReadBIOSFromMemory(true, false, memory);
  ASSERT_FALSE(memory.Date.empty()) << "the dump program gave no BIOS date";
  ASSERT_NE(memory.Date, "06/07/08");

  InfoLogCapture log(LogCapturePath("BI"));
  TBIOSInfo info;
  GetBIOSInfo(0, info);
  EXPECT_EQ(info.Date, memory.Date);
  // Memory may yield a date without a version; in that case the registry version fills the gap.
  EXPECT_EQ(info.Version, memory.Version.empty() ? "REGBIOS 1.0" : memory.Version);
  EXPECT_EQ(info.Copyright, memory.Copyright);
  EXPECT_EQ(info.SerialNumber, memory.SerialNumber);
  const Entries entries = log.Entries();
  EXPECT_EQ(ValueOf(entries, "\\HARDWARE\\DESCRIPTION\\System\\SystemBiosDate="), "<missing>")
      << "the registry date was read although memory gave one";
  EXPECT_NE(ValueOf(entries, "BIOSInfoMemoryDOSExeReturn"), "<missing>");
}

TEST_F(GetBIOSInfoNT, DebugRunTriesEachSourceThenAll) {
  // The reference comes from an ordinary run with mode 0, because the debug run must hand back the
  // result of its last pass, which uses that mode.
  TBIOSInfo normal;
  GetBIOSInfo(0, normal);

  InfoLogCapture log(LogCapturePath("BI"));
  TBIOSInfo info{"stale", "stale", "stale", "stale"};
  GetBIOSInfo(1, info);
  const Entries entries = log.Entries();
  // Each pass logs its label and then its mode in hexadecimal. 0C is 8 + 4, registry only; 64 is
  // 64 + 32 + 4, dump program only; 68 is 64 + 32 + 8, section read only.
  EXPECT_EQ(ThirdFields(entries, "BIOSInfo"),
            (std::vector<std::string>{"Debug-RegistryNT", "0C", "Debug-DOSExe", "64", "Debug-MemSectionNT", "68",
                                      "Debug-Normal", "00"}));
  EXPECT_EQ(EntriesTagged(entries, "BIOSInfo-res").size(), 4u);
  EXPECT_EQ(info.Date, normal.Date);
  EXPECT_EQ(info.Version, normal.Version);
  EXPECT_EQ(info.Copyright, normal.Copyright);
  EXPECT_EQ(info.SerialNumber, normal.SerialNumber);
}

// ---- GetBIOSInfo on the 9x family, in the child to which Wine reports Windows 98 ----------------

class GetBIOSInfo9x : public ::testing::Test {
 protected:
  // Scans the test image here to get the expected fields. Its date, 07/15/98, differs from the
  // 11/22/33 put in the registry, and the assertions make sure that the image really gives a date
  // and a version.
  void SetUp() override {
    reg_.SetEnumRootDate("*PNP0C01", "11/22/33");
    const std::string image = MakeTestBIOSImage();
    ScanBIOSVersionAndCopyright(image, image_.Version, image_.Copyright);
    image_.Date = ScanBIOSDate(image);
    image_.SerialNumber = ScanBIOSSerialNumber(image);
    ASSERT_EQ(image_.Date, "07/15/98");
    ASSERT_FALSE(image_.Version.empty());
  }
  ChildValues Run(int mode, Entries* entries = nullptr) {
    const std::string logPath = LogCapturePath("B9");
    // The child gets the mode and the log path on its command line. The log is read before the
    // file is deleted, and it is deleted whether or not the caller wants the entries.
    ChildValues child = Run9xChild("bios " + std::to_string(mode) + " " + logPath);
    if (entries) *entries = InfoLogCapture::ReadEntries(logPath);
    DeleteFileA(logPath.c_str());
    return child;
  }
  RegistryValues reg_;
  TBIOSInfo image_;
};

// On this family bit 2 closes the direct read, 8 the dump program and 16 the registry. Mode 24 is
// 16 + 8 and mode 10 is 8 + 2. The registry supplies just a date here, so the other fields stay
// empty in mode 10.
TEST_F(GetBIOSInfo9x, SourcesByMode) {
  const struct Case {
    int mode;
    bool memory;        // fields from the image placed in memory
    const char* date;
  } cases[] = {
      {24, true, "07/15/98"},   // direct read only
      {10, false, "11/22/33"},  // registry only
      {0, true, "07/15/98"},    // all: the memory date is kept
      {2 | 8 | 16, false, ""},  // nothing open
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const ChildValues child = Run(c.mode);
    // 1 is VER_PLATFORM_WIN32_WINDOWS. With another value the 9x branch was not tested, so the
    // test stops and shows the child's output.
    ASSERT_EQ(child["PlatformId"], "1") << child.output;
    EXPECT_EQ(child["BIOSDate"], c.date);
    EXPECT_EQ(child["BIOSVersion"], c.memory ? image_.Version : "");
    EXPECT_EQ(child["BIOSCopyright"], c.memory ? image_.Copyright : "");
    EXPECT_EQ(child["BIOSSerialNumber"], c.memory ? image_.SerialNumber : "");
  }
}

// In hexadecimal, 0A is 8 + 2, registry only; 12 is 16 + 2, dump program only; 18 is 16 + 8,
// direct read only.
TEST_F(GetBIOSInfo9x, DebugRunWritesTheFourVariantsInOrder) {
  Entries entries;
  const ChildValues child = Run(1, &entries);
  ASSERT_EQ(child["PlatformId"], "1") << child.output;
  EXPECT_EQ(ThirdFields(entries, "BIOSInfo"),
            (std::vector<std::string>{"Debug-Registry9x", "0A", "Debug-DOSExe", "12", "Debug-Memory9x", "18",
                                      "Debug-Normal9x", "00"}));
  // The registry-only run found the registry date; the caller keeps only the last run's result.
  const auto results = EntriesTagged(entries, "BIOSInfo-res");
  ASSERT_EQ(results.size(), 4u);
  EXPECT_EQ(results[0][4], "Date=11/22/33");
  EXPECT_EQ(child["BIOSDate"], "07/15/98");
  EXPECT_EQ(child["BIOSVersion"], image_.Version);
  EXPECT_EQ(child["BIOSSerialNumber"], image_.SerialNumber);
}

// With the child's trace marker present, the registry date read frees every traced object it
// makes: each INIT has its FREE and the unload summary shows no leak.
TEST_F(GetBIOSInfo9x, RegistryDateLeavesNoTracedObjectAlive) {
  const struct Case {
    const char* name;
    const char* boardDate;
    const char* expected;
  } cases[] = {
      {"system board key", "11/22/33", "11/22/33"},
      {"other devices walked", "1/2", "04/05/06"},
  };
  const TraceFilesOf trace("sysinfo9x_child");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reg_.SetEnumRootDate("*PNP0C01", c.boardDate);
    reg_.SetEnumRootDate("OTHER", "04/05/06");
    trace.Remove();
    ASSERT_TRUE(trace.Mark());
    const ChildValues child = Run(biNo9xDirectRead | biNoDOSExe);
    const std::string text = ReadWholeFile(trace.log);
    trace.Remove();
    ASSERT_EQ(child["PlatformId"], "1") << child.output;
    EXPECT_EQ(child["BIOSDate"], c.expected);

    const TraceFileInfo info = AnalyzeTrace(text);
    ASSERT_EQ(info.runs.size(), 1u) << text;
    const TraceRunInfo& run = info.runs[0];
    ASSERT_TRUE(run.hasSummary) << text;
    EXPECT_EQ(run.summary.text.find("MEMLEAK"), std::string::npos) << text;
    EXPECT_EQ(TraceLiveCount(run), 0u) << text;
    EXPECT_TRUE(run.warnings.empty()) << text;
    const auto readers = std::count_if(run.objects.begin(), run.objects.end(),
                                       [](const TraceObjectInfo& o) { return o.init.text == "TRegistryStd"; });
    EXPECT_GE(readers, 1) << "the registry reader was traced\n" << text;
  }
}

}  // namespace
