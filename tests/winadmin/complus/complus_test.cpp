// COM+ application control against the project's own administration catalog, registered in the
// prefix under the catalog's ProgID for each test and removed afterwards.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/owners.h"
#include "threadstore/threadstore.h"
#include "runtime/automation.h"
#include "winadmin/complus.h"
#include "tests/common/desktopfirst.h"  // OLE needs the window desktop
#include "tests/common/expectraises.h"
#include "tests/common/testfiles.h"

using namespace winutil;
using namespace winutil::test;

// GCC does not pair a class's operator new with its destroying delete and warns wrongly.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

constexpr const char* kClsid = "{6A1C9B52-3E7D-4F0A-9C21-5B8E2D4F7A13}";
constexpr HRESULT kCatalogFailureCode = static_cast<HRESULT>(0x80110401);

bool SetKeyValue(HKEY root, const std::string& path, const char* name, const std::string& value) {
  UniqueHKey key;
  if (RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, key.put(), nullptr) != ERROR_SUCCESS)
    return false;
  return RegSetValueExA(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>(value.size() + 1)) == ERROR_SUCCESS;
}

void Register(HKEY root) {
  SetKeyValue(root, std::string("Software\\Classes\\") + kCatalogProgId + "\\CLSID", nullptr, kClsid);
  std::string server = std::string("Software\\Classes\\CLSID\\") + kClsid + "\\InprocServer32";
  SetKeyValue(root, server, nullptr, TestBinDir() + "testcatalog.dll");
  SetKeyValue(root, server, "ThreadingModel", "Both");
}

void Unregister(HKEY root) {
  std::string progId = std::string("Software\\Classes\\") + kCatalogProgId;
  std::string clsid = std::string("Software\\Classes\\CLSID\\") + kClsid;
  for (const std::string& key : {progId + "\\CLSID", progId, clsid + "\\InprocServer32", clsid}) {
    RegDeleteKeyA(root, key.c_str());
  }
}

bool ProgIdResolves() {
  CLSID clsid;
  return SUCCEEDED(CLSIDFromProgID(L"COMAdmin.COMAdminCatalog", &clsid));
}

// The catalog is registered for the user when Wine's class lookup sees the user's classes,
// else for the machine.
HKEY RegistrationRoot() {
  static HKEY root = [] {
    Register(HKEY_CURRENT_USER);
    bool user = ProgIdResolves();
    Unregister(HKEY_CURRENT_USER);
    return user ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
  }();
  return root;
}

// Asked for an in-process or a local server, COM falls back to its surrogate (dllhost.exe) when
// the class's library cannot be loaded in-process. The surrogate then waits for a library it
// cannot load either, and may outlive the test: ends the surrogates this process started and
// returns how many.
int EndOwnSurrogates() {
  const UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return 0;
  int ended = 0;
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32First(snapshot.get(), &entry); more; more = Process32Next(snapshot.get(), &entry)) {
    if (entry.th32ParentProcessID != GetCurrentProcessId() || lstrcmpiA(entry.szExeFile, "dllhost.exe") != 0)
      continue;
    if (const UniqueHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, entry.th32ProcessID));
        process) {
      if (TerminateProcess(process.get(), 1)) ++ended;
      WaitForSingleObject(process.get(), 5000);
    }
  }
  return ended;
}

class CatalogFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(EnsureOleInitialized()));
    log_ = TestBinDir() + "catalog_" + std::to_string(GetCurrentProcessId()) + ".txt";
    DeleteFileA(log_.c_str());
    SetEnvironmentVariableA("PK_CATALOG_LOG", log_.c_str());
    SetEnvironmentVariableA("PK_CATALOG_APPS", nullptr);
    SetEnvironmentVariableA("PK_CATALOG_FAIL", nullptr);
    if (registered_) Register(RegistrationRoot());
    services_.reset(new TComponentServices);
  }
  void TearDown() override {
    services_.reset();
    if (registered_) Unregister(RegistrationRoot());
    SetEnvironmentVariableA("PK_CATALOG_LOG", nullptr);
    SetEnvironmentVariableA("PK_CATALOG_APPS", nullptr);
    SetEnvironmentVariableA("PK_CATALOG_FAIL", nullptr);
    DeleteFileA(log_.c_str());
  }
  std::vector<std::string> Calls() { return SplitCrLfLines(ReadWholeFile(log_)); }
  void ClearCalls() { DeleteFileA(log_.c_str()); }
  int CountOf(const std::string& line) {
    int n = 0;
    for (const auto& l : Calls()) n += l == line;
    return n;
  }

  bool registered_ = true;
  std::string log_;
  std::unique_ptr<TComponentServices> services_;
};

