// Service control against real services: the test service program registered in the prefix's
// service control manager under names unique to this run, deleted again by the fixture.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "diagnostics/exceptions.h"
#include "base/owners.h"
#include "diagnostics/language.h"
#include "files/paths.h"
#include "text/strings.h"
#include "winadmin/services.h"
#include "winadmin/tracedlists.h"
#include "tests/common/expectraises.h"
#include "tests/common/servicefixture.h"
#include "tests/common/testfiles.h"

using namespace winutil;
using namespace winutil::test;

namespace {

// Service handles open through the probe library (see helpers/probeadvapi.cpp).
LONG OpenHandles() {
  static FARPROC proc = GetProcAddress(LoadLibraryA("probeadvapi.dll"), "OpenHandleCount");
  LONG(WINAPI * count)() = nullptr;
  std::memcpy(&count, &proc, sizeof(count));
  return count ? count() : -1;
}

// The message of a bilingual pair in the process language, with the argument put in.
std::string Pattern(const char* english, const char16_t* russian) {
  return GetLanguageId() == kLangRussian ? WideToCp1251(russian) : std::string(english);
}
std::string Expected(const char* english, const char16_t* russian, const std::string& arg) {
  return FormatMessageArgs(Pattern(english, russian), {arg});
}

const MethodCallback kNoWait{};

// ---- pure mappings ----

TEST(ServiceNames, StateAndControlNames) {
  struct Case {
    uint32_t value;
    const char* state;
    const char* control;
  } cases[] = {
      {0, "0", "0"},
      {1, "STOPPED", "STOP"},
      {2, "START_PENDING", "PAUSE"},
      {3, "STOP_PENDING", "CONTINUE"},
      {4, "RUNNING", "INTERROGATE"},
      {5, "CONTINUE_PENDING", "SHUTDOWN"},
      {6, "PAUSE_PENDING", "PARAMCHANGE"},
      {7, "PAUSED", "NETBINDADD"},
      {8, "8", "NETBINDREMOVE"},
      {9, "9", "NETBINDENABLE"},
      {10, "10", "NETBINDDISABLE"},
      {11, "11", "11"},
      {0xFFFFFFFFu, "4294967295", "4294967295"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ServiceStateName(c.value), c.state) << c.value;
    EXPECT_EQ(ControlCodeName(c.value), c.control) << c.value;
  }
}

TEST(ServiceWaitTimeoutRule, HintsAndExplicitTimeouts) {
  struct Case {
    uint32_t timeout, hint, expected;
  } cases[] = {
      {0, 0, 120000},           {0, 1000, 120000},       {0, 120000, 120000},
      {0, 120001, 120001},      {0, 600000, 600000},     {0, 0xFFFFFFFFu, 120000},
      {0, 0xFFFFFFFEu, 0xFFFFFFFEu}, {500, 600000, 500}, {500, 0xFFFFFFFFu, 500},
      {300000, 0, 300000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ServiceWaitTimeout(c.timeout, c.hint), c.expected) << c.timeout << " / " << c.hint;
  }
}

TEST(ServiceNames, ComparisonIgnoresCaseAndSurroundingBlanks) {
  EXPECT_TRUE(SameServiceName("Spooler", " spooler\t"));
  EXPECT_TRUE(SameServiceName("MySvc", "MYSVC"));
  EXPECT_FALSE(SameServiceName("MySvc", "MySvc2"));
  EXPECT_FALSE(SameServiceName("My Svc", "MySvc"));
}

TEST(ServiceStatusRaw, RoundTripAndShortText) {
  SERVICE_STATUS s{0x10, 4, 1, 0, 0, 7, 3000};
  std::string raw = ServiceStatusToRaw(s);
  ASSERT_EQ(raw.size(), 28u);
  SERVICE_STATUS back{};
  ASSERT_TRUE(RawToServiceStatus(raw, back));
  EXPECT_EQ(back.dwCurrentState, 4u);
  EXPECT_EQ(back.dwWaitHint, 3000u);
  EXPECT_FALSE(RawToServiceStatus(raw.substr(0, 27), back));
}

// The test that keeps a stuck stop from ending a shared service host: which other services
// report the process.
TEST(ServiceProcesses, ServicesSharingAProcess) {
  const std::vector<TServiceProcessEntry> services = {
      {"Alpha", 300}, {"Beta", 300}, {"Gamma", 412}, {"Delta", 300}, {"Idle", 0},
  };
  struct Case {
    uint32_t processId;
    const char* self;
    const char* sharing;
  } cases[] = {
      {300, "Alpha", "'Beta' 'Delta'"},
      {300, " beta ", "'Alpha' 'Delta'"},  // the service itself by the service-name comparison
      {412, "Gamma", ""},                  // a process of its own
      {412, "Other", "'Gamma'"},
      {0, "Idle", ""},                     // no process: nothing shares it
      {999, "Alpha", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ServicesSharingProcess(c.processId, c.self, services), c.sharing) << c.processId << " " << c.self;
  }
  EXPECT_EQ(ServicesSharingProcess(300, "Alpha", {}), "");
}

TEST(ServiceConfigRecord, ConversionOfPresentAndMissingStrings) {
  char path[] = "C:\\svc.exe -x";
  char deps[] = "first\0second\0\0";
  char display[] = "Display";
  QUERY_SERVICE_CONFIGA r{0x10, 3, 1, path, nullptr, 7, deps, nullptr, display};
  TServiceConfig c;
  c.LoadOrderGroup = "stale";
  ConvertServiceConfig(r, c);
  EXPECT_EQ(c.ServiceType, 0x10u);
  EXPECT_EQ(c.StartType, 3u);
  EXPECT_EQ(c.ErrorControl, 1u);
  EXPECT_EQ(c.BinaryPathName, path);
  EXPECT_EQ(c.LoadOrderGroup, "");
  EXPECT_EQ(c.TagId, 7u);
  EXPECT_EQ(c.Dependencies, std::string("first\0second", 12));
  EXPECT_EQ(c.ServiceStartName, "");
  EXPECT_EQ(c.DisplayName, "Display");
  char none[] = "\0";
  r.lpDependencies = none;
  ConvertServiceConfig(r, c);
  EXPECT_EQ(c.Dependencies, "");
}

// ---- binding ----

TEST(ServiceBinding, SupportedOnlyWhenTheEntryPointsBind) {
  EXPECT_TRUE(WindowsAPI()->ServicesSupported());
  // A library without the service functions, and one that does not exist.
  for (const char* lib : {"kernel32.dll", "pk_no_such_library.dll"}) {
    const auto owner = std::make_unique<TWindowsAPI>(lib);
    TWindowsAPI& api = *owner;
    EXPECT_FALSE(api.ServicesSupported()) << lib;
    // The failed binding sticks: asked again, the answer is the same.
    EXPECT_FALSE(api.ServicesSupported()) << lib;
    EXPECT_THROW(api.OpenSCManager("", "", kServiceJobAccess), EDLLError) << lib;
  }
}

TEST(ServiceBinding, RefusedManagerRaises) {
  const auto owner = std::make_unique<TWindowsAPI>("refusingscm.dll");
  TWindowsAPI& api = *owner;
  const auto e = ExpectRaises<EWindowsAPIError>([&] { api.ServicesSupported(); }, "ServicesSupported");
  EXPECT_EQ(e.ErrorCode, static_cast<uint32_t>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(e.APIName, "OpenSCManager");
  EXPECT_EQ(e.CallerMessage, SErrOpenSCManager());
  EXPECT_EQ(api.LastError, static_cast<uint32_t>(ERROR_ACCESS_DENIED));
}

TEST(ServiceWrappers, FailuresNameTheServiceOrMachine) {
  TWindowsAPI& api = *WindowsAPI();
  uint32_t scm = api.OpenSCManager("", "", kServiceJobAccess);
  const auto e = ExpectRaises<EWindowsAPIError>([&] { api.OpenService(scm, "pk_no_such_service", kServiceJobAccess); },
                                                "OpenService");
  EXPECT_EQ(e.ErrorCode, static_cast<uint32_t>(ERROR_SERVICE_DOES_NOT_EXIST));
  EXPECT_EQ(e.APIName, "OpenService");
  EXPECT_EQ(e.CallerMessage,
            Expected("Error opening service '%s'", u"Ошибка при открытии сервиса \"%s\"", "pk_no_such_service"));
  api.CloseServiceHandle(scm);
}

// ---- real services ----

// The by-name jobs run through the probe library, which counts the handles open at the advapi32
// boundary and reports dependents, which Wine does not.
class Services : public ServiceFixture {
 protected:
  // Runs an operation and checks that it closes every service handle it opened.
  template <class F>
  void ExpectNoHandleLeak(const char* what, F&& op) {
    LONG before = OpenHandles();
    ASSERT_GE(before, 0);
    op();
    EXPECT_EQ(OpenHandles(), before) << what;
  }

  TWindowsAPI& Api() { return *WindowsAPI(); }
  TWindowsAPI& Probe() { return *probe_; }
  const std::unique_ptr<TWindowsAPI> probe_ = std::make_unique<TWindowsAPI>("probeadvapi.dll");
};

TEST_F(Services, WrappersReportTheRegisteredConfiguration) {
  std::string base = Create("base", "");
  std::string dep = Create("dep", "", {base});
  uint32_t scm = Api().OpenSCManager("", "", kServiceJobAccess);
  uint32_t h = Api().OpenService(scm, dep, kServiceJobAccess);
  TServiceConfig config;
  Api().QueryServiceConfig(h, config);
  EXPECT_EQ(config.ServiceType, static_cast<uint32_t>(SERVICE_WIN32_OWN_PROCESS));
  EXPECT_EQ(config.StartType, static_cast<uint32_t>(SERVICE_DEMAND_START));
  EXPECT_EQ(config.DisplayName, DisplayName(dep));
  EXPECT_NE(config.BinaryPathName.find("testsvc.exe"), std::string::npos) << config.BinaryPathName;
  Api().CloseServiceHandle(h);

  // The enumerations append to what the lists hold.
  TStringListDbg names, displays, statuses;
  names.Add("already here");
  uint32_t count = Api().EnumServicesStatus(scm, kServiceTypeWin32, kServiceStateAll, &names, &displays, &statuses);
  ASSERT_EQ(names.Count(), static_cast<int32_t>(count) + 1);
  EXPECT_EQ(names[0], "already here");
  EXPECT_EQ(displays.Count(), static_cast<int32_t>(count));
  bool found = false;
  for (int32_t i = 1; i < names.Count(); ++i) {
    if (names[i] != dep) continue;
    found = true;
    EXPECT_EQ(displays[i - 1], DisplayName(dep));
    SERVICE_STATUS s{};
    ASSERT_TRUE(RawToServiceStatus(statuses[i - 1], s));
    EXPECT_EQ(s.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
  }
  EXPECT_TRUE(found);

  Api().CloseServiceHandle(scm);

  scm = Probe().OpenSCManager("", "", kServiceJobAccess);
  uint32_t hb = Probe().OpenService(scm, base, kServiceJobAccess);
  TStringListDbg depNames, depDisplays;
  depNames.Add("already here");
  EXPECT_EQ(Probe().EnumDependentServices(hb, kServiceStateAll, &depNames, &depDisplays, nullptr), 1u);
  ASSERT_EQ(depNames.Count(), 2);
  EXPECT_EQ(depNames[1], dep);
  EXPECT_EQ(depDisplays[0], DisplayName(dep));
  Probe().CloseServiceHandle(hb);
  Probe().CloseServiceHandle(scm);

  EXPECT_TRUE(Api().ServiceExists(dep));
  EXPECT_TRUE(Api().ServiceExists("  " + UpperAscii(dep) + " "));
  EXPECT_FALSE(Api().ServiceExists(dep + "x"));
  EXPECT_TRUE(Api().IsServiceStopped(dep));
}

TEST_F(Services, EnumerationInBatchesCollectsEveryService) {
  std::string svc = Create("batch", "");
  TStringListDbg all;
  uint32_t scm = Api().OpenSCManager("", "", kServiceJobAccess);
  uint32_t total = Api().EnumServicesStatus(scm, kServiceTypeWin32, kServiceStateAll, &all, nullptr, nullptr);
  Api().CloseServiceHandle(scm);
  ASSERT_GT(total, 7u) << "too few services for several batches";

  SetEnvironmentVariableA("PK_ENUM_BATCH", "3");
  struct Unset {
    ~Unset() { SetEnvironmentVariableA("PK_ENUM_BATCH", nullptr); }
  } unset;
  TStringListDbg names, statuses;
  scm = Probe().OpenSCManager("", "", kServiceJobAccess);
  EXPECT_EQ(Probe().EnumServicesStatus(scm, kServiceTypeWin32, kServiceStateAll, &names, nullptr, &statuses), total);
  Probe().CloseServiceHandle(scm);
  ASSERT_EQ(names.Count(), static_cast<int32_t>(total));
  ASSERT_EQ(statuses.Count(), static_cast<int32_t>(total));
  for (int32_t i = 0; i < names.Count(); ++i) {
    EXPECT_EQ(names[i], all[i]) << i;
    EXPECT_EQ(statuses[i].size(), kServiceStatusSize) << i;
  }
  // The service registered last may come in the last batch.
  EXPECT_TRUE(Probe().ServiceExists(svc));
}

TEST_F(Services, StartAndStopByName) {
  std::string svc = Create("plain", "startdelay=300 stopdelay=300");
  ExpectNoHandleLeak("start stopped", [&] { EXPECT_TRUE(Probe().StartServiceByName(svc, 0, false, "", kNoWait)); });
  EXPECT_EQ(State(svc), static_cast<DWORD>(SERVICE_RUNNING));
  EXPECT_FALSE(Api().IsServiceStopped(svc));
  ExpectNoHandleLeak("start running", [&] { EXPECT_TRUE(Probe().StartServiceByName(svc, 0, false, "", kNoWait)); });

  std::string stopped = "stale";
  ExpectNoHandleLeak("stop running", [&] { EXPECT_TRUE(Probe().StopServiceByName(svc, 0, false, stopped, kNoWait)); });
  EXPECT_EQ(State(svc), static_cast<DWORD>(SERVICE_STOPPED));
  EXPECT_EQ(stopped, "");
  stopped = "stale";
  ExpectNoHandleLeak("stop stopped", [&] { EXPECT_TRUE(Probe().StopServiceByName(svc, 0, false, stopped, kNoWait)); });
  EXPECT_EQ(stopped, "");
  EXPECT_EQ(Events(), (std::vector<std::string>{"start " + svc, "stop " + svc}));
}

TEST_F(Services, NamesAreFoundTrimmedAndIgnoringCase) {
  std::string svc = Create("named", "");
  const std::string variant = "  " + UpperAscii(svc) + " ";
  EXPECT_TRUE(Probe().StartServiceByName(variant, 0, false, "", kNoWait));
  EXPECT_EQ(State(svc), static_cast<DWORD>(SERVICE_RUNNING));
  std::string stopped;
  EXPECT_TRUE(Probe().StopServiceByName(variant, 0, false, stopped, kNoWait));
  EXPECT_EQ(State(svc), static_cast<DWORD>(SERVICE_STOPPED));
}

// The wait window counts in signed milliseconds; a longer wait must still be a wait.
TEST_F(Services, TimeoutsBeyondTheSignedRangeStillWait) {
  std::string svc = Create("slow", "startdelay=1000");
  EXPECT_TRUE(Probe().StartServiceByName(svc, 0x80000000u, false, "", kNoWait));
  EXPECT_EQ(State(svc), static_cast<DWORD>(SERVICE_RUNNING));
}

TEST_F(Services, MissingServices) {
  std::string stopped = "stale";
  ExpectNoHandleLeak("start missing",
                     [&] { EXPECT_FALSE(Probe().StartServiceByName("pk_no_such_service", 0, false, "", kNoWait)); });
  ExpectNoHandleLeak("stop missing",
                     [&] { EXPECT_TRUE(Probe().StopServiceByName("pk_no_such_service", 0, false, stopped, kNoWait)); });
  EXPECT_EQ(stopped, "");
  EXPECT_FALSE(Api().ServiceExists("pk_no_such_service"));
  ExpectNoHandleLeak("stopped? missing", [&] { EXPECT_THROW(Probe().IsServiceStopped("pk_no_such_service"), EWindowsAPIError); });
}

TEST_F(Services, DependentsStopFirstAndRestartInReverse) {
  std::string a = Create("a", "");
  std::string b = Create("b", "", {a});
  std::string c = Create("c", "", {b});
  StartRaw(a);
  StartRaw(b);
  StartRaw(c);
  DeleteFileA(log_.c_str());

  std::string stopped;
  ExpectNoHandleLeak("stop chain", [&] { EXPECT_TRUE(Probe().StopServiceByName(a, 0, false, stopped, kNoWait)); });
  for (const auto& s : {a, b, c}) EXPECT_EQ(State(s), static_cast<DWORD>(SERVICE_STOPPED)) << s;
  std::vector<std::string> events = Events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0], "stop " + c);
  EXPECT_EQ(events[1], "stop " + b);
  EXPECT_EQ(events[2], "stop " + a);
  // Most recently stopped first.
  EXPECT_EQ(stopped, "'" + b + "' '" + c + "'");

  DeleteFileA(log_.c_str());
  ExpectNoHandleLeak("restart chain", [&] { EXPECT_TRUE(Probe().StartServiceByName(a, 0, false, stopped, kNoWait)); });
  EXPECT_EQ(Events(), (std::vector<std::string>{"start " + a, "start " + b, "start " + c}));
}

// The index of an event in the services' log, or -1.
int EventAt(const std::vector<std::string>& events, const std::string& event) {
  for (size_t i = 0; i < events.size(); ++i)
    if (events[i] == event) return static_cast<int>(i);
  return -1;
}

// A base service, two dependents, one of them with a dependent of its own: the restart stops
// every dependent before what it depends on and starts each after what it depends on.
TEST_F(Services, RestartBringsTheDependentsBack) {
  std::string a = Create("a", "");
  std::string b = Create("b", "", {a});
  std::string c = Create("c", "", {a});
  std::string d = Create("d", "", {b});
  for (const auto& s : {a, b, c, d}) StartRaw(s);
  DeleteFileA(log_.c_str());

  std::string notRestarted = "stale";
  ExpectNoHandleLeak("restart", [&] { EXPECT_TRUE(Probe().RestartServiceByName(a, 0, false, notRestarted, kNoWait)); });
  EXPECT_EQ(notRestarted, "");
  for (const auto& s : {a, b, c, d}) EXPECT_EQ(State(s), static_cast<DWORD>(SERVICE_RUNNING)) << s;
  const std::vector<std::string> events = Events();
  ASSERT_EQ(events.size(), 8u);
  for (const auto& s : {a, b, c, d}) {
    EXPECT_LT(EventAt(events, "stop " + s), 4) << s;
    EXPECT_GE(EventAt(events, "start " + s), 4) << s;
  }
  EXPECT_LT(EventAt(events, "stop " + d), EventAt(events, "stop " + b));
  EXPECT_EQ(events[3], "stop " + a);
  EXPECT_EQ(events[4], "start " + a);
  EXPECT_LT(EventAt(events, "start " + b), EventAt(events, "start " + d));

  // A stopped service is only started.
  std::string single = Create("single", "");
  DeleteFileA(log_.c_str());
  EXPECT_TRUE(Probe().RestartServiceByName(single, 0, false, notRestarted, kNoWait));
  EXPECT_EQ(Events(), std::vector<std::string>{"start " + single});
}

// A dependent that refuses to start keeps none of the others from starting; the failure comes
// after all were tried, and the list names the one left stopped.
TEST_F(Services, RestartTriesEveryDependent) {
  const std::string flag = log_ + ".refuse";
  std::string a = Create("a", "");
  std::string b = Create("b", "", {a});
  std::string c = Create("c", "refuseif=" + flag, {a});
  std::string d = Create("d", "", {b});
  for (const auto& s : {a, b, c, d}) StartRaw(s);
  ASSERT_TRUE(UniqueHandle(CreateFileA(flag.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr)));
  DeleteFileA(log_.c_str());

  std::string notRestarted;
  ExpectNoHandleLeak("restart with a refusal", [&] {
    EXPECT_THROW(Probe().RestartServiceByName(a, 1500, false, notRestarted, kNoWait), EWindowsAPIError);
  });
  DeleteFileA(flag.c_str());
  EXPECT_EQ(notRestarted, "'" + c + "'");
  for (const auto& s : {a, b, d}) EXPECT_EQ(State(s), static_cast<DWORD>(SERVICE_RUNNING)) << s;
  EXPECT_EQ(State(c), static_cast<DWORD>(SERVICE_STOPPED));
  const std::vector<std::string> events = Events();
  EXPECT_GE(EventAt(events, "refuse " + c), 0);
  EXPECT_GT(EventAt(events, "start " + b), EventAt(events, "start " + a));
  EXPECT_GT(EventAt(events, "start " + d), EventAt(events, "start " + b));

  // A missing service: nothing to stop, nothing started, and it is named as not running.
  EXPECT_FALSE(Probe().RestartServiceByName("pk_no_such_service", 0, false, notRestarted, kNoWait));
  EXPECT_EQ(notRestarted, "'pk_no_such_service'");
}

// The base itself failing to start leaves its stopped dependents stopped, without trying them.
TEST_F(Services, RestartOfARefusingBaseLeavesItsDependentsStopped) {
  const std::string flag = log_ + ".refuse";
  std::string a = Create("a", "refuseif=" + flag);
  std::string b = Create("b", "", {a});
  StartRaw(a);
  StartRaw(b);
  ASSERT_TRUE(UniqueHandle(CreateFileA(flag.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr)));
  std::string notRestarted;
  EXPECT_THROW(Probe().RestartServiceByName(a, 1500, false, notRestarted, kNoWait), EWindowsAPIError);
  DeleteFileA(flag.c_str());
  EXPECT_EQ(notRestarted, "'" + a + "' '" + b + "'");
  EXPECT_EQ(State(b), static_cast<DWORD>(SERVICE_STOPPED));
  const std::vector<std::string> events = Events();
  EXPECT_EQ(std::count(events.begin(), events.end(), "start " + b), 1) << "b started only before the restart";
  EXPECT_GE(EventAt(events, "refuse " + a), 0);
}

// A service without a display name elsewhere in the prefix: the stand-in of advapi32 still
// answers the dependents and the enumeration in batches.
TEST_F(Services, ServiceWithoutDisplayNameInThePrefix) {
  const std::string bare = CreateWithoutDisplayName("bare", "");
  const std::string a = Create("a", "");
  const std::string b = Create("b", "", {a});
  StartRaw(a);
  StartRaw(b);
  std::string stopped;
  EXPECT_TRUE(Probe().StopServiceByName(a, 0, false, stopped, kNoWait));
  EXPECT_EQ(stopped, "'" + b + "'");
  EXPECT_EQ(State(b), static_cast<DWORD>(SERVICE_STOPPED));

  SetEnvironmentVariableA("PK_ENUM_BATCH", "3");
  struct Unset {
    ~Unset() { SetEnvironmentVariableA("PK_ENUM_BATCH", nullptr); }
  } unset;
  EXPECT_TRUE(Probe().ServiceExists(bare));
}

TEST_F(Services, StoppedDependentsAreReportedEvenWhenALaterStopFails) {
  std::string a = Create("a", "");
  std::string b = Create("b", "stopdelay=3000", {a});
  std::string c = Create("c", "", {b});
  StartRaw(a);
  StartRaw(b);
  StartRaw(c);
  std::string stopped;
  EXPECT_THROW(Probe().StopServiceByName(a, 400, false, stopped, kNoWait), EWindowsAPIError);
  EXPECT_EQ(stopped, "'" + c + "'");
  EXPECT_EQ(State(c), static_cast<DWORD>(SERVICE_STOPPED));
  EXPECT_EQ(State(a), static_cast<DWORD>(SERVICE_RUNNING));
}

TEST_F(Services, StoppedDependentIsNeitherStoppedNorListed) {
  std::string a = Create("a", "");
  std::string b = Create("b", "", {a});
  std::string c = Create("c", "", {a});
  StartRaw(a);
  StartRaw(c);
  std::string stopped;
  EXPECT_TRUE(Probe().StopServiceByName(a, 0, false, stopped, kNoWait));
  EXPECT_EQ(stopped, "'" + c + "'");
  EXPECT_EQ(State(a), static_cast<DWORD>(SERVICE_STOPPED));
}

TEST_F(Services, StopRefusedBeforeAnythingIsStopped) {
  std::string a = Create("a", "");
  std::string fine = Create("fine", "", {a});
  std::string stubborn = Create("stubborn", "nostop", {a});
  StartRaw(a);
  StartRaw(fine);
  StartRaw(stubborn);
  std::string stopped = "stale";
  ExpectNoHandleLeak("refused by dependent",
                     [&] { EXPECT_FALSE(Probe().StopServiceByName(a, 0, false, stopped, kNoWait)); });
  EXPECT_EQ(stopped, "");
  for (const auto& s : {a, fine, stubborn}) EXPECT_EQ(State(s), static_cast<DWORD>(SERVICE_RUNNING)) << s;
  // The service itself refusing stop.
  EXPECT_FALSE(Probe().StopServiceByName(stubborn, 0, false, stopped, kNoWait));
  EXPECT_EQ(State(stubborn), static_cast<DWORD>(SERVICE_RUNNING));
}

TEST_F(Services, StartAfterListSkipsRunningAndReportsMissing) {
  std::string main = Create("main", "");
  std::string running = Create("running", "");
  std::string idle = Create("idle", "");
  StartRaw(running);
  std::string list = "'" + running + "' 'pk_no_such_service' '' '" + idle + "'";
  EXPECT_FALSE(Probe().StartServiceByName(main, 0, false, list, kNoWait));
  for (const auto& s : {main, running, idle}) EXPECT_EQ(State(s), static_cast<DWORD>(SERVICE_RUNNING)) << s;
  EXPECT_TRUE(Probe().StartServiceByName(main, 0, false, "'" + running + "'", kNoWait));
}

TEST_F(Services, PendingStatesAreWaitedForOnlyWithAllowPending) {
  std::string slowStart = Create("slowstart", "startdelay=1500");
  StartRaw(slowStart, false);
  ASSERT_EQ(State(slowStart), static_cast<DWORD>(SERVICE_START_PENDING));
  EXPECT_FALSE(Probe().StartServiceByName(slowStart, 0, false, "", kNoWait));
  // Starting again would fail with "already running": the job only waits.
  EXPECT_TRUE(Probe().StartServiceByName(slowStart, 0, true, "", kNoWait));
  EXPECT_EQ(State(slowStart), static_cast<DWORD>(SERVICE_RUNNING));

  std::string slowStop = Create("slowstop", "stopdelay=1500");
  StartRaw(slowStop);
  {
    const UniqueServiceHandle h(OpenServiceA(scm_.get(), slowStop.c_str(), SERVICE_STOP));
    SERVICE_STATUS s{};
    ASSERT_TRUE(ControlService(h.get(), SERVICE_CONTROL_STOP, &s));
  }
  ASSERT_EQ(State(slowStop), static_cast<DWORD>(SERVICE_STOP_PENDING));
  std::string stopped;
  EXPECT_FALSE(Probe().StopServiceByName(slowStop, 0, false, stopped, kNoWait));
  EXPECT_TRUE(Probe().StopServiceByName(slowStop, 0, true, stopped, kNoWait));
  EXPECT_EQ(State(slowStop), static_cast<DWORD>(SERVICE_STOPPED));
}

TEST_F(Services, ShortTimeoutExpires) {
  std::string svc = Create("slow", "startdelay=4000");
  LONG before = OpenHandles();
  const auto e = ExpectRaises<EWindowsAPIError>([&] { Probe().StartServiceByName(svc, 400, false, "", kNoWait); },
                                                "StartServiceByName");
  EXPECT_EQ(e.ErrorCode, 0u);
  EXPECT_EQ(e.APIName, "TimeoutStartService");
  EXPECT_EQ(e.CallerMessage, Expected("Error running service '%s': timeout expired",
                                      u"Ошибка запуска сервиса \"%s\": время ожидания истекло", DisplayName(svc)));
  EXPECT_EQ(OpenHandles(), before);
  EXPECT_EQ(State(svc), static_cast<DWORD>(SERVICE_START_PENDING));
}

TEST_F(Services, ShortStopTimeoutExpires) {
  std::string svc = Create("slowstop", "stopdelay=4000");
  StartRaw(svc);
  std::string stopped;
  LONG before = OpenHandles();
  const auto e = ExpectRaises<EWindowsAPIError>([&] { Probe().StopServiceByName(svc, 400, false, stopped, kNoWait); },
                                                "StopServiceByName");
  EXPECT_EQ(e.ErrorCode, 0u);
  EXPECT_EQ(e.APIName, "TimeoutControlService");
  EXPECT_EQ(e.CallerMessage, Expected("Error stopping service '%s': timeout expired",
                                      u"Ошибка остановки сервиса \"%s\": время ожидания истекло", DisplayName(svc)));
  EXPECT_EQ(OpenHandles(), before);
  EXPECT_EQ(State(svc), static_cast<DWORD>(SERVICE_STOP_PENDING));
}

TEST_F(Services, CancelledWaitClosesEverything) {
  std::string svc = Create("slow", "startdelay=3000");
  int calls = 0;
  struct Canceller {
    static void OnWait(void* object, void* window) {
      ++*static_cast<int*>(object);
      static_cast<TWaitWnd*>(window)->Cancel();
    }
  };
  LONG before = OpenHandles();
  const auto e = ExpectRaises<EWaitWndError>(
      [&] {
        Probe().StartServiceByName(svc, 0, false, "", MethodCallback{&calls, &Canceller::OnWait});
      },
      "StartServiceByName");
  EXPECT_EQ(e.Message(), SErrWaitCanceled());
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(OpenHandles(), before);
}

// ---- ending a service stuck in STOP_PENDING ----

// An environment variable of this process, set while it lives (the probe library reads it).
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) { SetEnvironmentVariableA(name, value.c_str()); }
  ~ScopedEnv() { SetEnvironmentVariableA(name_, nullptr); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
};

