// Child program of the trace report tests: a real run of the library with object tracing, the
// records going to "<temp>\traceprobe<yyyy><mm>.log" when the marker "traceprobe.$s$" is there.
// PK_PROBE selects what it does; it prints the addresses of the objects the test must find.
//   clean   makes and frees a traced object, a string list and an exception
//   leak    the same, then leaves one TStringListDbg and one EWinAPIError alive on purpose
//   reuse   frees an object and makes the next one at the same address; prints both addresses
//   hold    makes an object, prints its address, and frees it once the event named by
//           PK_PROBE_EVENT is set (a second process can write the file meanwhile)
// A debug-log line is written between the records when the command line enables "PROBE".
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "base/owners.h"
#include "diagnostics/debuglog.h"
#include "diagnostics/exceptions.h"
#include "diagnostics/objectdbg.h"
#include "text/inttext.h"
#include "winadmin/tracedlists.h"

using namespace winutil;

// GCC does not pair a class's operator new with its destroying delete and warns wrongly.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

std::string Address(const void* p) { return IntToHex8(static_cast<int32_t>(reinterpret_cast<uintptr_t>(p))); }

void LogProbe(const char* step) {
  if (DebugClassEnabled("PROBE")) DebugLog({"PROBE", step, "between the records"});
}

void MakeAndFree() {
  std::make_unique<TObjectDbg>();
  LogProbe("object");
  delete new TStringListDbg();
  LogProbe("list");
  CreateWinAPIError<EWinAPIError>("probe", 5, "ProbeCall").reset();
}

}  // namespace

int main() {
  const char* env = std::getenv("PK_PROBE");
  const std::string mode = env ? env : "";
  if (mode == "clean" || mode == "leak") {
    MakeAndFree();
    if (mode == "leak") {
      auto* list = new TStringListDbg();
      auto* error = CreateWinAPIError<EWinAPIError>("probe leak", 5, "ProbeCall").release();
      std::printf("%s %s", Address(list).c_str(), Address(error).c_str());
    }
  } else if (mode == "reuse") {
    auto first = std::make_unique<TObjectDbg>();
    const std::string a = Address(first.get());
    first.reset();
    auto second = std::make_unique<TObjectDbg>();
    std::printf("%s %s", a.c_str(), Address(second.get()).c_str());
  } else if (mode == "hold") {
    const char* name = std::getenv("PK_PROBE_EVENT");
    const winutil::UniqueHandle go(name ? OpenEventA(SYNCHRONIZE, FALSE, name) : nullptr);
    if (!go) return 3;
    auto object = std::make_unique<TObjectDbg>();
    std::printf("%s", Address(object.get()).c_str());
    std::fflush(stdout);
    WaitForSingleObject(go.get(), 30000);
    object.reset();
  }
  std::fflush(stdout);
  return 0;
}
