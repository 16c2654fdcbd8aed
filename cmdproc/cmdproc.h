/// \file
/// The console command processor: one administration task named on the process's command
/// line (argument 1 the operation, argument 2 its parameter, options from argument 3 on), with
/// its outcome written to standard output. portakit.exe is this function with quiet off.
#pragma once
#include "base/version.h"
#include <cstdint>
#include <string>

namespace winutil {

/// Runs the command of the process's command line. False only for an unknown operation (or an
/// empty parameter) in quiet mode; not quiet, that case writes the usage text and ends the
/// process with exit code 1. Quiet, nothing is written and exceptions pass to the caller; not
/// quiet, a failed command writes the "Error" line and an exception its message line.
/// \throws Exception quiet only, whatever the command raised: the service, COM+, registration,
///         process and file errors of its layer, EWinAPIError when RUN or OPEN cannot make the
///         program's directory current, ABORTED_BY_USER from a debug message. Not quiet, nothing.
bool ExecuteCommand(bool quiet);

/// ExecuteCommand not quiet, for a console program's main: returns the process exit code. That
/// is 0 unless the option "ErrorExitCode" gives n from 1 to 255: then a command that wrote the
/// "Error" line or an exception's message gives n, and RUN gives the program's own exit code.
/// A value outside 1..255 is a usage error (usage text, 1), as is an unknown operation.
int ExecuteConsoleCommand();

/// The usage text, exactly as written for an unknown operation.
std::string CommandUsageText();

/// How long WAIT sleeps for its parameter of ms milliseconds: with referenceMHz positive (the
/// option "MHz"), ms calibrated on a processor of that speed, converted for this one and rounded
/// up, less the time its speed measurement took; otherwise ms as it is. Never negative.
int32_t WaitMilliseconds(int32_t ms, int32_t referenceMHz);

}  // namespace winutil