class StuckServices : public Services {
 protected:
  // A handle to the service's running process, to see whether it has gone.
  UniqueHandle ProcessHandleOf(const std::string& name) {
    EXPECT_NE(ProcessOf(name), 0u) << name;
    return OpenProcessOf(name);
  }
  static bool Gone(const UniqueHandle& process) { return ServiceFixture::Gone(process.get()); }

  // Services that the manager starts in one process of the test program (a shared host): one
  // command line naming them all.
  std::vector<std::string> CreateShared(const std::vector<std::string>& tags, const std::string& args) {
    std::vector<std::string> names;
    std::string command = "\"" + TestBinDir() + "testsvc.exe\" log=" + log_ + " " + args;
    for (const auto& tag : tags) {
      names.push_back(UniqueName(tag));
      command += " name=" + names.back();
    }
    for (const auto& name : names) {
      const UniqueServiceHandle h(CreateServiceA(scm_.get(), name.c_str(), DisplayName(name).c_str(),
                                                 SERVICE_ALL_ACCESS, SERVICE_WIN32_SHARE_PROCESS, SERVICE_DEMAND_START,
                                                 SERVICE_ERROR_NORMAL, command.c_str(), nullptr, nullptr, nullptr,
                                                 nullptr, nullptr));
      EXPECT_TRUE(h) << "CreateService " << name << ": " << GetLastError();
      if (!h) continue;
      created_.push_back(name);
    }
    return names;
  }
};

