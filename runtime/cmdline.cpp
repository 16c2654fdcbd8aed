#include "runtime/cmdline.h"

namespace winutil {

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
      // Quotes may toggle inside an argument: "a b"c d gives a bc and d.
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

}  // namespace winutil
