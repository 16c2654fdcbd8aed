// The "WAPI" entries of the service wrappers. Logging is switched on by the command line, so
// these run in their own CTest run with /DebuggingClasses=WAPI and are skipped otherwise.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "diagnostics/debuglog.h"
#include "tests/common/logcapture.h"
#include "tests/common/servicefixture.h"
#include "winadmin/services.h"
#include "winadmin/tracedlists.h"

using namespace winutil;
using namespace winutil::test;

namespace {

// The entries written while the body runs, one string per line.
template <class F>
std::vector<std::string> LoggedLines(F&& body) {
  LogCapture capture(LogCapturePath("pk_wapi"));
  body();
  return capture.Lines();
}

bool HasLineStarting(const std::vector<std::string>& lines, const std::string& start) {
  for (const auto& l : lines) {
    if (l.rfind(start, 0) == 0) return true;
  }
  return false;
}

// The first line from `from` on that starts with `start`; lines.size() when there is none.
size_t FindLineStarting(const std::vector<std::string>& lines, const std::string& start, size_t from) {
  for (size_t i = from; i < lines.size(); ++i)
    if (lines[i].rfind(start, 0) == 0) return i;
  return lines.size();
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string all;
  for (const auto& l : lines) all += l + "\n";
  return all;
}

class ServiceLog : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!DebugClassEnabled("WAPI")) GTEST_SKIP() << "runs with /DebuggingClasses=WAPI";
  }
};

TEST_F(ServiceLog, WrappersWriteEntryAndResult) {
  TWindowsAPI& api = *WindowsAPI();
  uint32_t scm = 0, svc = 0;
  std::vector<std::string> lines = LoggedLines([&] {
    scm = api.OpenSCManager("", "", kServiceJobAccess);
    svc = api.OpenService(scm, "Spooler", kServiceJobAccess);
    SERVICE_STATUS s{};
    api.QueryServiceStatus(svc, s);
    TServiceConfig c;
    api.QueryServiceConfig(svc, c);
    api.EnumDependentServices(svc, kServiceStateAll, nullptr, nullptr, nullptr);
    api.CloseServiceHandle(svc);
    api.CloseServiceHandle(scm);
  });
  const std::string h = std::to_string(static_cast<int32_t>(svc));
  const std::string m = std::to_string(static_cast<int32_t>(scm));
  const std::string access = std::to_string(static_cast<int32_t>(kServiceJobAccess));
  struct Case {
    std::string start;
  } cases[] = {
      {"WAPI\tOpenSCManager\t\"\"\t\"\"\t" + access},
      {"WAPI\tOpenSCManager-res\t" + m},
      {"WAPI\tOpenService\t" + m + "\tSpooler\t" + access},
      {"WAPI\tOpenService-res\t" + h},
      {"WAPI\tQueryServiceStatus\t" + h},
      {"WAPI\tQueryServiceStatus-res\t"},
      {"WAPI\tQueryServiceConfig\t" + h},
      {"WAPI\tQueryServiceConfig-res\t"},
      {"WAPI\tEnumDependentServices\t" + h},
      {"WAPI\tCloseServiceHandle\t" + h},
      {"WAPI\tCloseServiceHandle\t" + m},
  };
  for (const auto& c : cases) EXPECT_TRUE(HasLineStarting(lines, c.start)) << c.start << "\nin\n" << Lines(lines);
  EXPECT_FALSE(HasLineStarting(lines, "WAPI\tCloseServiceHandle-res")) << Lines(lines);
  EXPECT_FALSE(HasLineStarting(lines, "WAPI\tEnumDependentServices-res")) << Lines(lines);
  // The status result carries the state by name.
  bool named = false;
  for (const auto& l : lines) {
    if (l.rfind("WAPI\tQueryServiceStatus-res\t", 0) == 0)
      named = l.find("\tSTOPPED\t") != std::string::npos || l.find("\tRUNNING\t") != std::string::npos;
  }
  EXPECT_TRUE(named) << Lines(lines);
}