// The stop waits the given seconds, then the stuck process is terminated and the service counts
// as stopped. Under Wine the manager still says STOP_PENDING, with the old process id: a start
// answers false for that state as for any other, and only a restart, which ends the process
// itself (here: finds it ended, through a handle it has checked), starts the service again.
TEST_F(StuckServices, StuckServiceIsEndedAndOnlyItsRestartStartsIt) {
  const std::string svc = Create("stuck", "stopdelay=5000");
  StartRaw(svc);
  const UniqueHandle process = ProcessHandleOf(svc);
  ASSERT_TRUE(process.valid());
  std::string stopped = "stale";
  ExpectNoHandleLeak("stop with kill",
                     [&] { EXPECT_TRUE(Probe().StopServiceByName(svc, 0, false, stopped, kNoWait, 1)); });
  EXPECT_EQ(stopped, "");
  EXPECT_TRUE(Gone(process));
  EXPECT_EQ(Events(), std::vector<std::string>{"start " + svc}) << "ended before its own stop";

  const DWORD state = State(svc);
  ASSERT_TRUE(state == SERVICE_STOP_PENDING || state == SERVICE_STOPPED) << state;
  ExpectNoHandleLeak("start after kill", [&] {
    EXPECT_EQ(Probe().StartServiceByName(svc, 0, true, "", kNoWait), state == SERVICE_STOPPED);
  });
  std::string notRestarted = "stale";
  ExpectNoHandleLeak("restart after kill", [&] {
    EXPECT_TRUE(Probe().RestartServiceByName(svc, 0, true, notRestarted, kNoWait, 1));
  });
  EXPECT_EQ(notRestarted, "");
  EXPECT_EQ(State(svc), static_cast<DWORD>(SERVICE_RUNNING));
  EXPECT_EQ(Events(), (std::vector<std::string>{"start " + svc, "start " + svc}));

  // A stop that ends in time kills nothing.
  const std::string quick = Create("quick", "stopdelay=300");
  StartRaw(quick);
  const UniqueHandle quickProcess = ProcessHandleOf(quick);
  EXPECT_TRUE(Probe().StopServiceByName(quick, 0, false, stopped, kNoWait, 5));
  EXPECT_EQ(State(quick), static_cast<DWORD>(SERVICE_STOPPED));
  EXPECT_EQ(Events().back(), "stop " + quick) << "stopped by itself";
}

