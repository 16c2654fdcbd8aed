// The logged Windows calls: each wrapper's entry before the call and its "-res" entry after it,
// with the values the real call took and gave.
#include "diagnostics/winapilog.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/common/logcapture.h"
#include "text/inttext.h"

using namespace winutil;
using namespace winutil::test;

namespace {

using Entry = std::vector<std::string>;

// Narrows to a signed 32-bit number, so a handle with all bits set reads as -1.
std::string Dec(intptr_t v) { return std::to_string(static_cast<int32_t>(v)); }
std::string Hex8(const void* p) { return IntToHex8(static_cast<int32_t>(reinterpret_cast<uintptr_t>(p))); }

// Its address is what matters, since the log entry for SetTimer shows it in hex.
void CALLBACK NoTimerProc(HWND, UINT, UINT_PTR, DWORD) {}

// Each case makes its call and builds the expected entries in the same function, because module
// handles, timer ids and message times are known only at run time.
TEST(LoggedCalls, EachWrapperWritesTheCallAndItsResult) {
  struct Case {
    const char* name;
    // Makes the call and returns the two entries it must have written.
    std::function<std::vector<Entry>()> call;
  };
  const Case cases[] = {
      {"GetProcAddress",
       [] {
         HMODULE kernel = GetModuleHandleA("kernel32.dll");
         FARPROC p = wapi::GetProcAddress(kernel, "GetTickCount");
         EXPECT_EQ(p, ::GetProcAddress(kernel, "GetTickCount"));
         // The module is logged as a decimal number but the returned address as eight hex digits,
         // so a null result reads 00000000 and not 0.
         return std::vector<Entry>{{"WAPI", "GetProcAddress", Dec(reinterpret_cast<intptr_t>(kernel)), "GetTickCount"},
                                   {"WAPI", "GetProcAddress-res", Hex8(reinterpret_cast<void*>(p))}};
       }},
      {"GetProcAddress of a missing name",
       [] {
         HMODULE kernel = GetModuleHandleA("kernel32.dll");
         EXPECT_EQ(wapi::GetProcAddress(kernel, "NoSuchExport"), nullptr);
         return std::vector<Entry>{{"WAPI", "GetProcAddress", Dec(reinterpret_cast<intptr_t>(kernel)), "NoSuchExport"},
                                   {"WAPI", "GetProcAddress-res", "00000000"}};
       }},
      {"FreeLibrary",
       [] {
         // Loading first gives the wrapper a reference to release. Afterwards the handle serves
         // only as a number in the expected entry.
         HMODULE m = LoadLibraryA("version.dll");
         EXPECT_NE(m, nullptr);
         EXPECT_TRUE(wapi::FreeLibrary(m));
         return std::vector<Entry>{{"WAPI", "FreeLibrary", Dec(reinterpret_cast<intptr_t>(m))},
                                   {"WAPI", "FreeLibrary-res", "1"}};
       }},
      {"FreeLibrary of no library",
       [] {
         EXPECT_FALSE(wapi::FreeLibrary(nullptr));
         return std::vector<Entry>{{"WAPI", "FreeLibrary", "0"}, {"WAPI", "FreeLibrary-res", "0"}};
       }},
      {"PeekMessage",
       [] {
         // A message posted to the thread has no window, hence the 0 after the result flag. Using
         // the same number as both ends of the filter keeps other messages out of the call.
         const UINT msg = WM_APP + 5;
         EXPECT_TRUE(PostThreadMessageA(GetCurrentThreadId(), msg, 7, 9));
         MSG m{};
         EXPECT_TRUE(wapi::PeekMessage(&m, nullptr, msg, msg, PM_REMOVE));
         return std::vector<Entry>{
             {"WAPI", "PeekMessage", "0", Dec(msg), Dec(msg), "1"},
             {"WAPI", "PeekMessage-res", "1", "0", Dec(msg), "7", "9", Dec(static_cast<intptr_t>(m.time)), Dec(m.pt.x),
              Dec(m.pt.y)}};
       }},
      {"PeekMessage with nothing waiting",
       [] {
         // Zeroed first, then read back after the call, so the expected entry follows whatever the
         // structure holds when no message matched.
         MSG m{};
         EXPECT_FALSE(wapi::PeekMessage(&m, nullptr, WM_APP + 6, WM_APP + 6, PM_NOREMOVE));
         return std::vector<Entry>{{"WAPI", "PeekMessage", "0", Dec(WM_APP + 6), Dec(WM_APP + 6), "0"},
                                   {"WAPI", "PeekMessage-res", "0", Dec(reinterpret_cast<intptr_t>(m.hwnd)),
                                    Dec(m.message), Dec(static_cast<intptr_t>(m.wParam)),
                                    Dec(static_cast<intptr_t>(m.lParam)), Dec(static_cast<intptr_t>(m.time)),
                                    Dec(m.pt.x), Dec(m.pt.y)}};
       }},
      {"SetTimer and KillTimer",
       [] {
         // Without a window the system picks the timer id itself, so the returned id, not the 0
         // passed in, must go to KillTimer.
         const UINT_PTR id = wapi::SetTimer(nullptr, 0, 5000, &NoTimerProc);
         EXPECT_NE(id, 0u);
         EXPECT_TRUE(wapi::KillTimer(nullptr, id));
         EXPECT_FALSE(wapi::KillTimer(nullptr, id)) << "killed once only";
         return std::vector<Entry>{{"WAPI", "SetTimer", "0", "0", "5000", Hex8(reinterpret_cast<void*>(&NoTimerProc))},
                                   {"WAPI", "SetTimer-res", Dec(static_cast<intptr_t>(id))},
                                   {"WAPI", "KillTimer", "0", Dec(static_cast<intptr_t>(id))},
                                   {"WAPI", "KillTimer-res", "1"},
                                   {"WAPI", "KillTimer", "0", Dec(static_cast<intptr_t>(id))},
                                   {"WAPI", "KillTimer-res", "0"}};
       }},
      {"GetExitCodeProcess",
       [] {
         // GetCurrentProcess returns the pseudo handle -1, which the entry shows as it is. The
         // process is still running, so the code is STILL_ACTIVE, 259.
         DWORD code = 0;
         EXPECT_TRUE(wapi::GetExitCodeProcess(GetCurrentProcess(), &code));
         EXPECT_EQ(code, STILL_ACTIVE);
         return std::vector<Entry>{{"WAPI", "GetExitCodeProcess", "-1"},
                                   {"WAPI", "GetExitCodeProcess-res", "1", Dec(STILL_ACTIVE)}};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Must exist before the call so that both entries are captured. Being local to the loop body,
    // it is destroyed before the next case opens the same path.
    LogCapture log(LogCapturePath("pk_wapi"), "WAPI");
    const std::vector<Entry> expected = c.call();
    EXPECT_EQ(log.Entries(), expected);
  }
}

// The last error the call left is what the caller sees, whatever the logging did.
TEST(LoggedCalls, FailedCallKeepsItsLastError) {
  LogCapture log(LogCapturePath("pk_wapi"), "WAPI");
  // Starting from 0 shows that the value read later was set by the call and is not left over from
  // earlier work.
  SetLastError(0);
  EXPECT_FALSE(wapi::FreeLibrary(nullptr));
  // Read at once, before another call on this thread can replace it.
  const DWORD afterFree = GetLastError();
  SetLastError(0);
  // The direct call supplies the error to compare with, so the test needs no fixed code for a null
  // module.
  EXPECT_FALSE(::FreeLibrary(nullptr));
  EXPECT_EQ(afterFree, GetLastError());
  SetLastError(0);
  EXPECT_EQ(wapi::GetProcAddress(GetModuleHandleA("kernel32.dll"), "NoSuchExport"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
}

}  // namespace
