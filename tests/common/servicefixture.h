// Test fixture: real services of the test prefix. The test service program (testsvc.exe, built
// beside the test program) is registered in the service control manager under names unique to
// this run.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/common/testfiles.h"

namespace winutil::test {

// The test service program's own control code: stop, whatever it accepts.
constexpr DWORD kQuitControl = 129;

// The registered test services of one test, removed (stopped first) when the test ends, however
// it ends. Each writes "start <name>" and "stop <name>" lines to the test's own log.
class ServiceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    scm_ = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(scm_, nullptr) << GetLastError();
    log_ = TestBinDir() + "svclog_" + std::to_string(GetCurrentProcessId()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
    DeleteFileA(log_.c_str());
  }

  void TearDown() override {
    for (auto it = created_.rbegin(); it != created_.rend(); ++it) StopRaw(*it);
    for (auto it = created_.rbegin(); it != created_.rend(); ++it) {
      SC_HANDLE h = OpenServiceA(scm_, it->c_str(), SERVICE_ALL_ACCESS);
      if (h) {
        DeleteService(h);
        CloseServiceHandle(h);
      }
    }
    CloseServiceHandle(scm_);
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
    SC_HANDLE h = CreateServiceA(scm_, name.c_str(), display, SERVICE_ALL_ACCESS,
                                 SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                 command.c_str(), nullptr, nullptr, deps.empty() ? nullptr : depList.data(), nullptr,
                                 nullptr);
    EXPECT_NE(h, nullptr) << "CreateService " << name << ": " << GetLastError();
    if (h) {
      CloseServiceHandle(h);
      created_.push_back(name);
    }
  }

  DWORD State(const std::string& name) {
    SC_HANDLE h = OpenServiceA(scm_, name.c_str(), SERVICE_QUERY_STATUS);
    if (!h) return 0;
    SERVICE_STATUS s{};
    QueryServiceStatus(h, &s);
    CloseServiceHandle(h);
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
    SC_HANDLE h = OpenServiceA(scm_, name.c_str(), SERVICE_START);
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(StartServiceA(h, 0, nullptr)) << name << ": " << GetLastError();
    CloseServiceHandle(h);
    if (wait) {
      ASSERT_TRUE(WaitState(name, SERVICE_RUNNING)) << name;
    }
  }

  // The process the manager reports for the service, 0 for none.
  DWORD ProcessOf(const std::string& name) {
    SC_HANDLE h = OpenServiceA(scm_, name.c_str(), SERVICE_QUERY_STATUS);
    if (!h) return 0;
    SERVICE_STATUS_PROCESS s{};
    DWORD needed = 0;
    if (!QueryServiceStatusEx(h, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&s), sizeof s, &needed))
      s.dwProcessId = 0;
    CloseServiceHandle(h);
    return s.dwProcessId;
  }
  // The service's process, opened to see whether it has gone; null when there is none.
  HANDLE OpenProcessOf(const std::string& name) {
    const DWORD pid = ProcessOf(name);
    return pid ? OpenProcess(SYNCHRONIZE, FALSE, pid) : nullptr;
  }
  static bool Gone(HANDLE process) { return WaitForSingleObject(process, 0) == WAIT_OBJECT_0; }

  void StopRaw(const std::string& name) {
    DWORD state = State(name);
    if (state == 0 || state == SERVICE_STOPPED) return;
    // A service whose process was terminated stays STOP_PENDING under Wine; it has stopped.
    if (state == SERVICE_STOP_PENDING) {
      HANDLE process = OpenProcessOf(name);
      const bool gone = !process || Gone(process);
      if (process) CloseHandle(process);
      if (gone) return;
    }
    if (state == SERVICE_START_PENDING) WaitState(name, SERVICE_RUNNING);
    if (State(name) != SERVICE_STOP_PENDING) {
      SC_HANDLE h = OpenServiceA(scm_, name.c_str(), SERVICE_STOP | SERVICE_USER_DEFINED_CONTROL);
      if (!h) return;
      SERVICE_STATUS s{};
      // A service that refuses stop still ends on the test program's own quit code.
      if (!ControlService(h, SERVICE_CONTROL_STOP, &s)) ControlService(h, kQuitControl, &s);
      CloseServiceHandle(h);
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

  SC_HANDLE scm_ = nullptr;
  std::string log_;
  std::vector<std::string> created_;
  int counter_ = 0;
};

}  // namespace winutil::test