// A stuck base or a stuck dependent: the restart ends it on the way down and starts everything
// again, each after what it depends on.
TEST_F(StuckServices, RestartEndsTheStuckOneAndStartsAll) {
  for (const bool baseStuck : {false, true}) {
    SCOPED_TRACE(baseStuck ? "base stuck" : "dependent stuck");
    const std::string a = Create("a", baseStuck ? "stopdelay=5000" : "");
    const std::string b = Create("b", baseStuck ? "" : "stopdelay=5000", {a});
    StartRaw(a);
    StartRaw(b);
    const UniqueHandle stuck = ProcessHandleOf(baseStuck ? a : b);
    DeleteFileA(log_.c_str());
    std::string notRestarted = "stale";
    ExpectNoHandleLeak("restart with kill",
                       [&] { EXPECT_TRUE(Probe().RestartServiceByName(a, 0, false, notRestarted, kNoWait, 1)); });
    EXPECT_EQ(notRestarted, "");
    EXPECT_TRUE(Gone(stuck));
    for (const auto& s : {a, b}) EXPECT_EQ(State(s), static_cast<DWORD>(SERVICE_RUNNING)) << s;
    const std::vector<std::string> expected =
        baseStuck ? std::vector<std::string>{"stop " + b, "start " + a, "start " + b}
                  : std::vector<std::string>{"stop " + a, "start " + a, "start " + b};
    EXPECT_EQ(Events(), expected);
  }
}

