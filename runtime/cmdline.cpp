#include "runtime/cmdline.h"

#include <windows.h>

std::vector<std::string> SplitArguments(std::string_view line) {
  std::vector<std::string> args;
  size_t i = 0, n = line.size();
  while (true) {
    while (i < n && line[i] != '\0' && static_cast<unsigned char>(line[i]) <= ' ') ++i;
    if (i >= n || line[i] == '\0') break;
    std::string arg;
    bool quoted = false;
    for (; i < n && line[i] != '\0'; ++i) {
      char c = line[i];
      if (c == '"') {
        quoted = !quoted;
        continue;
      }
      if (!quoted && static_cast<unsigned char>(c) <= ' ') break;
      arg += c;
    }
    args.push_back(std::move(arg));
  }
  return args;
}

namespace {
std::vector<std::string> ProcessArguments() {
  const char* line = GetCommandLineA();
  return SplitArguments(line ? line : "");
}
}  // namespace

int ParamCount() {
  size_t n = ProcessArguments().size();
  return n > 0 ? static_cast<int>(n) - 1 : 0;
}

std::string ParamStr(int i) {
  if (i == 0) {
    char buf[MAX_PATH + 1];
    DWORD len = GetModuleFileNameA(nullptr, buf, MAX_PATH);
    return std::string(buf, len <= MAX_PATH ? len : 0);
  }
  std::vector<std::string> args = ProcessArguments();
  if (i < 0 || static_cast<size_t>(i) >= args.size()) return {};
  return args[i];
}
