// Child program of the debug-log tests; its command line is exactly the one the test wrote, so
// "DebuggingClasses" comes from there. PK_DLMODE selects what it does:
//   lines      the entries of the log-line tests, under PK_DLSTYLE style flags
//   wapi       a failed load through the logged calls and the last-error wrappers
//   trace      an exception made, raised and caught, and an abort object thrown and caught
//   lasterr    every logging operation with standard output gone, checking the last error
//   exchange   PK_DLCOUNT entries of class TEST, each asking when the wait marker exists
//   burst      PK_DLTHREADS threads at once, each writing PK_DLCOUNT entries of class BURST
//              ("BURST <process id> T<thread> <number>"), file only, PK_DLPAUSE ms apart
// Results go to standard error, one per line (standard output carries the console copies).
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/owners.h"
#include "diagnostics/debuglog.h"
#include "diagnostics/debugmsg.h"
#include "diagnostics/exceptions.h"
#include "threadstore/threadstore.h"
#include "diagnostics/winapilog.h"
#include "tests/common/startgate.h"

using namespace winutil;
using namespace winutil::test;

namespace {

void Out(const std::string& s) {
  std::fprintf(stderr, "%s\n", s.c_str());
  std::fflush(stderr);
}

int EnvInt(const char* name, int def) {
  const char* v = std::getenv(name);
  return v ? std::atoi(v) : def;
}

// A lazy global whose clean-up reports that the library's exit chain ran.
LazyGlobal g_marker;
void MarkerCleanup() {
  FinalizeLazyGlobal(g_marker, [](uintptr_t) { Out("exit-chain"); });
}
void RegisterExitMarker() {
  LazyGlobalValue(g_marker, &MarkerCleanup, ProcessLockProvider(), [] { return uintptr_t{1}; });
}

void Lines() {
  TDebugInfo* info = GetDebugInfo();
  info->StyleFlags = static_cast<uint8_t>(EnvInt("PK_DLSTYLE", 0));
  info->OutputFlags = static_cast<uint8_t>(EnvInt("PK_DLOUT", 0));
  std::string text;
  for (const char* cls : {"WAPI", "INFO", "ERR", "wapi"}) Out(std::string(cls) + "=" + (DebugClassEnabled(cls) ? "1" : "0"));
  if (DebugClassEnabled("WAPI")) {
    DebugLog({"WAPI", "GetLastError-res", "00000005h", "Access is denied"}, text);
    Out("text:" + text);
  }
  if (DebugClassEnabled("INFO")) {
    DebugLog({"INFO", "Empty", "", std::string("Key=\xCF\xF0\xE8")}, text);
    Out("text:" + text);
  }
  if (DebugClassEnabled("ERR")) {
    // A rendering that raises: a string longer than any string can be.
    DebugLog({"ERR", "Bad", std::string_view("x", 1), TArg(std::string_view("x", 0xFFFFFFF0u))}, text);
    Out("text:" + text);
  }
}

void Wapi() {
  HMODULE h = wapi::LoadLibrary("no_such_library_here.dll");
  DWORD code = wapi::GetLastError();
  Out("load=" + std::to_string(reinterpret_cast<uintptr_t>(h)) + " code=" + std::to_string(code));
  ::SetLastError(0);
  Out("zero=" + std::to_string(wapi::GetLastError()));
  char small[4];
  DWORD n = wapi::GetModuleFileName(nullptr, small, sizeof small);
  Out("short=" + std::to_string(n));
}

void Trace() {
  try {
    CreateWinAPIError("Trace test", 5, "OpenThing")->Raise();
  } catch (const EWinAPIError& e) {
    Out(std::string("caught ") + e.ClassName());
  }
  try {
    throw ABORTED_BY_USER();
  } catch (const ABORTED_BY_USER& a) {
    Out(std::string("caught ") + a.ClassName());
  }
}

void LastErr() {
  SetStdHandle(STD_OUTPUT_HANDLE, nullptr);
  TDebugInfo* info = GetDebugInfo();
  const DWORD mark = 0x1234;
  auto check = [&](const char* what, auto op) {
    ::SetLastError(mark);
    op();
    Out(std::string(what) + "=" + std::to_string(::GetLastError()));
  };
  check("enabled", [] { DebugClassEnabled("WAPI"); });
  check("declare", [] { DeclareDebugClass("NEWCLASS"); });
  check("log", [] { DebugLog({"WAPI", "x", "y z"}); });
  // The log file cannot be written: a directory stands where it should be.
  char tmp[MAX_PATH];
  GetTempPathA(MAX_PATH, tmp);
  info->LogFileName = std::string(tmp) + "dl_dir_not_file.log";
  CreateDirectoryA(info->LogFileName.c_str(), nullptr);
  check("log-to-dir", [] { DebugLog({"WAPI", "x"}); });
  info->LogFileName.clear();
  check("systext", [] { SysErrorText(5); });
  check("create", [] { CreateWinAPIError("m", 2, "Api"); });
  check("exception", [] { CreateException<ERegistryExceptionStd>("m"); });
  check("wapi-get", [] { wapi::GetLastError(); });
}

void Exchange() {
  RegisterExitMarker();
  std::atexit([] { Out("atexit"); });
  const int count = EnvInt("PK_DLCOUNT", 6);
  Out(std::string("start info=") + (DebugClassEnabled("INFO") ? "1" : "0"));
  try {
    for (int i = 1; i <= count; ++i) {
      try {
        if (DebugClassEnabled("TEST")) DebugLog({"TEST", "E" + std::to_string(i)});
        TDebugInfo* info = GetDebugInfo();
        Out("E" + std::to_string(i) + " skip=" + std::to_string(info->SkipCount) +
            " style=" + std::to_string(info->StyleFlags) + " info=" + (DebugClassEnabled("INFO") ? "1" : "0"));
      } catch (const ExceptionDbg&) {
        Out("caught-library");
      } catch (const std::exception&) {
        Out("caught-std");
      }
    }
  } catch (const ABORTED_BY_USER&) {
    Out("aborted");
  }
  Out("done");
}

DWORD WINAPI BurstThread(void* arg) {
  const int thread = static_cast<int>(reinterpret_cast<intptr_t>(arg));
  const int count = EnvInt("PK_DLCOUNT", 100);
  const std::string process = std::to_string(GetCurrentProcessId());
  const std::string name = "T" + std::to_string(thread);
  const int pause = EnvInt("PK_DLPAUSE", 0);
  if (!DebugClassEnabled("BURST")) return 1;
  GetDebugInfo()->OutputFlags = doNoConsole;
  for (int i = 0; i < count; ++i) {
    DebugLog({"BURST", process, name, i});
    if (pause) Sleep(pause);
  }
  return 0;
}

void Burst() {
  const int threads = EnvInt("PK_DLTHREADS", 1);
  WaitAtStartGate();
  std::vector<UniqueHandle> handles;
  for (int t = 0; t < threads; ++t)
    handles.emplace_back(CreateThread(nullptr, 0, &BurstThread, reinterpret_cast<void*>(static_cast<intptr_t>(t)), 0,
                                      nullptr));
  for (const UniqueHandle& h : handles) WaitForSingleObject(h.get(), INFINITE);
  Out("burst done");
}

}  // namespace

int main() {
  _setmode(_fileno(stderr), _O_BINARY);
  const char* env = std::getenv("PK_DLMODE");
  std::string mode = env ? env : "";
  if (mode == "lines") Lines();
  else if (mode == "wapi") Wapi();
  else if (mode == "trace") Trace();
  else if (mode == "lasterr") LastErr();
  else if (mode == "exchange") Exchange();
  else if (mode == "burst") Burst();
  std::fflush(stdout);
  return 0;
}
