// Executable glue: passes the loader's notifications on to the library. The layer's link
// interface forces this object into every executable that links the library
// (-Wl,-u,_PkExeLibraryGlue, diagnostics/CMakeLists.txt) and into nothing else, so a DLL built
// from the library never carries it; a DLL calls LibraryDllMain from its DllMain instead
// (diagnostics/libinit.h).
//
// The clean-up runs once the other threads are gone: ExitProcess first stops every other
// thread, then runs the exiting thread's fiber-local clean-up and the executable's TLS callbacks
// for process detach. Windows calls the TLS callback; Wine calls only the fiber-local one, so
// exit() (through atexit) gives the exiting thread a fiber-local value whose clean-up is the
// library's. Whichever comes first does the work. Nothing runs from atexit itself: threads may
// still be inside the library then.
//
// The library raises and catches exceptions in its clean-up too, but the C runtime takes the
// executable's unwind tables away from the unwinder in an atexit step of its own, before
// ExitProcess. So the glue registers the tables a second time from atexit; the runtime's step
// then removes one registration and the other stays for the clean-up.
#include <windows.h>

#include <cstdlib>
#include <cstring>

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

void NTAPI ExeGlueTlsCallback(PVOID, DWORD reason, PVOID) {
  if (reason == DLL_THREAD_ATTACH || reason == DLL_THREAD_DETACH)
    LibraryDllMain(reason, nullptr);
  else if (reason == DLL_PROCESS_DETACH)
    ProcessDetach();
}

void WINAPI ExitingThreadCleanup(PVOID) { ProcessDetach(); }

#if defined(__i386__) && !defined(__USING_SJLJ_EXCEPTIONS__)
struct UnwindBases {
  void* tbase;
  void* dbase;
  void* func;
};
extern "C" const void* _Unwind_Find_FDE(void* pc, UnwindBases* bases);
extern "C" void __register_frame_info(const void* begin, void* object);

// The unwinder's record of one registration; larger than its own, which it never exceeds.
void* g_unwindObject[16];

// The executable's unwind tables are one section: the one that holds this function's entry.
void KeepUnwindTables() {
  UnwindBases bases{};
  const auto* entry = static_cast<const char*>(
      _Unwind_Find_FDE(reinterpret_cast<char*>(reinterpret_cast<void*>(&KeepUnwindTables)) + 1, &bases));
  if (!entry) return;
  auto* image = reinterpret_cast<const char*>(GetModuleHandleA(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(image + dos->e_lfanew);
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
    const char* start = image + section->VirtualAddress;
    if (entry >= start && entry < start + section->Misc.VirtualSize) {
      std::memset(g_unwindObject, 0, sizeof g_unwindObject);
      __register_frame_info(start, g_unwindObject);
      return;
    }
  }
}
#else
void KeepUnwindTables() {}
#endif

// Looked up, not imported: fiber-local storage came with Windows Server 2003 and Vista, and
// without it the TLS callback alone does the work.
void ArmFiberLocalCleanup() {
  KeepUnwindTables();
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  if (!kernel) return;
  using FlsAllocFn = DWORD(WINAPI*)(PFLS_CALLBACK_FUNCTION);
  using FlsSetValueFn = BOOL(WINAPI*)(DWORD, PVOID);
  auto flsAlloc = reinterpret_cast<FlsAllocFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "FlsAlloc")));
  auto flsSetValue =
      reinterpret_cast<FlsSetValueFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "FlsSetValue")));
  if (!flsAlloc || !flsSetValue) return;
  const DWORD index = flsAlloc(&ExitingThreadCleanup);
  if (index == FLS_OUT_OF_INDEXES) return;
  flsSetValue(index, reinterpret_cast<PVOID>(1));
}

struct ExeGlueRegistration {
  ExeGlueRegistration() { std::atexit(&ArmFiberLocalCleanup); }
} g_registration;

}  // namespace

// The loader calls the callbacks listed between .CRT$XLA and .CRT$XLZ of the executable.
extern "C" __attribute__((section(".CRT$XLP"), used)) const PIMAGE_TLS_CALLBACK pkExeGlueTlsCallback =
    ExeGlueTlsCallback;

}  // namespace winutil
