// The splash form on the virtual display: the real window, its pixels and its lifetime.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/owners.h"
#include "tests/common/childrun.h"
#include "plugin/pluginhost.h"

using namespace winutil;
using namespace winutil::test;

namespace {

// The virtual display runs no window manager. Wine hands an activated window to the manager
// and, when the window goes, waits up to two seconds for the manager to withdraw it; that wait
// would be added to every splash's life. This program's windows, and those of the hosts it
// starts, are therefore unmanaged; the setting is read when the first window of a process is
// made, so this program's is written before main.
bool UnmanagedWindows(const std::string& exe) {
  UniqueHKey key;
  const std::string path = "Software\\Wine\\AppDefaults\\" + exe + "\\X11 Driver";
  if (RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.put(), nullptr) !=
      ERROR_SUCCESS)
    return false;
  RegSetValueExA(key.get(), "Managed", 0, REG_SZ, reinterpret_cast<const BYTE*>("N"), 2);
  return true;
}
const bool g_unmanagedWindows = UnmanagedWindows("test_plugin.exe");

// While alive, a program of this prefix that crashes ends at once with its fault: Wine's debugger
// writes the backtrace and shows no dialog that would wait for a click.
class NoCrashDialog {
 public:
  NoCrashDialog() {
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Wine\\WineDbg", 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                        key_.put(), nullptr) != ERROR_SUCCESS)
      return;
    const DWORD off = 0;
    RegSetValueExA(key_.get(), "ShowCrashDialog", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&off), sizeof off);
  }
  ~NoCrashDialog() {
    if (key_) RegDeleteValueA(key_.get(), "ShowCrashDialog");
  }
  NoCrashDialog(const NoCrashDialog&) = delete;
  NoCrashDialog& operator=(const NoCrashDialog&) = delete;

 private:
  UniqueHKey key_;
};

void PK_REGISTER IgnoreModuleValue(HINSTANCE, const char*, VARIANT*) {}
TForm* g_hostMain = nullptr;
TControl* PK_REGISTER HostMain() { return g_hostMain; }

DWORD Now() { return GetTickCount(); }

class Splash : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(g_unmanagedWindows);
    ASSERT_TRUE(module.Complete());
    g_hostMain = &hostMain;
    services.GetMainWindow = HostMain;
    services.SetModuleValue = IgnoreModuleValue;
    ASSERT_EQ(module.InitPlugin(&hostApp, nullptr, nullptr, nullptr, &hostScreen, nullptr, &services), 1);
  }
  void TearDown() override {
    // No splash may outlive the test (its timer would call into a module being unloaded).
    PumpUntil([&] { return hostScreen.FormCount() == 0; }, 5000);
    module.DonePlugin();
    RtlStrClear(&services.RegistryRoot);
  }
  // Runs the host's loop until done() or the time is up; true when done() came true.
  template <class F>
  bool PumpUntil(F done, DWORD ms) {
    const DWORD start = Now();
    while (!done()) {
      if (Now() - start > ms) return false;
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
      hostApp.ProcessMessages();
    }
    return true;
  }
  HWND LastSplashWindow() {
    TForm* f = hostScreen.Forms(hostScreen.FormCount() - 1);
    return f ? f->WindowHandle() : nullptr;
  }

  PluginModule module;
  TApplication hostApp;
  TScreen hostScreen;
  TForm hostMain{nullptr};
  THostServices services{};
};

