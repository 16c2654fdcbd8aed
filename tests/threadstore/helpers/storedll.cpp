// Test DLL built from the library: lazy globals and a per-thread singleton whose creations and
// releases are reported to the loading program, so that it can watch the unload; and the
// thread's service object, for programs whose threads come and go.
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <stdexcept>

#include "diagnostics/libinit.h"
#include "threadstore/threadstore.h"
#include "winadmin/services.h"

using namespace winutil;

using LogFn = void(__cdecl*)(const char*);

namespace {

LogFn g_log = nullptr;
void Log(const char* fmt, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (g_log) g_log(buf);
}

volatile LONG g_probeCount = 0;
struct Probe {
  int id;
  Probe() : id(InterlockedIncrement(&g_probeCount)) { Log("make probe %d", id); }
  ~Probe() { Log("free probe %d", id); }
};
using Probes = ThreadSingleton<Probe>;

// Two logged globals, one whose release throws, and one made slowly to widen a creation race.
LazyGlobal g_a, g_b, g_throwing, g_slow;
volatile LONG g_slowCreations = 0;

void ReleaseA(uintptr_t v) { Log("release A %u", unsigned(v)); }
void ReleaseB(uintptr_t v) { Log("release B %u", unsigned(v)); }
void ReleaseThrowing(uintptr_t) {
  Log("release T");
  throw std::runtime_error("release failed");
}
void CleanupA() { FinalizeLazyGlobal(g_a, &ReleaseA); }
void CleanupB() { FinalizeLazyGlobal(g_b, &ReleaseB); }
void CleanupThrowing() { FinalizeLazyGlobal(g_throwing, &ReleaseThrowing); }
void CleanupSlow() { FinalizeLazyGlobal(g_slow, nullptr); }

}  // namespace

extern "C" {

__declspec(dllexport) void SetLog(LogFn fn) { g_log = fn; }

__declspec(dllexport) unsigned UseGlobalA() {
  return LazyGlobalValue(g_a, &CleanupA, ProcessLockProvider(), [] { return uintptr_t(11); });
}
__declspec(dllexport) unsigned UseGlobalB() {
  return LazyGlobalValue(g_b, &CleanupB, ProcessLockProvider(), [] { return uintptr_t(22); });
}
__declspec(dllexport) unsigned UseThrowingGlobal() {
  return LazyGlobalValue(g_throwing, &CleanupThrowing, ProcessLockProvider(),
                         [] { return uintptr_t(33); });
}
__declspec(dllexport) unsigned UseSlowGlobal() {
  return LazyGlobalValue(g_slow, &CleanupSlow, ProcessLockProvider(), [] {
    InterlockedIncrement(&g_slowCreations);
    Sleep(30);
    return uintptr_t(44);
  });
}
__declspec(dllexport) int SlowCreations() { return g_slowCreations; }
__declspec(dllexport) void* ProcessLockAddress() { return GetProcessLock(); }

// The calling thread's probe: its number, or 0 when there is none.
__declspec(dllexport) int UseProbe() {
  Probe* p = Probes::Get();
  return p ? p->id : 0;
}

__declspec(dllexport) int UseWindowsAPI() { return WindowsAPI() != nullptr; }

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  LibraryDllMain(reason, reserved);
  if (reason == DLL_PROCESS_DETACH)
    Log("after probe=%d A=%u lock=%d", UseProbe(), UseGlobalA(), GetProcessLock() != nullptr);
  return TRUE;
}

}  // extern "C"
