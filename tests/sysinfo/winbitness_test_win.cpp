#include <gtest/gtest.h>

#include "sysinfo/winver.h"

using namespace winutil;

namespace {

BOOL WINAPI SaysWow64(HANDLE, PBOOL wow64) {
  *wow64 = TRUE;
  return TRUE;
}

BOOL WINAPI Fails(HANDLE, PBOOL wow64) {
  *wow64 = TRUE;  // whatever a failed call left behind must not count
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}

TEST(WindowsBitness, AsIsWow64ProcessTellsIt) {
  const struct {
    const char* name;
    IsWow64ProcessFn entry;
    bool windows64;
  } cases[] = {
      {"this 32-bit prefix", IsWow64ProcessEntry(), false},
      {"a system without IsWow64Process (before XP SP2)", nullptr, false},
      {"a failing call", Fails, false},
      {"a 32-bit process on 64-bit Windows", SaysWow64, true},
  };
  for (const auto& c : cases) {
    const WindowsBitness b = QueryWindowsBitness(c.entry);
    EXPECT_EQ(b.Windows64, c.windows64) << c.name;
    EXPECT_EQ(b.Wow64Process, c.windows64) << c.name << ": a 32-bit program is under WOW64 exactly there";
  }
  EXPECT_NE(IsWow64ProcessEntry(), nullptr) << "Wine has it";
}

}  // namespace
