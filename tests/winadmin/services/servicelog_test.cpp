// The "WAPI" entries of the service wrappers. Logging is switched on by the command line, so
// these run in their own CTest run with /DebuggingClasses=WAPI and are skipped otherwise.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "diagnostics/debuglog.h"
#include "tests/common/logcapture.h"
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

}  // namespace