// Two services of one process: ending the process for one would end the other, so the stop
// fails naming it and nothing is terminated. Wine runs each service in a process of its own,
// so the probe library reports the second in the first one's process, as Windows reports a
// shared host; the comparison and the refusal are the library's.
TEST_F(StuckServices, SharedProcessIsNotEnded) {
  const std::vector<std::string> names = CreateShared({"host1", "host2"}, "stopdelay=3000");
  ASSERT_EQ(names.size(), 2u);
  StartRaw(names[0]);
  StartRaw(names[1]);
  const UniqueHandle first = ProcessHandleOf(names[0]);
  const UniqueHandle second = ProcessHandleOf(names[1]);
  const ScopedEnv same("PK_SAME_PROCESS", names[0] + ";" + names[1]);
  std::string stopped;
  LONG before = OpenHandles();
  const auto e = ExpectRaises<EWindowsAPIError>(
      [&] { Probe().StopServiceByName(names[0], 0, false, stopped, kNoWait, 1); }, "StopServiceByName");
  EXPECT_EQ(e.ErrorCode, 0u);
  EXPECT_EQ(e.APIName, "SharedServiceProcess");
  EXPECT_NE(e.CallerMessage.find("'" + names[1] + "'"), std::string::npos) << e.CallerMessage;
  EXPECT_NE(e.CallerMessage.find(DisplayName(names[0])), std::string::npos) << e.CallerMessage;
  EXPECT_EQ(OpenHandles(), before);
  EXPECT_FALSE(Gone(first));
  EXPECT_FALSE(Gone(second));
  EXPECT_EQ(State(names[1]), static_cast<DWORD>(SERVICE_RUNNING));
  // The first ends its stop by itself.
  EXPECT_TRUE(WaitState(names[0], SERVICE_STOPPED));
  EXPECT_EQ(State(names[1]), static_cast<DWORD>(SERVICE_RUNNING));
}

