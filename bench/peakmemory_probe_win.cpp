// probe_peakmemory: runs a command line and says, on standard error, the peak working set and
// the peak private bytes Windows counted for it, and its exit code:
//
//     probe_peakmemory.exe tracereport.exe C:\traces\leaking.log >nul
//
// Under Wine a process's counters are gone once it has ended, so they are read while it runs,
// every few milliseconds; the peaks Windows keeps make the last reading the whole run's.
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <string>

int main() {
  // The command line after this program's own name, as it was given.
  std::string line = GetCommandLineA();
  size_t at = line.empty() ? 0 : line[0] == '"' ? line.find('"', 1) : line.find(' ');
  at = at == std::string::npos ? line.size() : at + 1;
  while (at < line.size() && line[at] == ' ') ++at;
  std::string command = line.substr(at);
  if (command.empty()) {
    std::fputs("usage: probe_peakmemory COMMAND [ARGUMENTS...]\n", stderr);
    return 2;
  }
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
    std::fprintf(stderr, "probe_peakmemory: cannot start %s: error %lu\n", command.c_str(), GetLastError());
    return 2;
  }
  SIZE_T workingSet = 0, privateBytes = 0;
  do {
    PROCESS_MEMORY_COUNTERS c{};
    c.cb = sizeof c;
    if (GetProcessMemoryInfo(pi.hProcess, &c, sizeof c)) {
      if (c.PeakWorkingSetSize > workingSet) workingSet = c.PeakWorkingSetSize;
      if (c.PeakPagefileUsage > privateBytes) privateBytes = c.PeakPagefileUsage;
    }
  } while (WaitForSingleObject(pi.hProcess, 2) == WAIT_TIMEOUT);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  const double mb = 1024.0 * 1024.0;
  std::fprintf(stderr, "probe_peakmemory: exit code %lu, peak working set %.1f MB, peak private bytes %.1f MB\n",
               code, static_cast<double>(workingSet) / mb, static_cast<double>(privateBytes) / mb);
  return 0;
}