TEST_F(ServiceLog, EnumerationLogsEveryIntermediateBatch) {
  const auto owner = std::make_unique<TWindowsAPI>("probeadvapi.dll");
  TWindowsAPI& probe = *owner;
  SetEnvironmentVariableA("PK_ENUM_BATCH", "4");
  uint32_t total = 0;
  std::vector<std::string> lines = LoggedLines([&] {
    uint32_t scm = probe.OpenSCManager("", "", kServiceJobAccess);
    total = probe.EnumServicesStatus(scm, kServiceTypeWin32, kServiceStateAll, nullptr, nullptr, nullptr);
    probe.CloseServiceHandle(scm);
  });
  SetEnvironmentVariableA("PK_ENUM_BATCH", nullptr);
  ASSERT_GT(total, 4u);
  int mids = 0;
  for (const auto& l : lines) {
    if (l.rfind("WAPI\tEnumServicesStatus-mid\tReturnedCnt=4\tBytesNeed=", 0) == 0) ++mids;
  }
  EXPECT_EQ(mids, static_cast<int>((total - 1) / 4)) << Lines(lines);
  EXPECT_TRUE(HasLineStarting(lines, "WAPI\tEnumServicesStatus-res\t" + std::to_string(total))) << Lines(lines);
}

// Ending a stuck service is a chain of logged calls: the process it reports, opened at once;
// then, through that handle, the service's status once more, the services that might share the
// process and the program it runs against the service's configuration; then terminating and
// waiting for the process, in that order.
class ServiceKillLog : public ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    if (!DebugClassEnabled("WAPI")) GTEST_SKIP() << "runs with /DebuggingClasses=WAPI";
  }
};

TEST_F(ServiceKillLog, EachStepOfEndingAStuckServiceIsLogged) {
  const std::string svc = Create("stucklog", "stopdelay=5000");
  StartRaw(svc);
  const UniqueServiceHandle h(OpenServiceA(scm_.get(), svc.c_str(), SERVICE_QUERY_STATUS));
  ASSERT_TRUE(h);
  SERVICE_STATUS_PROCESS status{};
  DWORD needed = 0;
  ASSERT_TRUE(
      QueryServiceStatusEx(h.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof status, &needed));
  const std::string pid = std::to_string(static_cast<int32_t>(status.dwProcessId));
  const std::string access = std::to_string(PROCESS_TERMINATE | SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION);

  std::string stopped;
  const std::vector<std::string> lines = LoggedLines(
      [&] { EXPECT_TRUE(WindowsAPI()->StopServiceByName(svc, 0, false, stopped, MethodCallback{}, 1)); });

  size_t at = 0;
  for (const std::string& start : {std::string("WAPI\tQueryServiceStatusEx-res\t"),
                                   "WAPI\tOpenProcess\t" + access + "\t0\t" + pid}) {
    at = FindLineStarting(lines, start, at);
    ASSERT_LT(at, lines.size()) << "no " << start << " in order in\n" << Lines(lines);
  }
  at = FindLineStarting(lines, "WAPI\tOpenProcess-res\t", at);
  ASSERT_LT(at, lines.size()) << Lines(lines);
  const std::string process = lines[at].substr(std::string("WAPI\tOpenProcess-res\t").size());
  EXPECT_NE(process, "0") << Lines(lines);
  for (const std::string& start :
       {std::string("WAPI\tQueryServiceStatusEx-res\t"), std::string("WAPI\tEnumServicesStatusEx-res\t"),
        std::string("WAPI\tQueryServiceConfig-res\t"), "WAPI\tProcessImageName\t" + process,
        std::string("WAPI\tProcessImageName-res\t")}) {
    at = FindLineStarting(lines, start, at);
    ASSERT_LT(at, lines.size()) << "no " << start << " in order in\n" << Lines(lines);
  }
  EXPECT_TRUE(lines[at].ends_with("\\\\testsvc.exe")) << lines[at];
  for (const std::string& expected : {"WAPI\tTerminateProcess\t" + process + "\t1", std::string("WAPI\tTerminateProcess-res\t1"),
                                      "WAPI\tWaitForSingleObject\t" + process + "\t10000",
                                      std::string("WAPI\tWaitForSingleObject-res\t0")}) {
    at = FindLineStarting(lines, expected, at);
    ASSERT_LT(at, lines.size()) << "no " << expected << " in order in\n" << Lines(lines);
    EXPECT_EQ(lines[at], expected);
  }
}

}  // namespace
