/// \file
/// The answering tool's side of the debug-message file exchange (dbgtool.exe): its options and
/// the commands typed at its prompt. Nothing here calls Windows, so what a person or a script
/// hands the tool is read by code that is built and fuzzed natively too.
#pragma once
#include "base/version.h"
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/debugsettings.h"

namespace winutil {

/// The answering tool's options:
///
///     dbgtool.exe MODULE [--answers=yes,no,...] [--set-classes=LIST] [--count=N] [--stop]
///                 [--timeout=MS]
///     dbgtool.exe --help | -h | /?
///
/// Scripted when answers are given: those answers in order; classes, skip and stop change the
/// settings sent with the first one. Timeout is the longest wait for a request, in both modes:
/// 30 s by default when scripted, no limit by default at the prompt.
struct DebugToolOptions {
  std::string module;                  ///< The module base name whose requests it answers.
  std::vector<int32_t> answers;        ///< The scripted answers, in order; empty: ask at the prompt.
  std::optional<std::string> classes;  ///< `--set-classes`: the enabled classes to send.
  std::optional<int32_t> skip;         ///< `--count`: the skip count to send.
  bool stop = false;                   ///< `--stop`: stop the debug messages.
  std::optional<uint32_t> timeout;     ///< `--timeout`: the longest wait for a request, in ms.
  bool help = false;                   ///< `--help`, `-h` or `/?`: show the usage and end.
  /// Field by field.
  bool operator==(const DebugToolOptions&) const = default;
};

/// The answer code of a word: y(es) n(o) c(ancel) a(bort) r(etry) i(gnore) in any letter case,
/// or a decimal code; -1 for anything else.
int32_t DebugAnswerCode(std::string_view word);

/// The scripted mode's wait for a request when no timeout is given.
inline constexpr uint32_t kScriptedRequestTimeoutMs = 30000;

/// The arguments after the program name; false when one is not understood or the module is
/// missing, and then `problem` (when given) names the argument and what is wrong with it, e.g.
/// "--count=x: not a number". A help request is understood without a module.
bool ParseDebugToolOptions(const std::vector<std::string>& args, DebugToolOptions& options,
                           std::string* problem = nullptr);
/// The tool's usage text, one line.
std::string DebugToolUsage();
/// The arguments that give these options back.
std::vector<std::string> DebugToolArgs(const DebugToolOptions& options);

/// The settings of the first scripted answer, changed as the options ask.
void ApplyScriptedSettings(const DebugToolOptions& options, TDebugInfo& info);

/// One line typed at the prompt: "classes LIST", "skip N" or "stop" change `info` and answer -1;
/// otherwise the line's first word is read as an answer (DebugAnswerCode).
int32_t ApplyDebugToolCommand(std::string_view line, TDebugInfo& info);

}  // namespace winutil
