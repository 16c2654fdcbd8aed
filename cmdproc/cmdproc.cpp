#include "cmdproc/cmdproc.h"

#include <windows.h>

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "diagnostics/exceptions.h"
#include "diagnostics/language.h"
#include "diagnostics/params.h"
#include "threadstore/threadstore.h"
#include "files/fileops.h"
#include "files/paths.h"
#include "runtime/cmdline.h"
#include "sysinfo/cpuinfo.h"
#include "text/inttext.h"
#include "text/quoting.h"
#include "text/strings.h"
#include "text/valuetext.h"
#include "winadmin/complus.h"
#include "winadmin/processes.h"
#include "winadmin/services.h"
#include "winadmin/tracedlists.h"

namespace winutil {

namespace {

constexpr int32_t kMeasureMs = 100;

void WriteTo(DWORD stdHandle, std::string_view text) {
  HANDLE out = GetStdHandle(stdHandle);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
  while (!text.empty()) {
    DWORD written = 0;
    if (!WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) || written == 0) return;
    text.remove_prefix(written);
  }
}
void WriteOut(std::string_view text) { WriteTo(STD_OUTPUT_HANDLE, text); }

// One line between two empty lines.
void WriteMessageLine(std::string_view message) { WriteOut("\r\n" + StrToOem(message) + "\r\n\r\n"); }

// What a command leaves behind for the process's exit status and for the lines after its
// failure line. Per thread, as the per-thread objects the commands drive.
struct CommandOutcome {
  bool failureWritten = false;   // the "Error" line or an exception's message was written
  uint32_t programExitCode = 0;  // RUN: the exit code of the program it ran
  std::string notRestarted;      // RESTARTSVC: the quoted list of the services it left stopped
};
// The calling thread's outcome, in the library's per-thread storage; after the library's
// clean-up, when that is gone, one shared record.
CommandOutcome g_outcomeAfterCleanup;
CommandOutcome& Outcome() {
  CommandOutcome* outcome = ThreadSingleton<CommandOutcome>::Get();
  return outcome ? *outcome : g_outcomeAfterCleanup;
}

// A failure line (the "Error" line or an exception's message), then the services a failed
// restart left stopped.
void WriteFailureLine(std::string_view message) {
  Outcome().failureWritten = true;
  WriteMessageLine(message);
  if (!Outcome().notRestarted.empty()) WriteMessageLine(SErrNotRestarted() + " " + Outcome().notRestarted);
}

std::string Option(std::string_view name) {
  std::string value;
  if (!GetParamValue(name, 3, 0, value)) value.clear();
  return value;
}
int32_t NumberOption(std::string_view name) { return TextToIntDef(Option(name), 0); }

// The service time-out of the options, scaled for this processor when "MHz" is given.
int32_t ServiceTimeout() {
  return ScaleTimeout(NumberOption("Timeout"), NumberOption("MHz"), kMeasureMs, nullptr, false);
}

bool StartService(const std::string& name) {
  TWindowsAPI* api = WindowsAPI();
  if (!api->ServicesSupported()) return false;
  api->MachineName = Option("MachineName");
  if (!api->ServiceExists(name)) return false;
  return api->StartServiceByName(name, static_cast<uint32_t>(ServiceTimeout()), true, "", MethodCallback{});
}

// The options whose value must be a number in a range; any other value is a usage error.
struct RangeOption {
  const char* name;
  int32_t max;  // from 1 to this
};
constexpr RangeOption kErrorExitCode{"ErrorExitCode", 255};
constexpr RangeOption kKillAfter{"KillAfter", static_cast<int32_t>(kKillAfterMaxSeconds)};

// An argument of the command line that makes it a usage error, and why.
struct RefusedArgument {
  std::string argument;  // as written; empty when the argument is missing altogether
  std::string reason;
};

// The option's number: 0 when it is not given, -1 when its value is refused (the argument as
// written and why go to refused).
int32_t ReadRangeOption(const RangeOption& option, RefusedArgument* refused = nullptr) {
  // The argument the lookup finds, so that a refusal names it as the script wrote it.
  for (int32_t i = 3; i <= ParamCount(); ++i) {
    std::string value;
    if (!GetParamValue(option.name, i, i, value)) continue;
    int32_t n = 0;
    if (TryTextToInt(value, n) && n >= 1 && n <= option.max) return n;
    if (refused) *refused = {ParamStr(i), "not a number from 1 to " + std::to_string(option.max)};
    return -1;
  }
  return 0;
}

// /KillAfter of STOPSVC and RESTARTSVC in seconds, 0 without it.
uint32_t KillAfterOption() { return static_cast<uint32_t>(std::max(0, ReadRangeOption(kKillAfter))); }

bool StopService(const std::string& name) {
  TWindowsAPI* api = WindowsAPI();
  if (!api->ServicesSupported()) return false;
  api->MachineName = Option("MachineName");
  // From here on the service's name as the manager lists it, not the text as given.
  std::string found;
  if (!api->ServiceExists(name, found)) return false;
  if (api->IsServiceStopped(found)) return true;
  std::string stoppedDependents;
  return api->StopServiceByName(found, static_cast<uint32_t>(ServiceTimeout()), true, stoppedDependents,
                                MethodCallback{}, KillAfterOption());
}

// Stops the service with its running dependents, starts it again and then the dependents.
bool RestartService(const std::string& name) {
  TWindowsAPI* api = WindowsAPI();
  if (!api->ServicesSupported()) return false;
  api->MachineName = Option("MachineName");
  if (!api->ServiceExists(name)) return false;
  return api->RestartServiceByName(name, static_cast<uint32_t>(ServiceTimeout()), true, Outcome().notRestarted,
                                   MethodCallback{}, KillAfterOption());
}

bool ControlApplication(const std::string& name, bool start) {
  TComponentServices* cs = ComponentServices();
  if (!cs->MTSSupported()) return false;
  cs->MachineName = Option("MachineName");
  // The catalog gets the application's name as it lists it, not the text as given.
  std::string found;
  if (!cs->MTSIsApplicationExists(name, found)) return false;
  if (start)
    cs->MTSRunApplication(found);
  else
    cs->MTSStopApplication(found);
  return true;
}

bool StartApplication(const std::string& name) { return ControlApplication(name, true); }
bool StopApplication(const std::string& name) { return ControlApplication(name, false); }

bool RegisterLibrary(const std::string& file) {
  RegisterOCX(file);
  return true;
}
bool UnregisterLibrary(const std::string& file) {
  UnregisterOCX(file);
  return true;
}

bool Wait(const std::string& text) {
  int32_t ms = 0;
  if (!TryTextToInt(text, ms)) return false;
  Sleep(static_cast<DWORD>(WaitMilliseconds(ms, NumberOption("MHz"))));
  return true;
}

// The four numbers of the file's version resource, "major,minor,release,build"; empty without
// a version resource or when all four are 0.
std::string FileVersionText(const std::string& file) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(file.c_str(), &ignored);
  if (size == 0) return {};
  std::string data(size, '\0');
  if (!GetFileVersionInfoA(file.c_str(), 0, size, data.data())) return {};
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT len = 0;
  if (!VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &len) || !fixed ||
      len < sizeof(VS_FIXEDFILEINFO))
    return {};
  TProductVer v;
  v.Major = HIWORD(fixed->dwFileVersionMS);
  v.Minor = LOWORD(fixed->dwFileVersionMS);
  v.Release = HIWORD(fixed->dwFileVersionLS);
  v.Build = LOWORD(fixed->dwFileVersionLS);
  return VersionToText(v, true);
}

