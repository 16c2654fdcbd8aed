// A small look at the text layer under Wine: which character ranges a few bytes fall in.
#include <cstdio>
#include <string>
#include "text/strings.h"

int main(int argc, char** argv) {
  const std::string allowed = std::string("09AZaz//--..") + '\\';
  for (int i = 1; i < argc; ++i) {
    std::string kept;
    for (char c : std::string(argv[i])) if (CharInRanges(c, allowed)) kept += c;
    std::printf("%s -> %s\n", argv[i], kept.c_str());
  }
  return 0;
}
