// Started by the command processor's RUN and OPEN: appends its current directory and its
// arguments, one per line, to the file named by the environment variable PK_PROBE_OUT.
#include <windows.h>

#include <string>

int main(int argc, char** argv) {
  char out[MAX_PATH];
  if (!GetEnvironmentVariableA("PK_PROBE_OUT", out, MAX_PATH)) return 2;
  char cwd[MAX_PATH];
  const DWORD n = GetCurrentDirectoryA(MAX_PATH, cwd);
  std::string report = "cwd=" + std::string(cwd, n) + "\n";
  for (int i = 1; i < argc; ++i) report += "arg=" + std::string(argv[i]) + "\n";
  HANDLE f = CreateFileA(out, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return 3;
  DWORD written = 0;
  WriteFile(f, report.data(), static_cast<DWORD>(report.size()), &written, nullptr);
  CloseHandle(f);
  return 7;
}
