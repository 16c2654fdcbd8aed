// Runs the command processor quietly on this program's own command line and writes what came
// back to the file named by PK_PROBE_OUT: "result=0|1" or "exception=<class>", and whether the
// current directory is the one it started with. Its standard output must stay empty.
#include <windows.h>

#include <string>

#include "base/owners.h"
#include "diagnostics/exceptions.h"
#include "cmdproc/cmdproc.h"

using namespace winutil;

namespace {
std::string CurrentDir() {
  char buf[MAX_PATH];
  const DWORD n = GetCurrentDirectoryA(MAX_PATH, buf);
  return std::string(buf, n);
}
}  // namespace

int main() {
  char out[MAX_PATH];
  if (!GetEnvironmentVariableA("PK_PROBE_OUT", out, MAX_PATH)) return 2;
  const std::string before = CurrentDir();
  std::string report;
  try {
    report = ExecuteCommand(true) ? "result=1\n" : "result=0\n";
  } catch (const ExceptionDbg& e) {
    report = std::string("exception=") + e.ClassName() + "\n";
  } catch (const std::exception& e) {
    report = "exception=" + ExceptionClassName(e) + "\n";
  } catch (...) {
    report = "exception=?\n";
  }
  report += CurrentDir() == before ? "dir=kept\n" : "dir=changed\n";
  const UniqueHandle f(CreateFileA(out, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  if (!f) return 3;
  DWORD written = 0;
  WriteFile(f.get(), report.data(), static_cast<DWORD>(report.size()), &written, nullptr);
  return 0;
}
