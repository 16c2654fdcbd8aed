// Test fixture: real services of the test prefix. The test service program (testsvc.exe, built
// beside the test program) is registered in the service control manager under names unique to
// this run.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/owners.h"
#include "tests/common/testfiles.h"

namespace winutil::test {

struct ServiceHandleTraits {
  using Type = SC_HANDLE;
  static bool Valid(SC_HANDLE h) { return h != nullptr; }
  static bool Close(SC_HANDLE h) { return CloseServiceHandle(h) != 0; }
};
// A handle of the service control manager or of a service, for the tests that call the manager
// themselves.
using UniqueServiceHandle = UniqueAny<ServiceHandleTraits>;

// The test service program's own control code: stop, whatever it accepts.
constexpr DWORD kQuitControl = 129;

// The registered test services of one test, removed (stopped first) when the test ends, however
// it ends. Each writes "start <name>" and "stop <name>" lines to the test's own log.
class ServiceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    scm_.reset(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    ASSERT_TRUE(scm_) << GetLastError();
    log_ = TestBinDir() + "svclog_" + std::to_string(GetCurrentProcessId()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
    DeleteFileA(log_.c_str());
  }

  void TearDown() override {
    for (auto it = created_.rbegin(); it != created_.rend(); ++it) StopRaw(*it);
    for (auto it = created_.rbegin(); it != created_.rend(); ++it) {
      if (const UniqueServiceHandle h(OpenServiceA(scm_.get(), it->c_str(), SERVICE_ALL_ACCESS)); h)
        DeleteService(h.get());
    }
    scm_.reset();
    DeleteFileA(log_.c_str());
  }

  // Registers the test service program under a name unique to this run; args choose its
  // behaviour, deps are the names it depends on.
  std::string Create(const std::string& tag, const std::string& args, const std::vector<std::string>& deps = {}) {
    const std::string name = UniqueName(tag);
    Register(name, DisplayName(name).c_str(), args, deps);
    return name;
  }
  // The same without a display name.
  std::string CreateWithoutDisplayName(const std::string& tag, const std::string& args) {
    const std::string name = UniqueName(tag);
    Register(name, nullptr, args, {});
    return name;
  }

  static std::string DisplayName(const std::string& name) { return "PK test service " + name; }

  std::string UniqueName(const std::string& tag) {
    return "pksvc" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(++counter_) + tag;
  }

  void Register(const std::string& name, const char* display, const std::string& args,
                const std::vector<std::string>& deps) {
    std::string command = "\"" + TestBinDir() + "testsvc.exe\" name=" + name + " log=" + log_ + " " + args;
    std::string depList;
    for (const auto& d : deps) depList.append(d).push_back('\0');
    depList.push_back('\0');
    const UniqueServiceHandle h(CreateServiceA(scm_.get(), name.c_str(), display, SERVICE_ALL_ACCESS,
                                               SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                               command.c_str(), nullptr, nullptr,
                                               deps.empty() ? nullptr : depList.data(), nullptr, nullptr));
    EXPECT_TRUE(h) << "CreateService " << name << ": " << GetLastError();
    if (h) created_.push_back(name);
  }

  DWORD State(const std::string& name) {
    const UniqueServiceHandle h(OpenServiceA(scm_.get(), name.c_str(), SERVICE_QUERY_STATUS));
    if (!h) return 0;
    SERVICE_STATUS s{};
    QueryServiceStatus(h.get(), &s);
    return s.dwCurrentState;
  }

  bool WaitState(const std::string& name, DWORD state, DWORD ms = 15000) {
    DWORD start = GetTickCount();
    while (State(name) != state) {
      if (GetTickCount() - start > ms) return false;
      Sleep(50);
    }
    return true;
  }

  // Starts a service directly, without the library, and optionally waits until it runs.
  void StartRaw(const std::string& name, bool wait = true) {
    {
      const UniqueServiceHandle h(OpenServiceA(scm_.get(), name.c_str(), SERVICE_START));
      ASSERT_TRUE(h);
      ASSERT_TRUE(StartServiceA(h.get(), 0, nullptr)) << name << ": " << GetLastError();
    }
    if (wait) {
      ASSERT_TRUE(WaitState(name, SERVICE_RUNNING)) << name;
    }
  }

  // The process the manager reports for the service, 0 for none.
  DWORD ProcessOf(const std::string& name) {
    const UniqueServiceHandle h(OpenServiceA(scm_.get(), name.c_str(), SERVICE_QUERY_STATUS));
    if (!h) return 0;
    SERVICE_STATUS_PROCESS s{};
    DWORD needed = 0;
    if (!QueryServiceStatusEx(h.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&s), sizeof s, &needed))
      s.dwProcessId = 0;
    return s.dwProcessId;
  }
  // The service's process, opened to see whether it has gone; none when there is none.
  UniqueHandle OpenProcessOf(const std::string& name) {
    const DWORD pid = ProcessOf(name);
    return UniqueHandle(pid ? OpenProcess(SYNCHRONIZE, FALSE, pid) : nullptr);
  }
  static bool Gone(HANDLE process) { return WaitForSingleObject(process, 0) == WAIT_OBJECT_0; }

  void StopRaw(const std::string& name) {
    DWORD state = State(name);
    if (state == 0 || state == SERVICE_STOPPED) return;
    // A service whose process was terminated stays STOP_PENDING under Wine; it has stopped.
    if (state == SERVICE_STOP_PENDING) {
      const UniqueHandle process = OpenProcessOf(name);
      if (!process || Gone(process.get())) return;
    }
    if (state == SERVICE_START_PENDING) WaitState(name, SERVICE_RUNNING);
    if (State(name) != SERVICE_STOP_PENDING) {
      const UniqueServiceHandle h(OpenServiceA(scm_.get(), name.c_str(), SERVICE_STOP | SERVICE_USER_DEFINED_CONTROL));
      if (!h) return;
      SERVICE_STATUS s{};
      // A service that refuses stop still ends on the test program's own quit code.
      if (!ControlService(h.get(), SERVICE_CONTROL_STOP, &s)) ControlService(h.get(), kQuitControl, &s);
    }
    WaitState(name, SERVICE_STOPPED);
  }

  // The services' log as written.
  std::string Log() const { return ReadWholeFile(log_); }
  // The "start <name>" / "stop <name>" lines the services wrote, in order.
  std::vector<std::string> Events() const {
    std::vector<std::string> lines;
    for (std::string& line : SplitCrLfLines(Log()))
      if (!line.empty()) lines.push_back(std::move(line));
    return lines;
  }

  UniqueServiceHandle scm_;
  std::string log_;
  std::vector<std::string> created_;
  int counter_ = 0;
};

}  // namespace winutil::test
