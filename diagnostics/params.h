/// \file
/// Run-time parameters from the process's command line, and command-line splitting.
///
/// An option is one argument: an optional "/" or "-", the name (matched as a prefix, without
/// regard to letter case), an optional "=" or ":", and the value.
#pragma once
#include "base/version.h"
#include <cstdint>
#include <string>
#include <string_view>

namespace winutil {

/// The value of the option name among the process's arguments; false when none matches.
/// Searches the arguments first..last (argument 0, the program, never). A first number below 1
/// counts as 1; a last number below first or above ParamCount means ParamCount.
bool GetParamValue(std::string_view name, int32_t first, int32_t last, std::string& value);

/// Splits a command line into its program and its parameters; with defaultExt a program without
/// an extension gets ".exe".
void SplitCommandLine(std::string_view line, std::string& program, std::string& parameters,
                      bool defaultExt);
/// The program of a command line, with ".exe" when it has no extension.
std::string ExtractCommandProgram(std::string_view line);
/// The program, in double quotes when it holds a blank, a control character or a double quote
/// (inner double quotes doubled), a blank and the parameters.
std::string BuildCommandLine(std::string_view program, std::string_view parameters);

/// GetParamValue over an explicit argument list (index 0 is the program).
bool FindParamValue(const std::string* args, int32_t count, std::string_view name, int32_t first,
                    int32_t last, std::string& value);

}  // namespace winutil
