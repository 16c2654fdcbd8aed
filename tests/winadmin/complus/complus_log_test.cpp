// The "WAPI" entries of the COM+ operations. Logging is switched on by the command line, so
// these run in their own CTest run with /DebuggingClasses=WAPI and are skipped otherwise.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "diagnostics/debuglog.h"
#include "tests/common/logcapture.h"
#include "threadstore/threadstore.h"
#include "winadmin/complus.h"

using namespace winutil;
using namespace winutil::test;

// GCC does not pair a class's operator new with its destroying delete and warns wrongly.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

// The entries written while the body runs; an exception of the body ends it.
template <class F>
std::string LoggedText(F&& body) {
  LogCapture capture(LogCapturePath("pk_mts"));
  try {
    body();
  } catch (...) {
  }
  return capture.Text();
}

TEST(ComPlusLog, OperationsLogTheirArgumentsAndResults) {
  if (!DebugClassEnabled("WAPI")) GTEST_SKIP() << "runs with /DebuggingClasses=WAPI";
  ASSERT_TRUE(SUCCEEDED(EnsureOleInitialized()));
  // No catalog is registered here: MTSSupported answers false, the others raise.
  std::unique_ptr<TComponentServices> services(new TComponentServices);
  services->MachineName = "srv1";
  std::string text = LoggedText([&] {
    EXPECT_FALSE(services->MTSSupported());
    services->MTSIsApplicationExists("Sales App");
  });
  text += LoggedText([&] { services->MTSRunApplication("Sales App"); });
  text += LoggedText([&] { services->MTSStopApplication("Sales App"); });
  for (const char* line : {
           "WAPI\tMTSSupported\r\n",
           "WAPI\tMTSSupported-res\t0\r\n",
           "WAPI\tMTSIsApplicationExists\tsrv1\t\"Sales App\"\r\n",
           "WAPI\tMTSRunApplication\tsrv1\t\"Sales App\"\r\n",
           "WAPI\tMTSStopApplication\tsrv1\t\"Sales App\"\r\n",
       }) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "in\n" << text;
  }
  // A raised lookup writes no result.
  EXPECT_EQ(text.find("MTSIsApplicationExists-res"), std::string::npos) << text;
}

}  // namespace
