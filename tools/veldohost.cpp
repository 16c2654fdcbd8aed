// A small host of the VELDO Tools plug-in, doing what the desktop application does with it:
// load the module by file name, bind its entry points by name, identify it, bind it to the
// host's application, convert addresses, show the splash and run the loop until it is gone,
// then release the module.
//
//   veldohost [URL...] [/Option=value...]
//
// Converts the URLs given, or a few samples. Arguments that start with "/" are the library's
// run-time options (such as /DebuggingClasses=*), read by the module from this process's
// command line; they are not addresses.
#include <cstdio>
#include <string>
#include <vector>

#include "plugin/pluginhost.h"

namespace {

constexpr RtlConstStr kHostTitle{"VELDO Tools"};
constexpr RtlConstStr kMainCaption{"VELDO Tools - host"};

TForm* MainWindow = nullptr;

std::string Text(const char* s) { return std::string(s ? s : "", RtlStrLength(s)); }

std::string ValueText(const VARIANT* v) {
  try {
    RtlString text;
    RtlVarToStr(v, text.field());
    return text.str();
  } catch (const EVariantError& e) {
    return std::string("(") + e.what() + ")";
  }
}

TControl* PK_REGISTER HostGetMainWindow() { return MainWindow; }

void PK_REGISTER HostSetModuleValue(HINSTANCE module, const char* name, VARIANT* value) {
  std::printf("SetModuleValue: module %p, name \"%s\", value type %u = %s\n", static_cast<void*>(module),
              Text(name).c_str(), static_cast<unsigned>(V_VT(value)), ValueText(value).c_str());
}

// The directory of this program, where the module is installed beside it.
std::string ProgramDirectory() {
  char path[MAX_PATH] = {};
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string p(path, n);
  size_t cut = p.find_last_of("\\/");
  return cut == std::string::npos ? std::string() : p.substr(0, cut + 1);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string modulePath = ProgramDirectory() + "VELDOMirandel.dll";
  PluginModule module(modulePath);
  if (!module.library) {
    std::fprintf(stderr, "veldohost: cannot load %s (error %lu)\n", modulePath.c_str(), module.loadError);
    return 1;
  }
  for (const std::string& name : module.missing)
    std::fprintf(stderr, "veldohost: the module has no entry point %s\n", name.c_str());
  if (!module.Complete()) return 1;

  int status = 0;
  {
    // The host's own application, screen and main window.
    TApplication app;
    app.SetTitle(kHostTitle.c_str());
    TScreen screen;
    TApplication* const ownApplication = Application;
    TScreen* const ownScreen = Screen;
    Application = &app;
    Screen = &screen;
    TForm mainForm(nullptr);
    mainForm.BorderStyle = bsSingle;
    mainForm.SetCaption(kMainCaption.c_str());
    mainForm.SetBounds(40, 40, 480, 200);
    mainForm.Show();
    MainWindow = &mainForm;
    Application = ownApplication;
    Screen = ownScreen;

    TPluginInfo info{};
    module.GetPluginInfo(&info);
    std::printf("Plug-in: %s\nCaption: %s\nVersion: %d.%d.%d.%d\n", Text(info.Name).c_str(),
                Text(info.Caption).c_str(), info.VersionMajor, info.VersionMinor, info.VersionRelease,
                info.VersionBuild);

    THostServices services{};
    services.GetMainWindow = HostGetMainWindow;
    services.SetModuleValue = HostSetModuleValue;
    module.InitPlugin(&app, nullptr, nullptr, nullptr, &screen, nullptr, &services);
    std::printf("Registry root: %s\nApplication title: %s\nMain window: %s\n", Text(services.RegistryRoot).c_str(),
                app.Title().c_str(), mainForm.Text().c_str());

    std::vector<std::string> urls;
    for (int i = 1; i < argc; ++i) {
      if (argv[i][0] != '/') urls.emplace_back(argv[i]);
    }
    if (urls.empty()) {
      urls = {"http://www.Example.com/index.html", "HTTP://WWW.VELDO.ru/tools?x=1", "www.site.org",
              "https://secure.example.com/login", "http://shop.example.com:8080/cart"};
    }
    for (const std::string& url : urls) {
      RtlString text(url);
      RtlVariant arg, result;
      RtlVarFromStr(arg.get(), text.get());
      try {
        module.ConvertToSimpleUrl(arg.get(), result.get());
        std::printf("%s -> %s\n", url.c_str(), ValueText(result.get()).c_str());
      } catch (const EVariantError& e) {
        std::printf("%s -> error: %s\n", url.c_str(), e.what());
        status = 1;
      }
    }

    module.ShowForms();
    module.ClosePluginForms();
    const DWORD shown = GetTickCount();
    module.ShowSplashForm();
    std::printf("Splash shown; %d form(s) besides the main window\n", screen.FormCount() - 1);
    std::fflush(stdout);
    // The host's loop, until the splash has closed itself (or something is plainly wrong).
    while (screen.FormCount() > 1 && GetTickCount() - shown < 10000) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
      app.ProcessMessages();
    }
    if (screen.FormCount() > 1) {
      std::printf("The splash did not close\n");
      status = 1;
    } else {
      std::printf("Splash gone after %lu ms\n", GetTickCount() - shown);
    }

    module.DonePlugin();
    RtlStrClear(&info.Name);
    RtlStrClear(&info.Caption);
    RtlStrClear(&info.AuxText);
    RtlStrClear(&services.RegistryRoot);
  }
  module.library.reset();
  std::printf("Module unloaded\n");
  return status;
}
