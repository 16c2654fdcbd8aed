// The console command processor: one administration task named on the process's command
// line (argument 1 the operation, argument 2 its parameter, options from argument 3 on), with
// its outcome written to standard output. portakit.exe is this function with quiet off.
#pragma once
#include <string>

// Runs the command of the process's command line. False only for an unknown operation (or an
// empty parameter) in quiet mode; not quiet, that case writes the usage text and ends the
// process with exit code 1. Quiet, nothing is written and exceptions pass to the caller; not
// quiet, a failed command writes the "Error" line and an exception its message line.
bool ExecuteCommand(bool quiet);

// The usage text, exactly as written for an unknown operation.
std::string CommandUsageText();
