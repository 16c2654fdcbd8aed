// Identification, binding to the host and the export table, seen from the host's side.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/owners.h"
#include "diagnostics/libversion.h"
#include "plugin/pluginhost.h"

namespace {

constexpr RtlConstStr kHostTitle{"Host title"};
constexpr RtlConstStr kHostMainCaption{"Host main window"};

// The length comes from RtlStrLength and not from a search for the NUL. For a null text it has to
// be 0, since the count is then applied to the empty literal.
std::string ViewOf(const char* text) { return std::string(text ? text : "", RtlStrLength(text)); }

// What the host's SetModuleValue saw.
struct ModuleValueCall {
  HINSTANCE module;
  std::string name;
  VARTYPE type;
  // -1 stands for a value that did not arrive as VT_UI1.
  int value;
  // The title and the application are captured during the call, so a test can tell afterwards
  // which steps of InitPlugin had already run by then.
  std::string titleAtCall;
  TApplication* applicationAtCall;
};
std::vector<ModuleValueCall> g_calls;
TControl* g_mainWindow = nullptr;
bool g_throwFromSetModuleValue = false;
// A text the host stores into the value it is given, replacing the module's integer.
const char* g_storeIntoValue = nullptr;

// The order matters: the call is recorded first, so one that throws is still counted, and the text
// is stored before the throw, so the value holds a reference when the exception leaves.
void PK_REGISTER HostSetModuleValue(HINSTANCE module, const char* name, VARIANT* value) {
  g_calls.push_back({module, ViewOf(name), V_VT(value), V_VT(value) == VT_UI1 ? V_UI1(value) : -1,
                     Application ? Application->Title().str() : "", Application});
  if (g_storeIntoValue) RtlVarFromStr(value, g_storeIntoValue);
  if (g_throwFromSetModuleValue) throw std::runtime_error("host refused the value");
}

TControl* PK_REGISTER HostGetMainWindow() { return g_mainWindow; }

class PluginHost : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(module.Complete()) << "VELDOMirandel.dll not loaded or an export is missing";
    g_calls.clear();
    g_throwFromSetModuleValue = false;
    g_storeIntoValue = nullptr;
    hostApp.SetTitle(kHostTitle.c_str());
    mainForm.SetCaption(kHostMainCaption.c_str());
    mainForm.SetBounds(10, 10, 300, 200);
    mainForm.Handle();
    g_mainWindow = &mainForm;
    // The pattern makes a stray write into the host's own bytes visible; a test later checks that
    // every one of them is still 0xA5.
    std::fill(std::begin(services.HostData0), std::end(services.HostData0), 0xA5);
    std::fill(std::begin(services.HostData1), std::end(services.HostData1), 0xA5);
    std::fill(std::begin(services.HostData2), std::end(services.HostData2), 0xA5);
    services.RegistryRoot = nullptr;
    services.GetMainWindow = HostGetMainWindow;
    services.SetModuleValue = HostSetModuleValue;
    // InitPlugin rebinds these two globals, so their values from before are kept, both for
    // comparing after DonePlugin and for putting them back.
    ownApp = Application;
    ownScreen = Screen;
  }
  // The globals may still point at hostApp and hostScreen, which are destroyed right after this,
  // so they are reset here and not left dangling. The text the module put in RegistryRoot is the
  // host's to release.
  void TearDown() override {
    Application = ownApp;
    Screen = ownScreen;
    RtlStrClear(&services.RegistryRoot);
  }
  int32_t Init() {
    // The ignored arguments get values that would fault if the module used them.
    void* junk = reinterpret_cast<void*>(0x13);
    return module.InitPlugin(&hostApp, junk, junk, junk, &hostScreen, junk, &services);
  }

  // Declared first and so destroyed last: the module stays loaded until the host's forms, screen
  // and application are gone.
  PluginModule module;
  TApplication hostApp;
  TScreen hostScreen;
  TForm mainForm{nullptr};
  THostServices services{};
  TApplication* ownApp = nullptr;
  TScreen* ownScreen = nullptr;
};

