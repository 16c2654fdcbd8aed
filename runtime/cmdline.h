/// \file
/// Command-line access of the runtime: the process's command line split into arguments.
#pragma once
#include "base/version.h"
#include <string>
#include <string_view>
#include <vector>

namespace winutil {

/// The arguments of a command line: split at blanks (codes 1 to 32) outside double quotes, the
/// quotes removed.
std::vector<std::string> SplitArguments(std::string_view line);

/// The number of arguments after the program on the process's command line.
int ParamCount();
/// Argument i of the process's command line; 0 is the program's full path; empty when out of
/// range.
std::string ParamStr(int i);

}  // namespace winutil
