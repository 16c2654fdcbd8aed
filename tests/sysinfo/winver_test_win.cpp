#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "helpers/infolog.h"
#include "sysinfo/winver.h"
#include "testenv.h"

using namespace winutil;
using namespace winutil::test;

namespace {

BOOL WINAPI FailingQuery(LPOSVERSIONINFOA v) {
  v->dwMajorVersion = 9;  // whatever a failed call left behind must not show
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

BOOL WINAPI FullServicePackQuery(LPOSVERSIONINFOA v) {
  // 148 is five 4-byte fields plus 128 characters of text, so a caller that leaves the size unset
  // gets a failure.
  if (v->dwOSVersionInfoSize != 148) return FALSE;
  v->dwMajorVersion = 4;
  v->dwMinorVersion = 10;
  v->dwBuildNumber = 2222;
  v->dwPlatformId = VER_PLATFORM_WIN32_WINDOWS;
  std::memset(v->szCSDVersion, 'S', sizeof v->szCSDVersion);  // no terminating zero
  return TRUE;
}

TEST(WindowsVersion, RealQueryIsLoggedUnderTheCallersTag) {
  InfoLogCapture log(LogCapturePath("WV"));
  const OSVERSIONINFOA v = QueryWindowsVersion("ReadPhysicalMemory-mid");
  EXPECT_EQ(v.dwOSVersionInfoSize, 148u);
  EXPECT_EQ(v.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT)) << "Wine reports an NT version here";
  EXPECT_FALSE(IsWin9xFamily(v));
  const auto entries = log.Entries();
  ASSERT_EQ(entries.size(), 1u);
  const std::vector<std::string> expected = {
      "INFO",
      "ReadPhysicalMemory-mid",
      "MajorVersion=" + std::to_string(v.dwMajorVersion),
      "MinorVersion=" + std::to_string(v.dwMinorVersion),
      "BuildNumber=" + std::to_string(v.dwBuildNumber),
      "PlatformId=2",
      "CSDVersion=" + std::string(v.szCSDVersion),
      "Windows64=0",
      "Wow64Process=0",
  };
  EXPECT_EQ(entries[0], expected);
}

TEST(WindowsVersion, FailedQueryGivesPlatformMinusOneAndCountsAsNT) {
  InfoLogCapture log(LogCapturePath("WV"));
  const OSVERSIONINFOA v = QueryWindowsVersion("BIOSInfo-mid", FailingQuery);
  EXPECT_EQ(static_cast<int32_t>(v.dwPlatformId), -1);
  EXPECT_EQ(v.dwMajorVersion, 0u);
  EXPECT_FALSE(IsWin9xFamily(v));
  const auto entries = log.Entries();
  ASSERT_EQ(entries.size(), 1u);
  const std::vector<std::string> expected = {"INFO",          "BIOSInfo-mid",    "MajorVersion=0", "MinorVersion=0",
                                             "BuildNumber=0", "PlatformId=-1", "CSDVersion=",
                                             "Windows64=0",   "Wow64Process=0"};
  EXPECT_EQ(entries[0], expected);
}

TEST(WindowsVersion, UnterminatedServicePackTextIsLoggedAs128Characters) {
  InfoLogCapture log(LogCapturePath("WV"));
  const OSVERSIONINFOA v = QueryWindowsVersion("BIOSInfo-mid", FullServicePackQuery);
  EXPECT_TRUE(IsWin9xFamily(v));
  // A reader that trusted a terminator would run past the array; the length must come from the
  // array's size.
  EXPECT_EQ(ValueOf(log.Entries(), "CSDVersion="), std::string(128, 'S'));
  EXPECT_EQ(ValueOf(log.Entries(), "BuildNumber="), "2222");
}

TEST(WindowsVersion, NothingIsLoggedWhileInfoIsOff) {
  InfoLogCapture log(LogCapturePath("WV"));
  // The list no longer names INFO, so the query's entry is dropped.
  GetDebugInfo()->EnabledClasses = "WAPI";
  QueryWindowsVersion("BIOSInfo-mid");
  EXPECT_TRUE(log.Entries().empty());
}

}  // namespace