class WithoutCatalog : public CatalogFixture {
 protected:
  WithoutCatalog() { registered_ = false; }
};

class Catalog : public CatalogFixture {};

TEST_F(WithoutCatalog, NotSupportedWhenTheProgIdIsMissing) {
  ASSERT_FALSE(ProgIdResolves()) << "the prefix has a catalog of its own";
  EXPECT_FALSE(services_->MTSSupported());
  EXPECT_TRUE(services_->Catalog.IsEmpty());
  // The other operations let the automation error through.
  EXPECT_THROW(services_->MTSIsApplicationExists("Alpha"), EOleSysError);
}

TEST_F(WithoutCatalog, NotSupportedWhenTheServerCannotBeLoaded) {
  HKEY root = RegistrationRoot();
  Register(root);
  SetKeyValue(root, std::string("Software\\Classes\\CLSID\\") + kClsid + "\\InprocServer32", nullptr,
              TestBinDir() + "pk_no_such_server.dll");
  EXPECT_FALSE(services_->MTSSupported());
  Unregister(root);
  EndOwnSurrogates();
}

TEST_F(Catalog, SupportedCreatesWithoutConnecting) {
  EXPECT_TRUE(services_->MTSSupported());
  EXPECT_FALSE(services_->Catalog.IsEmpty());
  EXPECT_TRUE(services_->MTSSupported());
  EXPECT_EQ(Calls(), (std::vector<std::string>{"Create"}));
}

TEST_F(Catalog, ApplicationNamesCompareTrimmedAndIgnoringCase) {
  SetEnvironmentVariableA("PK_CATALOG_APPS", "Alpha|  Beta Gamma |Delta");
  struct Case {
    const char* name;
    bool exists;
  } cases[] = {
      {"Alpha", true},       {"alpha", true},  {"  ALPHA\t", true}, {"beta gamma", true},
      {"Delta", true},       {"Epsilon", false}, {"Del", false},    {"BetaGamma", false},
  };
  for (const auto& c : cases) EXPECT_EQ(services_->MTSIsApplicationExists(c.name), c.exists) << c.name;
}

TEST_F(Catalog, SearchStopsAtTheFirstMatch) {
  SetEnvironmentVariableA("PK_CATALOG_APPS", "Alpha|Beta|Gamma");
  EXPECT_TRUE(services_->MTSIsApplicationExists("beta"));
  EXPECT_EQ(Calls(), (std::vector<std::string>{"Create", "GetCollection [Applications]", "Populate", "Count",
                                               "Item 0", "Name", "Item 1", "Name"}));
}

TEST_F(Catalog, EmptyCollectionReadsNoItem) {
  EXPECT_FALSE(services_->MTSIsApplicationExists(""));
  EXPECT_FALSE(services_->MTSIsApplicationExists("Alpha"));
  for (const auto& line : Calls()) EXPECT_NE(line.rfind("Item", 0), 0u) << line;
  EXPECT_EQ(CountOf("Count"), 2);
}

TEST_F(Catalog, ConnectsOnlyWhenTheMachineChanges) {
  SetEnvironmentVariableA("PK_CATALOG_APPS", "Alpha");
  // The local computer: never connected.
  services_->MTSRunApplication("Alpha");
  services_->MTSIsApplicationExists("Alpha");
  EXPECT_EQ(CountOf("Connect []"), 0);

  services_->MachineName = "srv1";
  services_->MTSRunApplication("Alpha");
  services_->MTSStopApplication("Alpha");
  EXPECT_EQ(CountOf("Connect [srv1]"), 1);
  EXPECT_EQ(services_->ConnectedMachine, "srv1");

  // The comparison is exact.
  services_->MachineName = "SRV1";
  services_->MTSIsApplicationExists("Alpha");
  EXPECT_EQ(CountOf("Connect [SRV1]"), 1);

  // Back to the local computer: connected again, with an empty name.
  services_->MachineName = "";
  services_->MTSStopApplication("Alpha");
  services_->MTSStopApplication("Alpha");
  EXPECT_EQ(CountOf("Connect []"), 1);
  EXPECT_EQ(CountOf("Create"), 1);
}