// A process id that cannot be opened (gone, or never there): the stop fails with the system's
// reason and the service's own process is left alone.
TEST_F(StuckServices, ProcessThatCannotBeOpenedIsReported) {
  const std::string svc = Create("unreachable", "stopdelay=3000");
  StartRaw(svc);
  const UniqueHandle process = ProcessHandleOf(svc);
  const ScopedEnv pid("PK_STATUS_PID", "4294967292");
  std::string stopped;
  LONG before = OpenHandles();
  const auto e = ExpectRaises<EWindowsAPIError>([&] { Probe().StopServiceByName(svc, 0, false, stopped, kNoWait, 1); },
                                                "StopServiceByName");
  EXPECT_EQ(e.ErrorCode, static_cast<uint32_t>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(e.APIName, "OpenProcess");
  EXPECT_EQ(e.CallerMessage, Expected("Error ending process 4294967292 of service '%s'",
                                      u"Ошибка завершения процесса 4294967292 сервиса \"%s\"", DisplayName(svc)));
  EXPECT_EQ(OpenHandles(), before);
  EXPECT_FALSE(Gone(process));
  // Nor does such a service count as stopped for a start.
  EXPECT_FALSE(Probe().StartServiceByName(svc, 0, false, "", kNoWait));
  EXPECT_TRUE(WaitState(svc, SERVICE_STOPPED));
}

// Another program, running while the test lasts: its standard input is a pipe that stays
// open and empty, so the command interpreter waits on it.
class Stranger {
 public:
  Stranger() {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    CreatePipe(input_.put(), keep_.put(), &sa, 0);
    SetHandleInformation(keep_.get(), HANDLE_FLAG_INHERIT, 0);
    UniqueHandle nul(CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr));
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = input_.get();
    si.hStdOutput = nul.get();
    si.hStdError = nul.get();
    std::string command = "cmd.exe /q";
    PROCESS_INFORMATION pi{};
    if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
      process_.reset(pi.hProcess);
      const UniqueHandle thread(pi.hThread);  // only the process is kept
      id_ = pi.dwProcessId;
    }
  }
  ~Stranger() {
    if (process_.valid()) TerminateProcess(process_.get(), 0);
  }
  Stranger(const Stranger&) = delete;
  Stranger& operator=(const Stranger&) = delete;
  DWORD id() const { return id_; }
  bool Running() const { return process_.valid() && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT; }

 private:
  UniqueHandle input_, keep_, process_;
  DWORD id_ = 0;
};

