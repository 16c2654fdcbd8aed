// portakit.exe on real services of the test prefix and on the project's own COM+ catalog: the
// service program and the catalog server of the service and COM+ tests, registered here.
#include <windows.h>

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "base/owners.h"
#include "tests/common/childrun.h"
#include "sysinfo/cpuinfo.h"
#include "tests/common/servicefixture.h"
#include "tests/common/testfiles.h"

using namespace winutil;
using namespace winutil::test;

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

// A name given with blanks around it and in another letter case is the service all the way:
// found, asked for its state and stopped under the name the manager lists.
TEST_F(PortakitServices, NameWithBlanksIsTheServiceThroughout) {
  const std::string name = Create("", "");
  std::string upper = name;
  for (char& ch : upper) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));

  ChildResult r = Portakit("STARTSVC \"  " + name + " \"");
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(State(name), static_cast<DWORD>(SERVICE_RUNNING));

  r = Portakit("STOPSVC \"  " + upper + " \" /Timeout=20000 /LangIdValue=en");
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_EQ(State(name), static_cast<DWORD>(SERVICE_STOPPED));

  // Already stopped: found and left alone.
  r = Portakit("STOPSVC \" " + name + "  \"");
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

// RESTARTSVC of a service without dependents: stopped and started again, or only started when
// it was stopped. The stop and start of dependents run through the service tests' stand-in of
// advapi32, since Wine lists none.
TEST_F(PortakitServices, RestartStopsAndStartsAgain) {
  const std::string name = Create("", "");
  StartRaw(name);
  ChildResult r = Portakit("restartsvc " + name + " /ErrorExitCode=9");
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_EQ(State(name), static_cast<DWORD>(SERVICE_RUNNING));
  EXPECT_EQ(Log(), "start " + name + "\r\nstop " + name + "\r\nstart " + name + "\r\n");

  StopRaw(name);
  DeleteFileA(log_.c_str());
  r = Portakit("RESTARTSVC " + name);
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(Log(), "start " + name + "\r\n");
}