TEST_F(Splash, WindowIsBorderlessTopmostAndCentred) {
  module.ShowSplashForm();
  ASSERT_EQ(hostScreen.FormCount(), 1);
  HWND h = LastSplashWindow();
  ASSERT_TRUE(IsWindow(h));
  EXPECT_TRUE(IsWindowVisible(h));
  const LONG style = GetWindowLongA(h, GWL_STYLE);
  EXPECT_TRUE(style & WS_POPUP);
  EXPECT_EQ(style & (WS_CAPTION | WS_BORDER | WS_DLGFRAME | WS_THICKFRAME | WS_SYSMENU), 0);
  EXPECT_TRUE(GetWindowLongA(h, GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_EQ(GetWindow(h, GW_OWNER), hostApp.Handle()) << "the form belongs to the host's application";

  RECT r{};
  GetWindowRect(h, &r);
  EXPECT_EQ(r.right - r.left, 610);
  EXPECT_EQ(r.bottom - r.top, 300);
  EXPECT_EQ(r.left, (GetSystemMetrics(SM_CXSCREEN) - 610) / 2);
  EXPECT_EQ(r.top, (GetSystemMetrics(SM_CYSCREEN) - 300) / 2);
  RECT client{};
  GetClientRect(h, &client);
  EXPECT_EQ(client.right, 610);
  EXPECT_EQ(client.bottom, 300);
  char caption[32] = {};
  GetWindowTextA(h, caption, sizeof caption);
  EXPECT_STREQ(caption, "fSplash");
}

TEST_F(Splash, PictureIsPaintedWhenShowReturns) {
  // The picture as the module stores it.
  auto bmp = static_cast<HBITMAP>(LoadImageA(module.Handle(), "SPLASH", IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  ASSERT_NE(bmp, nullptr);
  HDC mem = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(mem, bmp);

  module.ShowSplashForm();
  HWND h = LastSplashWindow();
  ASSERT_TRUE(IsWindow(h));
  // The window's own surface: what it shows, whatever else another program maps over it.
  HDC windowDc = GetDC(h);
  int checked = 0, differentFromBackground = 0;
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  for (int y = 5; y < 300; y += 37) {
    for (int x = 3; x < 610; x += 29) {
      const COLORREF want = GetPixel(mem, x, y);
      EXPECT_EQ(GetPixel(windowDc, x, y), want) << "window pixel " << x << "," << y;
      ++checked;
      if (want != face) ++differentFromBackground;
    }
  }
  EXPECT_GT(differentFromBackground, checked / 2) << "the picture must not be the form's plain colour";
  ReleaseDC(h, windowDc);
  SelectObject(mem, old);
  DeleteDC(mem);
  DeleteObject(bmp);
}

TEST_F(Splash, CloseBeforeTheTimerIsRefusedThenItFreesItself) {
  const DWORD created = Now();
  module.ShowSplashForm();
  HWND h = LastSplashWindow();
  ASSERT_TRUE(IsWindow(h));
  SendMessageA(h, WM_CLOSE, 0, 0);
  PostMessageA(h, WM_SYSCOMMAND, SC_CLOSE, 0);
  PumpUntil([] { return false; }, 200);
  ASSERT_LT(Now() - created, 900u) << "the machine is too slow for this check";
  EXPECT_TRUE(IsWindow(h));
  EXPECT_TRUE(IsWindowVisible(h));
  EXPECT_EQ(hostScreen.FormCount(), 1);

  ASSERT_TRUE(PumpUntil([&] { return !IsWindow(h); }, 4000)) << "the splash did not go";
  const DWORD lived = Now() - created;
  EXPECT_GE(lived, 950u);
  EXPECT_LE(lived, 2500u);
  EXPECT_EQ(hostScreen.FormCount(), 0) << "the form object was not freed";
}

TEST_F(Splash, EachCallMakesItsOwnForm) {
  const DWORD first = Now();
  module.ShowSplashForm();
  HWND a = LastSplashWindow();
  PumpUntil([] { return false; }, 400);
  const DWORD second = Now();
  module.ShowSplashForm();
  HWND b = LastSplashWindow();
  ASSERT_EQ(hostScreen.FormCount(), 2);
  ASSERT_NE(a, b);
  EXPECT_TRUE(IsWindowVisible(a));
  EXPECT_TRUE(IsWindowVisible(b));

  ASSERT_TRUE(PumpUntil([&] { return !IsWindow(a); }, 4000));
  const DWORD aGone = Now();
  EXPECT_TRUE(IsWindow(b)) << "the second form went with the first";
  EXPECT_EQ(hostScreen.FormCount(), 1);
  ASSERT_TRUE(PumpUntil([&] { return !IsWindow(b); }, 4000));
  const DWORD bGone = Now();
  EXPECT_GE(aGone - first, 950u);
  EXPECT_GE(bGone - second, 950u);
  EXPECT_LE(bGone - second, 2500u);
  EXPECT_EQ(hostScreen.FormCount(), 0);
}

// A host that releases the module with the splash still up, then goes on with its loop: the
// splash goes with DonePlugin, so nothing of the module runs after the unload. The second host
// waits until the splash has closed itself.
TEST(SplashUnload, HostLoopRunsOnAfterTheModuleIsGone) {
  ASSERT_TRUE(UnmanagedWindows("unloadhost.exe"));
  StartDesktopDetached();
  NoCrashDialog noDialog;
  for (const char* waitMs : {"0", "2000"}) {
    SCOPED_TRACE(waitMs);
    const ChildResult r = RunChild(TestBinDir() + "unloadhost.exe", std::string("unloadhost.exe ") + waitMs);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.output,
              "splash shown: 1\r\n"
              "after DonePlugin: forms 0, splash window 0\r\n"
              "loop ran on after the unload\r\n");
    EXPECT_EQ(r.exitCode, 0u);
  }
}

}  // namespace