TEST_F(PluginHost, InfoFillsAllFields) {
  RtlString hostText("left by the host");
  TPluginInfo info{};
  // Plain assignment only borrows the pointer, and the added reference makes the record a second
  // owner. The count is then 2, and GetPluginInfo has to bring it back to 1 when it clears the
  // field.
  info.AuxText = const_cast<char*>(hostText.get());
  RtlStrAddRef(info.AuxText);  // the record's own reference
  ASSERT_EQ(RtlStrRefCount(hostText.get()), 2);

  EXPECT_EQ(module.GetPluginInfo(&info), 1);
  EXPECT_EQ(ViewOf(info.Name), "Mirandel");
  EXPECT_EQ(ViewOf(info.Caption), "TALVEN: VELDO Tools");
  EXPECT_EQ(info.VersionMajor, 2);
  EXPECT_EQ(info.VersionMinor, 1);
  EXPECT_EQ(info.VersionRelease, 0);
  EXPECT_EQ(info.VersionBuild, 2);
  EXPECT_EQ(info.ModuleHandle, module.Handle());
  EXPECT_EQ(info.AuxText, nullptr);
  EXPECT_EQ(RtlStrRefCount(hostText.get()), 1) << "the cleared text's reference was not released";
  EXPECT_NE(info.Notify, nullptr);

  // The texts are the host's to keep: counted strings that outlive the module.
  EXPECT_EQ(RtlStrRefCount(info.Name), 1);
  EXPECT_EQ(RtlStrRefCount(info.Caption), 1);
  RtlStrClear(&info.Name);
  RtlStrClear(&info.Caption);
}

TEST(PluginInfo, TextsOutliveTheModule) {
  TPluginInfo info{};
  {
    PluginModule module;
    ASSERT_TRUE(module.Complete());
    module.GetPluginInfo(&info);
  }
  // Proves that the module has really left the process; with another reference keeping it loaded,
  // the reads below would show nothing.
  ASSERT_EQ(GetModuleHandleA("VELDOMirandel.dll"), nullptr);
  EXPECT_EQ(ViewOf(info.Name), "Mirandel");
  EXPECT_EQ(ViewOf(info.Caption), "TALVEN: VELDO Tools");
  RtlStrClear(&info.Name);
  RtlStrClear(&info.Caption);
}

TEST_F(PluginHost, InitBindsToTheHostInOrder) {
  EXPECT_EQ(Init(), 1);
  EXPECT_EQ(Application, &hostApp);
  EXPECT_EQ(Screen, &hostScreen);
  EXPECT_EQ(ViewOf(services.RegistryRoot), "Software\\TALVEN group\\VELDO\\");

  ASSERT_EQ(g_calls.size(), 1u) << "SetModuleValue must be called exactly once";
  EXPECT_EQ(g_calls[0].module, module.Handle());
  EXPECT_EQ(g_calls[0].name, "RODIVIVEDO");
  EXPECT_EQ(g_calls[0].type, VT_UI1);
  EXPECT_EQ(g_calls[0].value, 1);
  EXPECT_EQ(g_calls[0].applicationAtCall, &hostApp) << "the host's application is bound before the call";
  EXPECT_EQ(g_calls[0].titleAtCall, "Host title") << "the title changed before SetModuleValue";

  EXPECT_EQ(hostApp.Title().str(), "TALVEN: VELDO Tools");
  EXPECT_EQ(mainForm.Text().str(), "TALVEN: VELDO Tools");
  char caption[64] = {};
  // Reads the caption from the window itself, so the change must have reached the system and not
  // just the form object.
  GetWindowTextA(mainForm.Handle(), caption, sizeof caption);
  EXPECT_STREQ(caption, "TALVEN: VELDO Tools");

  // The host's other bytes are untouched.
  for (uint8_t b : services.HostData0) EXPECT_EQ(b, 0xA5);
  for (uint8_t b : services.HostData1) EXPECT_EQ(b, 0xA5);
  for (uint8_t b : services.HostData2) EXPECT_EQ(b, 0xA5);
}

TEST_F(PluginHost, DoneRestoresTheObjectsSavedByInit) {
  ASSERT_EQ(Init(), 1);
  module.DonePlugin();
  EXPECT_EQ(Application, ownApp);
  EXPECT_EQ(Screen, ownScreen);
  // DonePlugin gives back the two globals but does not withdraw the text it left in the host's
  // record.
  EXPECT_EQ(ViewOf(services.RegistryRoot), "Software\\TALVEN group\\VELDO\\");
}

