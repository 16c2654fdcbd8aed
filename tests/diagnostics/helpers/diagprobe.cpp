// Child program of the diagnostics tests. PK_PROBE selects what it does; its command line is
// exactly the one the test wrote, so option lookups see that line.
//   args                       the arguments as the runtime splits them
//   param:NAME:FIRST:LAST;...  option lookups
//   lang                       the language identifier and the "Error" message in hexadecimal
//   lang-set:ID                the same after SetLanguageId(ID), made before any message
//   lang-reset:ID              a message first, then SetLanguageId(ID), then the same as lang
//   trace-pair / trace-leak    a traced object made and freed / made and left
//   trace-cust                 one counted record of the custom kind, never released
//   trace-burst                PK_PROBE_THREADS threads at once, each making and freeing
//                              PK_PROBE_COUNT traced objects
//   trace-throw                a traced object whose constructor throws, caught
//   trace-nomem                a summary whose first allocation fails, then a summary made by
//                              another thread: "<raised> <taken>", 1 each when the first raised
//                              bad_alloc and the second got the counters' lock within 10 s
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/owners.h"
#include "diagnostics/language.h"
#include "diagnostics/objectdbg.h"
#include "diagnostics/params.h"
#include "runtime/cmdline.h"
#include "text/inttext.h"
#include "text/strings.h"
#include "tests/common/startgate.h"

using namespace winutil;
using namespace winutil::test;

// GCC does not pair a class's operator new with its destroying delete and warns wrongly.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// The program's allocations, of which the next one fails once armed.
std::atomic<bool> g_failNextAllocation{false};

void* operator new(std::size_t size) {
  if (g_failNextAllocation.exchange(false)) throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

int EnvInt(const char* name, int def) {
  const char* v = std::getenv(name);
  return v ? std::atoi(v) : def;
}

DWORD WINAPI TraceBurstThread(void*) {
  const int count = EnvInt("PK_PROBE_COUNT", 100);
  for (int i = 0; i < count; ++i) std::make_unique<TObjectDbg>();
  return 0;
}

void TraceBurst() {
  WaitAtStartGate();
  std::vector<UniqueHandle> threads;
  for (int t = EnvInt("PK_PROBE_THREADS", 1); t > 0; --t)
    threads.emplace_back(CreateThread(nullptr, 0, &TraceBurstThread, nullptr, 0, nullptr));
  for (const UniqueHandle& h : threads) WaitForSingleObject(h.get(), INFINITE);
}

// Made as the wait window is when its window cannot be created: the traced base is whole, then
// the derived constructor throws.
struct TFailingDbg : TObjectDbg {
  PK_TRACED_CLASS(TFailingDbg)
 public:
  TFailingDbg() : TObjectDbg(TracedAs<TFailingDbg>{}) {
    std::printf("%s", IntToHex8(static_cast<int32_t>(reinterpret_cast<uintptr_t>(this))).c_str());
    throw std::runtime_error("Error creating window");
  }
  int extra[2] = {};

 protected:
  ~TFailingDbg() override = default;
};

DWORD WINAPI SummaryThread(void*) {
  TraceSummary();
  return 0;
}

// The summary is made while the counters are being written: a summary that runs out of memory
// must leave their lock free for the next one.
void SummaryOutOfMemory() {
  bool raised = false;
  g_failNextAllocation = true;
  try {
    TraceSummary();
  } catch (const std::bad_alloc&) {
    raised = true;
  }
  g_failNextAllocation = false;
  HANDLE thread = CreateThread(nullptr, 0, &SummaryThread, nullptr, 0, nullptr);
  const bool taken = WaitForSingleObject(thread, 10000) == WAIT_OBJECT_0;
  std::printf("%d %d", raised ? 1 : 0, taken ? 1 : 0);
  std::fflush(stdout);
  // A thread left spinning on the lock would hold up the program's end.
  if (!taken) TerminateProcess(GetCurrentProcess(), 3);
  CloseHandle(thread);
}

}  // namespace

int main() {
  const char* env = std::getenv("PK_PROBE");
  std::string mode = env ? env : "";
  if (mode == "args") {
    std::printf("%d", ParamCount());
    for (int i = 1; i <= ParamCount(); ++i) std::printf("[%s]", ParamStr(i).c_str());
  } else if (mode.rfind("param:", 0) == 0) {
    size_t pos = 0;
    while (pos < mode.size()) {
      size_t end = mode.find(';', pos);
      if (end == std::string::npos) end = mode.size();
      std::string q = mode.substr(pos + 6, end - pos - 6);  // NAME:FIRST:LAST
      size_t a = q.find(':'), b = q.find(':', a + 1);
      std::string value;
      bool found = GetParamValue(q.substr(0, a), std::atoi(q.substr(a + 1, b - a - 1).c_str()),
                                 std::atoi(q.substr(b + 1).c_str()), value);
      std::printf("%d[%s]", found ? 1 : 0, value.c_str());
      pos = end + 1;
    }
  } else if (mode == "lang" || mode.rfind("lang-", 0) == 0) {
    const size_t colon = mode.find(':');
    const int32_t id = colon == std::string::npos ? 0 : std::atoi(mode.c_str() + colon + 1);
    if (mode.rfind("lang-set:", 0) == 0) SetLanguageId(id);
    if (mode.rfind("lang-reset:", 0) == 0) {
      std::printf("%s ", StrToHexDump(MessageText(Msg::ErrError)).c_str());
      SetLanguageId(id);
    }
    std::string msg = MessageText(Msg::ErrError);
    std::printf("%d %s", GetLanguageId(), StrToHexDump(msg).c_str());
  } else if (mode == "trace-pair" || mode == "trace-leak") {
    auto object = std::make_unique<TObjectDbg>();
    std::printf("%s", IntToHex8(static_cast<int32_t>(reinterpret_cast<uintptr_t>(object.get()))).c_str());
    if (mode == "trace-leak") object.release();
  } else if (mode == "trace-burst") {
    TraceBurst();
  } else if (mode == "trace-throw") {
    try {
      new TFailingDbg();
    } catch (const std::runtime_error&) {
    }
  } else if (mode == "trace-nomem") {
    SummaryOutOfMemory();
  } else if (mode == "trace-cust") {
    TraceRecord(tkCust, false, "TESTCUST", 12, reinterpret_cast<void*>(0x1234), "custom");
  }
  std::fflush(stdout);
  return 0;
}
