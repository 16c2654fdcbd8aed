// tracereport: which traced objects a program left alive, read from its object trace files.
#include <cstdio>
#include <string>
#include <vector>

#include "diagnostics/tracereport.h"

using namespace winutil;

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string out, err;
  const int status = TraceReportMain(args, out, err);
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fwrite(err.data(), 1, err.size(), stderr);
  return status;
}