// A service that refuses to start: the failure's message, then the line naming what was left
// stopped, in the console's code page.
TEST_F(PortakitServices, RestartNamesWhatItLeftStopped) {
  const std::string flag = log_ + ".refuse";
  const std::string name = Create("", "refuseif=" + flag);
  StartRaw(name);
  ASSERT_TRUE(UniqueHandle(CreateFileA(flag.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr)));
  struct Case {
    std::string args;
    std::string note;
    DWORD exitCode;
  } cases[] = {
      {"RESTARTSVC " + name + " /Timeout=1500 /LangIdValue=en", "\r\nNot restarted: '" + name + "'\r\n\r\n", 0},
      {"RESTARTSVC " + name + " /Timeout=1500 /ErrorExitCode=4",
       "\r\n\x8D\xA5 \xAF\xA5\xE0\xA5\xA7\xA0\xAF\xE3\xE9\xA5\xAD\xEB: '" + name + "'\r\n\r\n", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const ChildResult r = Portakit(c.args);
    ASSERT_GT(r.output.size(), c.note.size());
    const std::string failure = r.output.substr(0, r.output.size() - c.note.size());
    EXPECT_TRUE(IsExceptionLine(failure, name)) << r.output;
    EXPECT_EQ(failure.find("\r\n", 2), failure.size() - 4) << "one line: " << r.output;
    EXPECT_EQ(r.output.substr(failure.size()), c.note) << r.output;
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(State(name), static_cast<DWORD>(SERVICE_STOPPED));
  }
  DeleteFileA(flag.c_str());
}

TEST_F(PortakitServices, ErrorExitCodeOfServiceCommands) {
  const std::string missing = "pkcmd_missing_" + std::to_string(GetCurrentProcessId());
  const std::string slow = Create("", "startdelay=1500 waithint=100");
  struct Case {
    std::string args;
    DWORD exitCode;
    bool errorLine;  // the "Error" line, else an exception's message
  } cases[] = {
      {"STARTSVC " + missing, 0, true},
      {"STARTSVC " + missing + " /ErrorExitCode=2", 2, true},
      {"STOPSVC " + missing + " /ErrorExitCode=3", 3, true},
      {"RESTARTSVC " + missing, 0, true},  // nothing stopped: no list follows
      {"RESTARTSVC " + missing + " /ErrorExitCode=4", 4, true},
      {"STARTSVC " + slow + " /Timeout=300 /ErrorExitCode=5", 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const ChildResult r = Portakit(c.args);
    if (c.errorLine) {
      EXPECT_EQ(r.output, kErrorRu);
    } else {
      EXPECT_TRUE(IsExceptionLine(r.output, slow)) << r.output;
    }
    EXPECT_EQ(r.exitCode, c.exitCode);
  }
  ASSERT_TRUE(WaitState(slow, SERVICE_RUNNING));
  const ChildResult r = Portakit("STOPSVC " + slow + " /ErrorExitCode=5");
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(r.exitCode, 0u);
}

// /KillAfter=n: a service whose stop hangs is ended after n seconds and counts as stopped.
// Under Wine the manager then goes on reporting STOP_PENDING with the old process id: STARTSVC
// answers for that state as for any other ("Error"), while RESTARTSVC, which ends the process
// itself (or finds it ended, through a handle it has checked), starts the service again. Without
// the option the stop times out as it always has and nothing is ended.
TEST_F(PortakitServices, KillAfterEndsAStuckStop) {
  const std::string name = Create("", "stopdelay=5000");
  StartRaw(name);
  UniqueHandle process = OpenProcessOf(name);
  ASSERT_TRUE(process);
  ChildResult r = Portakit("STOPSVC " + name + " /KillAfter=1 /ErrorExitCode=3");
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_TRUE(Gone(process.get()));

  const DWORD state = State(name);
  ASSERT_TRUE(state == SERVICE_STOP_PENDING || state == SERVICE_STOPPED) << state;
  r = Portakit("STARTSVC " + name + " /ErrorExitCode=3");
  EXPECT_EQ(r.output, state == SERVICE_STOPPED ? "" : kErrorRu);
  EXPECT_EQ(r.exitCode, state == SERVICE_STOPPED ? 0u : 3u);
  r = Portakit("RESTARTSVC " + name + " /KillAfter=1 /ErrorExitCode=3");
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_EQ(State(name), static_cast<DWORD>(SERVICE_RUNNING));

  process = OpenProcessOf(name);
  ASSERT_TRUE(process);
  r = Portakit("restartsvc " + name + " -killafter:1 /ErrorExitCode=3");
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_TRUE(Gone(process.get()));
  EXPECT_EQ(State(name), static_cast<DWORD>(SERVICE_RUNNING));
  EXPECT_EQ(Log(), "start " + name + "\r\nstart " + name + "\r\nstart " + name + "\r\n");

  process = OpenProcessOf(name);
  ASSERT_TRUE(process);
  r = Portakit("STOPSVC " + name + " /Timeout=1000 /LangIdValue=en /ErrorExitCode=3");
  EXPECT_TRUE(IsExceptionLine(r.output, "timeout expired")) << r.output;
  EXPECT_EQ(r.exitCode, 3u);
  EXPECT_FALSE(Gone(process.get()));
  EXPECT_TRUE(WaitState(name, SERVICE_STOPPED));
  EXPECT_EQ(Log(), "start " + name + "\r\nstart " + name + "\r\nstart " + name + "\r\nstop " + name + "\r\n");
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
  UniqueHKey key;
  if (RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, key.put(), nullptr) != ERROR_SUCCESS)
    return;
  RegSetValueExA(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>(value.size() + 1));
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

// The catalog gets the application's name as it lists it, whatever blanks and letter case the
// command line had.
TEST_F(PortakitCatalog, StartsAndShutsDownApplications) {
  Register();
  for (const char* given : {"\"Sales App\"", "\"  sales APP \""}) {
    SCOPED_TRACE(given);
    ChildResult r = Portakit(std::string("STARTSCAPP ") + given);
    EXPECT_EQ(r.output, "");
    r = Portakit(std::string("stopscapp ") + given);
    EXPECT_EQ(r.output, "");
  }
  const std::vector<std::string> pair{"StartApplication [Sales App]", "ShutdownApplication [Sales App]"};
  std::vector<std::string> twice = pair;
  twice.insert(twice.end(), pair.begin(), pair.end());
  EXPECT_EQ(Controls(), twice);

  ChildResult r = Portakit("STARTSCAPP Nowhere");
  EXPECT_EQ(r.output, kErrorRu);
  r = Portakit("STOPSCAPP Nowhere /LangIdValue=en");
  EXPECT_EQ(r.output, kErrorEn);
  EXPECT_EQ(Controls().size(), 4u);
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
