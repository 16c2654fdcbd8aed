// portakit.exe on real services of the test prefix and on the project's own COM+ catalog: the
// service program and the catalog server of the service and COM+ tests, registered here.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/childrun.h"
#include "sysinfo/cpuinfo.h"
#include "tests/common/servicefixture.h"
#include "tests/common/testfiles.h"

namespace {

const std::string kErrorRu = "\r\n\x8E\xE8\xA8\xA1\xAA\xA0\r\n\r\n";
const std::string kErrorEn = "\r\nError\r\n\r\n";

ChildResult Portakit(const std::string& args) {
  return RunChild(TestBinDir() + "portakit.exe", "portakit.exe " + args);
}

bool IsExceptionLine(const std::string& out, const std::string& mustContain) {
  return out.size() > 6 && out.compare(0, 2, "\r\n") == 0 && out.compare(out.size() - 4, 4, "\r\n\r\n") == 0 &&
         out.find(mustContain) != std::string::npos;
}

// portakit.exe on the test services.
class PortakitServices : public ServiceFixture {};

// Wine's service control manager lists no dependent services, so the stop of dependents first
// is covered by the service tests through their stand-in of advapi32, not here.
TEST_F(PortakitServices, StartsAndStopsAService) {
  const std::string name = Create("", "");

  ChildResult r = Portakit("startsvc " + name);
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_EQ(State(name), static_cast<DWORD>(SERVICE_RUNNING));

  // Already running: started once only.
  r = Portakit("STARTSVC " + name);
  EXPECT_EQ(r.output, "");

  r = Portakit("\" stopsvc\" " + name + " /Timeout=20000");
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(State(name), static_cast<DWORD>(SERVICE_STOPPED));

  // Already stopped: nothing is asked of the service.
  r = Portakit("STOPSVC " + name);
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(Log(), "start " + name + "\r\nstop " + name + "\r\n");
}

TEST_F(PortakitServices, MissingServiceWritesTheErrorLine) {
  const std::string missing = "pkcmd_missing_" + std::to_string(GetCurrentProcessId());
  struct Case {
    std::string args;
    std::string output;
  } cases[] = {
      {"STARTSVC " + missing, kErrorRu},
      {"STOPSVC " + missing, kErrorRu},
      {"STARTSVC " + missing + " /LangIdValue=en", kErrorEn},
      {"STOPSVC " + missing + " /LangIdValue=en", kErrorEn},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const ChildResult r = Portakit(c.args);
    EXPECT_EQ(r.output, c.output);
    EXPECT_EQ(r.exitCode, 0u);
  }
}

// The time-out option, alone and scaled for a processor of another speed: a service that takes
// 1.5 s to start is missed with 500 ms, and reached with 500 ms chosen for a processor four
// times as fast as this one.
TEST_F(PortakitServices, TimeoutOptionIsScaledByTheReferenceSpeed) {
  const double mhz = GetCPUSpeed(100);
  ASSERT_GT(mhz, 0.0);
  const std::string slow = Create("", "startdelay=1500 waithint=100");
  ChildResult r = Portakit("STARTSVC " + slow + " /Timeout=500 /LangIdValue=en");
  EXPECT_TRUE(IsExceptionLine(r.output, "timeout expired")) << r.output;
  ASSERT_TRUE(WaitState(slow, SERVICE_RUNNING));
  StopRaw(slow);

  r = Portakit("STARTSVC " + slow + " /Timeout=500 /MHz=" + std::to_string(static_cast<int>(mhz * 4)));
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(State(slow), static_cast<DWORD>(SERVICE_RUNNING));
}

// ---- COM+ applications, through the test catalog ----

constexpr const char* kClsid = "{6A1C9B52-3E7D-4F0A-9C21-5B8E2D4F7A13}";

void SetKeyValue(HKEY root, const std::string& path, const char* name, const std::string& value) {
  HKEY key;
  if (RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS) return;
  RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>(value.size() + 1));
  RegCloseKey(key);
}

class PortakitCatalog : public ::testing::Test {
 protected:
  // Registered for the machine: every process of the prefix sees it.
  void Register() {
    SetKeyValue(HKEY_LOCAL_MACHINE, "Software\\Classes\\COMAdmin.COMAdminCatalog\\CLSID", nullptr, kClsid);
    const std::string server = std::string("Software\\Classes\\CLSID\\") + kClsid + "\\InprocServer32";
    SetKeyValue(HKEY_LOCAL_MACHINE, server, nullptr, TestBinDir() + "testcatalog.dll");
    SetKeyValue(HKEY_LOCAL_MACHINE, server, "ThreadingModel", "Both");
  }
  void SetUp() override {
    log_ = TestBinDir() + "pkcatalog_" + std::to_string(GetCurrentProcessId()) + ".txt";
    DeleteFileA(log_.c_str());
    SetEnvironmentVariableA("PK_CATALOG_LOG", log_.c_str());
    SetEnvironmentVariableA("PK_CATALOG_APPS", "Sales App|Stock");
  }
  void TearDown() override {
    const std::string clsid = std::string("Software\\Classes\\CLSID\\") + kClsid;
    for (const std::string& key : {std::string("Software\\Classes\\COMAdmin.COMAdminCatalog\\CLSID"),
                                   std::string("Software\\Classes\\COMAdmin.COMAdminCatalog"),
                                   clsid + "\\InprocServer32", clsid})
      RegDeleteKeyA(HKEY_LOCAL_MACHINE, key.c_str());
    for (const char* v : {"PK_CATALOG_LOG", "PK_CATALOG_APPS", "PK_CATALOG_FAIL"}) SetEnvironmentVariableA(v, nullptr);
    DeleteFileA(log_.c_str());
  }
  // The start and shutdown calls the catalog saw.
  std::vector<std::string> Controls() {
    std::vector<std::string> r;
    const std::string text = ReadWholeFile(log_);
    size_t pos = 0;
    while (pos < text.size()) {
      size_t end = text.find("\r\n", pos);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(pos, end - pos);
      if (line.rfind("StartApplication", 0) == 0 || line.rfind("ShutdownApplication", 0) == 0) r.push_back(line);
      pos = end + 2;
    }
    return r;
  }
  std::string log_;
};

TEST_F(PortakitCatalog, StartsAndShutsDownApplications) {
  Register();
  ChildResult r = Portakit("STARTSCAPP \"Sales App\"");
  EXPECT_EQ(r.output, "");
  r = Portakit("stopscapp \"Sales App\"");
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(Controls(), (std::vector<std::string>{"StartApplication [Sales App]", "ShutdownApplication [Sales App]"}));

  r = Portakit("STARTSCAPP Nowhere");
  EXPECT_EQ(r.output, kErrorRu);
  r = Portakit("STOPSCAPP Nowhere /LangIdValue=en");
  EXPECT_EQ(r.output, kErrorEn);
  EXPECT_EQ(Controls().size(), 2u);
}

TEST_F(PortakitCatalog, CatalogFailureIsTheExceptionLine) {
  Register();
  SetEnvironmentVariableA("PK_CATALOG_FAIL", "StartApplication");
  const ChildResult r = Portakit("STARTSCAPP Stock");
  EXPECT_TRUE(IsExceptionLine(r.output, "The catalog refused StartApplication")) << r.output;
  EXPECT_EQ(r.exitCode, 0u);
}

TEST_F(PortakitCatalog, WithoutCatalogTheCommandFails) {
  const ChildResult r = Portakit("STARTSCAPP Stock");
  EXPECT_EQ(r.output, kErrorRu);
}

}  // namespace
