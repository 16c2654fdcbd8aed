// The process's own command line, through the system.
#include "runtime/cmdline.h"

#include <windows.h>

namespace winutil {

namespace {
std::vector<std::string> ProcessArguments() {
  const char* line = GetCommandLineA();
  return SplitArguments(line ? line : "");
}
}  // namespace

int ParamCount() {
  size_t n = ProcessArguments().size();
  // The first piece is the program itself, so three pieces count as 2; an empty line gives 0, not
  // -1.
  return n > 0 ? static_cast<int>(n) - 1 : 0;
}

std::string ParamStr(int i) {
  // Asks the system for the path, because the command line holds the program only as the caller
  // wrote it.
  if (i == 0) {
    char buf[MAX_PATH + 1];
    DWORD len = GetModuleFileNameA(nullptr, buf, MAX_PATH);
    return std::string(buf, len <= MAX_PATH ? len : 0);
  }
  std::vector<std::string> args = ProcessArguments();
  if (i < 0 || static_cast<size_t>(i) >= args.size()) return {};
  return args[i];
}

}  // namespace winutil