bool UpdateInf(const std::string& file) {
  const std::string version = FileVersionText(file);
  if (version.empty()) return false;
  std::string inf = ReplaceExt(file, ".inf");
  if (ExtractPath(inf).empty()) inf = GetCurrentDirPath() + inf;
  // The INF file is only ever updated, never created.
  if (!IsFile(inf)) return false;
  TIniFileDbg ini(inf);
  const std::string section = ExtractName(file);
  if (ini.ReadString(section, "FileVersion", "") != version) ini.WriteString(section, "FileVersion", version);
  return true;
}

// Changes to the running executable's directory while it lives; the directory current before
// is restored on every way out.
class ExeDirScope {
 public:
  ExeDirScope() {
    saved_ = GetCurrentDirPath();
    const std::string dir = ExcludeBackslashNotRoot(ExtractPath(ParamStr(0)));
    if (!SetCurrentDirectoryA(dir.c_str()))
      RaiseLastWinAPIError("", "SetCurrentDirectory");
  }
  ~ExeDirScope() {
    if (!saved_.empty()) SetCurrentDirectoryA(saved_.c_str());
  }
  ExeDirScope(const ExeDirScope&) = delete;
  ExeDirScope& operator=(const ExeDirScope&) = delete;

 private:
  std::string saved_;
};

bool Run(const std::string& parameter) {
  ExeDirScope dir;
  Outcome().programExitCode = RunProgram(UnescapeC(parameter), SW_SHOWDEFAULT, true);
  return true;
}

bool Open(const std::string& parameter) {
  ExeDirScope dir;
  std::string document, parameters;
  SplitCommandLine(UnescapeC(parameter), document, parameters, false);
  OpenDocument(document, parameters);
  return true;
}

struct Command {
  const char* operation;
  bool (*run)(const std::string& parameter);
};

constexpr Command kCommands[] = {
    {"STARTSVC", &StartService},      {"STOPSVC", &StopService},         {"STARTSCAPP", &StartApplication},
    {"STOPSCAPP", &StopApplication},  {"REGOCX", &RegisterLibrary},      {"UNREGOCX", &UnregisterLibrary},
    {"WAIT", &Wait},                  {"UPDATEINF", &UpdateInf},         {"RUN", &Run},
    {"OPEN", &Open},
    {"RESTARTSVC", &RestartService},
};