TEST_F(Catalog, StartAndShutdownReachTheCatalogWithTheName) {
  services_->MTSRunApplication("Sales App");
  services_->MTSStopApplication("Sales App");
  EXPECT_EQ(Calls(), (std::vector<std::string>{"Create", "StartApplication [Sales App]",
                                               "ShutdownApplication [Sales App]"}));
}

TEST_F(Catalog, CatalogErrorsReachTheCallerWithTheirTextAndCode) {
  SetEnvironmentVariableA("PK_CATALOG_APPS", "Alpha");
  for (const char* member : {"StartApplication", "ShutdownApplication", "Connect", "Populate", "Name"}) {
    SetEnvironmentVariableA("PK_CATALOG_FAIL", member);
    services_->MachineName = services_->ConnectedMachine == "m" ? "" : "m";  // a Connect each time
    const auto e = ExpectRaises<EOleException>(
        [&] {
          const std::string m = member;
          if (m == "StartApplication") services_->MTSRunApplication("Alpha");
          else if (m == "ShutdownApplication") services_->MTSStopApplication("Alpha");
          else services_->MTSIsApplicationExists("Alpha");
        },
        member);
    EXPECT_EQ(e.Message(), std::string("The catalog refused ") + member);
    EXPECT_EQ(e.ErrorCode, kCatalogFailureCode) << member;
    EXPECT_EQ(e.Source, "PK test catalog");
    EXPECT_EQ(CountOf(std::string("Fail ") + member), 1) << member;
  }
  // Only the creation of the catalog is judged by MTSSupported.
  SetEnvironmentVariableA("PK_CATALOG_FAIL", "StartApplication");
  EXPECT_TRUE(services_->MTSSupported());
}

TEST(Automation, UnknownMemberRaisesTheSystemError) {
  ASSERT_TRUE(SUCCEEDED(EnsureOleInitialized()));
  Register(RegistrationRoot());
  try {
    TOleVariant catalog = CreateOleObject(kCatalogProgId);
    const auto e = ExpectRaises<EOleSysError>([&] { OleCall(catalog.Dispatch(), "NoSuchMember"); }, "NoSuchMember");
    EXPECT_EQ(e.ErrorCode, DISP_E_UNKNOWNNAME);
    EXPECT_EQ(e.Message(), OleErrorText(DISP_E_UNKNOWNNAME));
    EXPECT_FALSE(e.Message().empty());
    // A property read of a method is refused by the object.
    TOleVariant name("Alpha");
    EXPECT_THROW(OleGet(catalog.Dispatch(), "StartApplication", {&name}), EOleSysError);
  } catch (...) {
    Unregister(RegistrationRoot());
    throw;
  }
  Unregister(RegistrationRoot());
  EXPECT_THROW(TOleVariant().Dispatch(), EOleError);
}

TEST(ComponentServicesAccessor, OneInstancePerThread) {
  TComponentServices* mine = ComponentServices();
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(ComponentServices(), mine);
  EXPECT_TRUE(mine->MachineName.empty());
  EXPECT_TRUE(mine->Catalog.IsEmpty());
  TComponentServices* other = nullptr;
  struct Thread {
    static DWORD WINAPI Run(void* out) {
      *static_cast<TComponentServices**>(out) = ComponentServices();
      return 0;
    }
  };
  const UniqueHandle t(CreateThread(nullptr, 0, &Thread::Run, &other, 0, nullptr));
  ASSERT_TRUE(t);
  WaitForSingleObject(t.get(), INFINITE);
  EXPECT_NE(other, nullptr);
  EXPECT_NE(other, mine);
}

}  // namespace
