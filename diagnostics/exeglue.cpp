// Executable glue: passes the loader's notifications on to the library. The layer's link
// interface forces this object into every executable that links the library
// (-Wl,-u,_PkExeLibraryGlue, diagnostics/CMakeLists.txt) and into nothing else, so a DLL built
// from the library never carries it; a DLL calls LibraryDllMain from its DllMain instead
// (diagnostics/libinit.h).
//
// The clean-up runs once the other threads are gone: ExitProcess first stops every other
// thread, then runs the exiting thread's fiber-local clean-up and the executable's TLS callbacks
// for process detach. Windows calls the TLS callback; Wine calls only the fiber-local one. So
// every thread of the program carries a fiber-local value whose clean-up is the library's
// (the main thread from the program's start, every other one from its thread attach): the
// callback also runs when a thread ends, and then does nothing unless the process is shutting
// down. Whichever comes first at the end does the work, and it runs however the program ends:
// by returning from main, exit, ExitProcess or _exit.
//
// The work raises nothing (docs/exit.md), so the C runtime's removal of the executable's unwind
// tables, an atexit step of its own before ExitProcess, takes nothing from it.
#include <windows.h>

#include "diagnostics/libinit.h"

namespace winutil {

extern "C" {
char PkExeLibraryGlue = 0;
}

namespace {

volatile LONG g_detached = 0;

void ProcessDetach() {
  if (InterlockedExchange(&g_detached, 1) != 0) return;
  // An executable is never unloaded: its process detach is always the end of the process.
  LibraryDllMain(DLL_PROCESS_DETACH, reinterpret_cast<void*>(1));
}

using FlsSetValueFn = BOOL(WINAPI*)(DWORD, PVOID);
using ShutdownFn = BOOLEAN(WINAPI*)();
DWORD g_flsIndex = FLS_OUT_OF_INDEXES;
FlsSetValueFn g_flsSetValue = nullptr;
ShutdownFn g_shutdownInProgress = nullptr;

// A thread's fiber-local clean-up: at a thread's end nothing (its thread detach does that
// work), at the process's end the library's clean-up.
void WINAPI ExitingThreadCleanup(PVOID) {
  if (g_shutdownInProgress && g_shutdownInProgress()) ProcessDetach();
}

void ArmFiberLocalCleanup() {
  if (g_flsIndex != FLS_OUT_OF_INDEXES) g_flsSetValue(g_flsIndex, reinterpret_cast<PVOID>(1));
}

// Looked up, not imported: fiber-local storage came with Windows Server 2003 and Vista, and
// without it the TLS callback alone does the work.
void SetUpFiberLocalCleanup() {
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  if (!kernel || !ntdll) return;
  using FlsAllocFn = DWORD(WINAPI*)(PFLS_CALLBACK_FUNCTION);
  auto flsAlloc = reinterpret_cast<FlsAllocFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "FlsAlloc")));
  g_flsSetValue = reinterpret_cast<FlsSetValueFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "FlsSetValue")));
  g_shutdownInProgress =
      reinterpret_cast<ShutdownFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlDllShutdownInProgress")));
  if (!flsAlloc || !g_flsSetValue || !g_shutdownInProgress) return;
  g_flsIndex = flsAlloc(&ExitingThreadCleanup);
  ArmFiberLocalCleanup();
}

void NTAPI ExeGlueTlsCallback(PVOID, DWORD reason, PVOID) {
  if (reason == DLL_THREAD_ATTACH) ArmFiberLocalCleanup();
  if (reason == DLL_THREAD_ATTACH || reason == DLL_THREAD_DETACH)
    LibraryDllMain(reason, nullptr);
  else if (reason == DLL_PROCESS_DETACH)
    ProcessDetach();
}

struct ExeGlueRegistration {
  ExeGlueRegistration() { SetUpFiberLocalCleanup(); }
} g_registration;

}  // namespace

// The loader calls the callbacks listed between .CRT$XLA and .CRT$XLZ of the executable.
extern "C" __attribute__((section(".CRT$XLP"), used)) const PIMAGE_TLS_CALLBACK pkExeGlueTlsCallback =
    ExeGlueTlsCallback;

}  // namespace winutil