TEST_F(PluginHost, SecondInitMakesDoneRestoreTheHostObjects) {
  ASSERT_EQ(Init(), 1);
  TApplication secondApp;
  TScreen secondScreen;
  // Application is hostApp by now, so this second call saves hostApp as the object to return to.
  // The one DonePlugin below therefore ends at hostApp and not at ownApp.
  ASSERT_EQ(module.InitPlugin(&secondApp, nullptr, nullptr, nullptr, &secondScreen, nullptr, &services), 1);
  EXPECT_EQ(Application, &secondApp);
  module.DonePlugin();
  EXPECT_EQ(Application, &hostApp);
  EXPECT_EQ(Screen, &hostScreen);
}

TEST_F(PluginHost, HostExceptionPassesThroughInit) {
  g_throwFromSetModuleValue = true;
  // The exception has to cross from the host's callback through the module to this caller. The
  // titles are set only after that callback, so the host's title is still in place.
  EXPECT_THROW(Init(), std::runtime_error);
  EXPECT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(hostApp.Title().str(), "Host title") << "steps after the failing call ran";
}

// The temporary value is released as a value: a counted text the host stored into it loses the
// reference the value held, also when the host's call raised.
TEST_F(PluginHost, TemporaryValueReleasesWhatTheHostStoredInIt) {
  RtlString text("stored by the host");
  ASSERT_EQ(RtlStrRefCount(text.get()), 1);
  g_storeIntoValue = text.get();
  for (bool raise : {false, true}) {
    SCOPED_TRACE(raise);
    g_throwFromSetModuleValue = raise;
    if (raise)
      EXPECT_THROW(Init(), std::runtime_error);
    else
      EXPECT_EQ(Init(), 1);
    // While the value holds the text the count is 2, one for text and one for the value. Back at
    // 1, the value was released both on a normal return and during unwinding.
    EXPECT_EQ(RtlStrRefCount(text.get()), 1);
  }
  g_storeIntoValue = nullptr;
}

TEST_F(PluginHost, NotifyLeavesValueAndTextAsTheyWere) {
  TPluginInfo info{};
  module.GetPluginInfo(&info);
  RtlString text("note");
  RtlString payload("payload");
  RtlVariant value;
  RtlVarFromStr(value.get(), payload.get());
  info.Notify(value.get(), text.get());
  EXPECT_EQ(RtlStrRefCount(text.get()), 1);
  // One reference is held by payload and one by value. A count of 3 would mean that Notify kept
  // one, and 1 that it released the caller's.
  EXPECT_EQ(RtlStrRefCount(payload.get()), 2);
  EXPECT_EQ(value.type(), varString);
  EXPECT_EQ(V_BYREF(value.get()), payload.get());
  info.Notify(value.get(), nullptr);  // empty text
  EXPECT_EQ(RtlStrRefCount(payload.get()), 2);
  RtlStrClear(&info.Name);
  RtlStrClear(&info.Caption);
}

TEST_F(PluginHost, ShowFormsAndClosePluginFormsDoNothing) {
  ASSERT_EQ(Init(), 1);
  module.ShowForms();
  module.ClosePluginForms();
  EXPECT_EQ(hostScreen.FormCount(), 0);
  EXPECT_EQ(Application, &hostApp);
  EXPECT_EQ(hostApp.Title().str(), "TALVEN: VELDO Tools");
}

// The names of the registered atoms (window messages and clipboard formats share the table),
// by value.
std::vector<std::pair<UINT, std::string>> RegisteredAtoms() {
  std::vector<std::pair<UINT, std::string>> atoms;
  char name[256];
  // Registered messages and formats take identifiers from 0xC000 to 0xFFFF. Unused ones return 0
  // and are passed over, and the upward walk leaves the list sorted by value.
  for (UINT atom = 0xC000; atom <= 0xFFFF; ++atom) {
    const int n = GetClipboardFormatNameA(atom, name, sizeof name);
    if (n > 0) atoms.emplace_back(atom, std::string(name, static_cast<size_t>(n)));
  }
  return atoms;
}