std::string CurrentExceptionClass() {
  const std::type_info* t = abi::__cxa_current_exception_type();
  return t ? DemangledName(*t) : "Exception";
}

// The command of the command line's operation and parameter; none for an unknown operation or
// an empty parameter.
const Command* FindCommand(const std::string& operation, const std::string& parameter) {
  if (parameter.empty()) return nullptr;
  for (const Command& c : kCommands)
    if (operation == c.operation) return &c;
  return nullptr;
}

// What makes the command line a usage error: the operation, then the options with a range.
// False when there is nothing.
bool FindRefusedArgument(RefusedArgument& refused) {
  const std::string written = ParamStr(1);
  const std::string operation = UpperAscii(TrimBlanks(written));
  if (!FindCommand(operation, ParamStr(2))) {
    bool known = false;
    for (const Command& c : kCommands) known = known || operation == c.operation;
    if (operation.empty())
      refused = {"", "no operation given"};
    else
      refused = {written, known ? "no parameter given" : "unknown operation"};
    return true;
  }
  for (const RangeOption* option : {&kErrorExitCode, &kKillAfter})
    if (ReadRangeOption(*option, &refused) < 0) return true;
  return false;
}

bool Execute(bool quiet) {
  bool result = true;
  bool success = false;
  Outcome() = CommandOutcome{};
  EnsureOleInitialized();
  const std::string operation = UpperAscii(TrimBlanks(ParamStr(1)));
  const std::string parameter = ParamStr(2);
  const Command* command = FindCommand(operation, parameter);
  // A refused /KillAfter is a usage error as an unknown operation is: no service is touched
  // with a wait the script did not mean.
  if (command && ReadRangeOption(kKillAfter) < 0) command = nullptr;
  if (command) {
    success = command->run(parameter);
  } else {
    success = true;
    result = false;
    if (!quiet) {
      WriteOut(CommandUsageText());
      std::exit(1);
    }
  }
  if (!success && !quiet) WriteFailureLine(SErrError());
  return result;
}

}  // namespace

std::string CommandUsageText() {
  static constexpr const char* kLines[] = {
      "  PORTAKIT.EXE <operation> <parameter> [/MachineName=<computer_name>]",
      "[/Timeout=<timeout_milliseconds>] [/MHz=<timeout_CPU_speed>]",
      "where <operation> can be:",
      "STARTSVC     - start service <parameter>",
      "STOPSVC      - stop service <parameter>",
      "RESTARTSVC   - restart service <parameter> with its dependents",
      "STARTSCAPP   - start Component Services COM-application <parameter>",
      "STOPSCAPP    - stop Component Services COM-application <parameter>",
      "REGOCX       - register DLL or OCX <parameter>",
      "UNREGOCX     - unregister DLL or OCX <parameter>",
      "WAIT         - wait <parameter> millisecomds",
      "UPDATEINF    - update OCX <parameter> inf-file",
      "RUN          - run program (with parameters, C++ string) <parameter>",
      "OPEN         - open document (with parameters, C++ string) <parameter>",
  };
  std::string text = "\r\n";
  for (const char* line : kLines) text.append(line).append("\r\n");
  return text;
}

// The speed is measured for every WAIT, and the measuring time is part of the wait.
int32_t WaitMilliseconds(int32_t ms, int32_t referenceMHz) {
  return ScaleTimeout(ms, referenceMHz, kMeasureMs, nullptr, true);
}

bool ExecuteCommand(bool quiet) {
  if (quiet) return Execute(true);
  try {
    return Execute(false);
  } catch (const Exception& e) {
    WriteFailureLine(e.Message());
  } catch (...) {
    // Not a library exception: it is shown by its class name.
    WriteFailureLine(CurrentExceptionClass());
  }
  return true;
}

int ExecuteConsoleCommand() {
  // A usage error names, on standard error, the argument it refuses; the usage text follows on
  // standard output as it always has.
  RefusedArgument refused;
  if (FindRefusedArgument(refused)) {
    WriteTo(STD_ERROR_HANDLE, "portakit: " + (refused.argument.empty() ? "" : StrToOem(refused.argument) + ": ") +
                                  refused.reason + "\r\n");
    WriteOut(CommandUsageText());
    return 1;
  }
  // Scripts opt in to a failure status; without the option every command ends with 0, as
  // callers of the tool have always seen it.
  const int32_t failureCode = ReadRangeOption(kErrorExitCode);
  ExecuteCommand(false);
  if (failureCode == 0) return 0;
  if (Outcome().failureWritten) return failureCode;
  return static_cast<int>(Outcome().programExitCode);
}

}  // namespace winutil
