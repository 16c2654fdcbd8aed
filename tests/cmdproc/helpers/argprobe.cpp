// Started by the command processor's RUN and OPEN: appends its current directory and its
// arguments, one per line, to the file named by the environment variable PK_PROBE_OUT.
#include <windows.h>

#include <string>

#include "base/owners.h"

int main(int argc, char** argv) {
  char out[MAX_PATH];
  if (!GetEnvironmentVariableA("PK_PROBE_OUT", out, MAX_PATH)) return 2;
  char cwd[MAX_PATH];
  const DWORD n = GetCurrentDirectoryA(MAX_PATH, cwd);
  std::string report = "cwd=" + std::string(cwd, n) + "\n";
  for (int i = 1; i < argc; ++i) report += "arg=" + std::string(argv[i]) + "\n";
  const winutil::UniqueHandle f(CreateFileA(out, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr));
  if (!f) return 3;
  DWORD written = 0;
  WriteFile(f.get(), report.data(), static_cast<DWORD>(report.size()), &written, nullptr);
  return 7;
}