// Runs in a prefix of its own (test_plugin_fresh_prefix): the atom table is new there, so the
// atoms the load adds show what it registered, and a new atom takes the lowest free value,
// so their values give the order.
TEST(FreshPrefix, LoadRegistersTheThreeMessagesInOrder) {
  const std::vector<std::string> messages = {"WMOWRMESSAGEACTIVATECHILDFORM", "WMOWRMESSAGECREATECHILDFORM",
                                             "WMOWRMESSAGEDESTROYCHILDFORM"};
  ASSERT_EQ(GetModuleHandleA("VELDOMirandel.dll"), nullptr);
  const auto before = RegisteredAtoms();
  for (const auto& [atom, name] : before)
    ASSERT_EQ(std::find(messages.begin(), messages.end(), name), messages.end()) << name << ": not a fresh prefix";
  const winutil::UniqueModule module(LoadLibraryA("VELDOMirandel.dll"));
  ASSERT_TRUE(module);
  std::vector<std::string> added;
  std::vector<UINT> values;
  for (const auto& entry : RegisteredAtoms())
    if (std::find(before.begin(), before.end(), entry) == before.end()) {
      added.push_back(entry.second);
      values.push_back(entry.first);
    }
  EXPECT_EQ(added, messages);
  // The module registered them as window messages: asking again gives the same identifiers.
  for (size_t i = 0; i < added.size() && i < values.size(); ++i)
    EXPECT_EQ(RegisterWindowMessageA(added[i].c_str()), values[i]) << added[i];
}

TEST(PluginExports, ExactlyTheSevenNames) {
  PluginModule module;
  ASSERT_NE(module.Handle(), nullptr);
  // A module handle is the address where the image is mapped, so the relative addresses in its
  // headers can be added to it as they are. The 32-bit header type fits only a 32-bit module.
  auto* base = reinterpret_cast<const uint8_t*>(module.Handle());
  auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
  const auto& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  ASSERT_NE(dir.VirtualAddress, 0u);
  auto* exp = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
  auto* names = reinterpret_cast<const DWORD*>(base + exp->AddressOfNames);
  std::vector<std::string> found;
  for (DWORD i = 0; i < exp->NumberOfNames; ++i) found.emplace_back(reinterpret_cast<const char*>(base + names[i]));
  std::sort(found.begin(), found.end());
  const std::vector<std::string> expected{"ClosePluginForms", "ConvertToSimpleUrl", "DonePlugin", "GetPluginInfo",
                                          "InitPlugin", "ShowForms", "ShowSplashForm"};
  EXPECT_EQ(found, expected);
  // This counts the entries of the address table, with or without a name. Seven here and seven
  // names above leave none without one.
  EXPECT_EQ(exp->NumberOfFunctions, 7u) << "no exports by ordinal only";
}

TEST(PluginResources, VersionIs2102) {
  char path[MAX_PATH] = {};
  {
    PluginModule module;
    ASSERT_NE(module.Handle(), nullptr);
    GetModuleFileNameA(module.Handle(), path, MAX_PATH);
  }
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeA(path, &ignored);
  ASSERT_GT(size, 0u);
  std::vector<char> data(size);
  ASSERT_TRUE(GetFileVersionInfoA(path, 0, size, data.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &len));
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00020001u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00000002u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00020001u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0x00000002u);
  for (const char* value : {"FileVersion", "ProductVersion"}) {
    char* text = nullptr;
    ASSERT_TRUE(VerQueryValueA(data.data(), (std::string("\\StringFileInfo\\040904E4\\") + value).c_str(),
                               reinterpret_cast<void**>(&text), &len))
        << value;
    EXPECT_STREQ(text, "2.1.0.2") << value;
  }
  // The library linked into this program reports the same version at run time.
  const winutil::LibraryVersion library = winutil::GetLibraryVersion();
  EXPECT_EQ(library.Major, 2);
  EXPECT_EQ(library.Minor, 1);
  EXPECT_EQ(library.Patch, 0);
  EXPECT_EQ(library.Tweak, 2);
  EXPECT_STREQ(library.Text, "2.1.0.2");
}

TEST(PluginResources, SplashPictureIs610x300Uncompressed24Bit) {
  PluginModule module;
  ASSERT_NE(module.Handle(), nullptr);
  HRSRC res = FindResourceA(module.Handle(), "SPLASH", MAKEINTRESOURCEA(2) /* RT_BITMAP */);
  ASSERT_NE(res, nullptr);
  // A bitmap resource starts directly with its info header, without the file header of a .bmp
  // file. The memory belongs to the module and needs no freeing, but it can be read only while the
  // module is loaded.
  auto* bih = static_cast<const BITMAPINFOHEADER*>(LockResource(LoadResource(module.Handle(), res)));
  ASSERT_NE(bih, nullptr);
  EXPECT_EQ(bih->biWidth, 610);
  // A positive height also means that the rows are stored from the bottom up.
  EXPECT_EQ(bih->biHeight, 300);
  EXPECT_EQ(bih->biBitCount, 24);
  EXPECT_EQ(bih->biCompression, static_cast<DWORD>(BI_RGB));
}

}  // namespace
