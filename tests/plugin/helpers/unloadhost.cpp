// A host that releases the module while its splash may still be on screen, then goes on with
// its own message loop, as a desktop application that unloads its plug-ins does.
//
//   unloadhost WAIT_MS    shows the splash, runs its loop WAIT_MS, calls DonePlugin, unloads
//                         the module and runs its loop for another 2.5 s
//
// It prints what it saw; a module whose code runs after the unload ends it with a page fault
// instead of its last line.
#include <cstdio>
#include <cstdlib>

#include "plugin/pluginhost.h"

namespace {

TForm* g_mainWindow = nullptr;
TControl* PK_REGISTER HostGetMainWindow() { return g_mainWindow; }
void PK_REGISTER HostSetModuleValue(HINSTANCE, const char*, VARIANT*) {}

void RunLoop(TApplication& app, DWORD ms) {
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < ms) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    app.ProcessMessages();
  }
}

}  // namespace

int main(int argc, char** argv) {
  const DWORD waitMs = argc > 1 ? static_cast<DWORD>(std::atoi(argv[1])) : 0;
  TApplication app;
  TScreen screen;
  TForm mainWindow(nullptr);
  g_mainWindow = &mainWindow;
  THostServices services{};
  services.GetMainWindow = HostGetMainWindow;
  services.SetModuleValue = HostSetModuleValue;
  {
    PluginModule module;
    if (!module.Complete()) {
      std::printf("module not loaded\n");
      return 2;
    }
    module.InitPlugin(&app, nullptr, nullptr, nullptr, &screen, nullptr, &services);
    module.ShowSplashForm();
    TForm* splash = screen.Forms(screen.FormCount() - 1);
    HWND splashWindow = splash ? splash->WindowHandle() : nullptr;
    std::printf("splash shown: %d\n", splashWindow && IsWindowVisible(splashWindow) ? 1 : 0);
    RunLoop(app, waitMs);
    module.DonePlugin();
    std::printf("after DonePlugin: forms %d, splash window %d\n", screen.FormCount(), IsWindow(splashWindow) ? 1 : 0);
    std::fflush(stdout);
  }  // FreeLibrary
  RunLoop(app, 2500);
  std::printf("loop ran on after the unload\n");
  return 0;
}