// A stopping service's process id can be handed out again before the process is ended (under
// Wine the manager even reports the id of a process that has gone). The process is opened
// first and checked through that handle: the service must still report that id and
// STOP_PENDING, and the process must run the service's program. Otherwise the stop fails naming
// the process, and the other program, like the service's own process, is left alone. The
// probe library reports the other program's id as the service's: ids are not reused on demand.
TEST_F(StuckServices, ReusedProcessIdIsNotEnded) {
  const std::string svc = Create("reused", "stopdelay=4000");
  const Stranger stranger;
  ASSERT_TRUE(stranger.Running());
  const std::string strangerId = std::to_string(stranger.id());
  struct Case {
    const char* name;
    std::string reported;  // the ids the service reports, in turn
    const char* apiName;
  } cases[] = {
      {"another program has the id", strangerId, "ServiceProcessImage"},
      {"the service reports another id once it is opened", strangerId + ";" + std::to_string(stranger.id() + 4),
       "ServiceProcessId"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartRaw(svc);
    const UniqueHandle own = ProcessHandleOf(svc);
    const ScopedEnv pid("PK_STATUS_PID", c.reported);
    std::string stopped;
    LONG before = OpenHandles();
    const auto e =
        ExpectRaises<EWindowsAPIError>([&] { Probe().StopServiceByName(svc, 0, false, stopped, kNoWait, 1); }, c.name);
    EXPECT_EQ(e.ErrorCode, 0u);
    EXPECT_EQ(e.APIName, c.apiName);
    EXPECT_EQ(
        e.CallerMessage,
        FormatMessageArgs(Pattern("Error ending process %s of service '%s': it is no longer the service's process",
                                  u"Ошибка завершения процесса %s сервиса \"%s\": это уже не процесс сервиса"),
                          {strangerId, DisplayName(svc)}));
    EXPECT_EQ(OpenHandles(), before);
    EXPECT_TRUE(stranger.Running());
    EXPECT_FALSE(Gone(own));
    EXPECT_TRUE(WaitState(svc, SERVICE_STOPPED)) << "the service ends its stop by itself";
  }
}

// The program a service's configured command line starts, as a process reports it.
TEST(ServiceProcesses, ProgramOfTheConfiguredCommandLine) {
  struct Case {
    const char* binaryPath;
    std::vector<std::string> candidates;
  } cases[] = {
      {"\"C:\\Program Files\\App\\app.exe\" -k net", {"C:\\Program Files\\App\\app.exe"}},
      {"\"C:\\App\\app\"", {"C:\\App\\app", "C:\\App\\app.exe"}},
      {"C:\\App\\app.exe", {"C:\\App\\app.exe"}},
      {"  C:\\App\\app.exe /service", {"C:\\App\\app.exe", "C:\\App\\app.exe /service"}},
      {"C:\\Program Files\\App\\app.exe -x",
       {"C:\\Program", "C:\\Program.exe", "C:\\Program Files\\App\\app.exe", "C:\\Program Files\\App\\app.exe -x"}},
      {"\\??\\C:\\App\\app.exe", {"C:\\App\\app.exe"}},
      {"svchost.exe -k netsvcs", {"svchost.exe", "svchost.exe -k", "svchost.exe -k netsvcs"}},
      {"\"unclosed\\app.exe", {"unclosed\\app.exe"}},
      {"", {}},
      {"\"\"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ServiceProgramCandidates(c.binaryPath), c.candidates) << c.binaryPath;

  const std::string self = TestBinDir() + "testsvc.exe";
  std::string lower = self;
  CharLowerBuffA(lower.data(), static_cast<DWORD>(lower.size()));
  SetEnvironmentVariableA("PK_TEST_BIN", ExcludeBackslash(TestBinDir()).c_str());
  struct Match {
    std::string binaryPath;
    bool same;
  } matches[] = {
      {"\"" + self + "\" name=x log=y", true},
      {"\"" + lower + "\"", true},
      {self + " name=x", true},
      {ReplaceExt(self, "") + " name=x", true},
      {"\"%PK_TEST_BIN%\\testsvc.exe\" name=x", true},
      {"testsvc.exe name=x", true},
      {"\"" + TestBinDir() + "other.exe\" testsvc.exe", false},
      {"\"" + self + "x\"", false},
      {"cmd.exe", false},
  };
  for (const auto& m : matches) EXPECT_EQ(IsServiceProgramImage(self, m.binaryPath), m.same) << m.binaryPath;
  SetEnvironmentVariableA("PK_TEST_BIN", nullptr);
  EXPECT_FALSE(IsServiceProgramImage("", "\"" + self + "\""));
}

// A process id that another computer's manager reports names, here, some process of this
// computer: the stop fails and nothing is opened or ended. A start does not take such a
// service as stopped either.
TEST_F(StuckServices, ProcessOfAnotherComputerIsNotEnded) {
  const std::string svc = Create("remote", "stopdelay=3000");
  StartRaw(svc);
  const UniqueHandle process = ProcessHandleOf(svc);
  const ScopedEnv other("PK_MANAGER_OF", "\\\\PKOTHERHOST");
  Probe().MachineName = "\\\\PKOTHERHOST";
  std::string stopped;
  LONG before = OpenHandles();
  const auto e = ExpectRaises<EWindowsAPIError>([&] { Probe().StopServiceByName(svc, 0, false, stopped, kNoWait, 1); },
                                                "StopServiceByName");
  EXPECT_EQ(e.ErrorCode, 0u);
  EXPECT_EQ(e.APIName, "RemoteServiceProcess");
  EXPECT_EQ(e.CallerMessage,
            FormatMessageArgs(Pattern("Error ending the process of service '%s': it runs on machine '%s'",
                                      u"Ошибка завершения процесса сервиса \"%s\": он работает на машине \"%s\""),
                              {DisplayName(svc), "\\\\PKOTHERHOST"}));
  EXPECT_EQ(OpenHandles(), before);
  EXPECT_FALSE(Gone(process));
  EXPECT_FALSE(Probe().StartServiceByName(svc, 0, false, "", kNoWait));
  EXPECT_TRUE(WaitState(svc, SERVICE_STOPPED));
}

// This computer by its own name, in any letter case and with the backslashes of a UNC name;
// any other name is another computer.
TEST(ServiceProcesses, LocalMachineNames) {
  char own[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD size = sizeof own;
  ASSERT_TRUE(GetComputerNameA(own, &size));
  const std::string name(own, size);
  std::string lower = name;
  CharLowerBuffA(lower.data(), static_cast<DWORD>(lower.size()));
  struct Case {
    std::string machine;
    bool local;
  } cases[] = {
      {"", true}, {name, true}, {lower, true}, {"\\\\" + name, true}, {name + " ", true},
      {"PKOTHERHOST", false}, {"\\\\PKOTHERHOST", false}, {name + "X", false}, {"\\\\" + name + "\\share", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsLocalMachineName(c.machine), c.local) << c.machine;
}

TEST_F(Services, ControlCodesWaitForTheirStates) {
  std::string svc = Create("pausable", "pausable");
  StartRaw(svc);
  uint32_t scm = Api().OpenSCManager("", "", kServiceJobAccess);
  uint32_t h = Api().OpenService(scm, svc, SERVICE_ALL_ACCESS);
  struct Case {
    uint32_t code;
    DWORD expected;
  } cases[] = {
      {SERVICE_CONTROL_PAUSE, SERVICE_PAUSED},
      {SERVICE_CONTROL_INTERROGATE, SERVICE_PAUSED},
      {SERVICE_CONTROL_CONTINUE, SERVICE_RUNNING},
      {SERVICE_CONTROL_STOP, SERVICE_STOPPED},
  };
  for (const auto& c : cases) {
    SERVICE_STATUS s{};
    EXPECT_TRUE(Api().ControlServiceAndWait(h, c.code, 0, false, kNoWait, s)) << c.code;
    EXPECT_EQ(State(svc), c.expected) << ControlCodeName(c.code);
  }
  // Controls sent to the stopped service fail with the message of their code.
  struct Failure {
    uint32_t code;
    const char* english;
  } failures[] = {
      {SERVICE_CONTROL_STOP, "Error stopping service '%s'"},
      {SERVICE_CONTROL_PAUSE, "Error pausing service '%s'"},
      {SERVICE_CONTROL_CONTINUE, "Error continuing service '%s'"},
      {200, "Error sending control code 200 to service '%s'"},
  };
  for (const auto& f : failures) {
    const auto e = ExpectRaises<EWindowsAPIError>(
        [&] {
          SERVICE_STATUS s{};
          Api().ControlService(h, f.code, s);
        },
        "ControlService " + std::to_string(f.code));
    EXPECT_EQ(e.APIName, "ControlService");
    EXPECT_NE(e.ErrorCode, 0u);
    EXPECT_EQ(e.ErrorCode, Api().LastError);
    if (GetLanguageId() != kLangRussian) {
      std::string expected = f.english;
      expected.replace(expected.find("%s"), 2, DisplayName(svc));
      EXPECT_EQ(e.CallerMessage, expected);
    } else {
      EXPECT_NE(e.CallerMessage.find(DisplayName(svc)), std::string::npos) << e.CallerMessage;
    }
  }
  Api().CloseServiceHandle(h);
  Api().CloseServiceHandle(scm);
}

}  // namespace
