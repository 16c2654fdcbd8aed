// Command lines a user types: the runtime's argument split, the option search over those
// arguments (the process-command-line lookup is this search over ParamStr), and the split of a
// line into program and parameters.
//   - arguments hold no double quote and no NUL, and quoting each one and joining them with
//     blanks splits back into the same arguments;
//   - a program and parameters built into a line with BuildCommandLine split back into the
//     same two; the parameters are the end of the line; the default extension only adds ".exe";
//   - an option appended as "/NAME=value" is found, unless an earlier argument matches first,
//     in which case the search gives that argument's value again; a found value is the end of
//     an argument of the searched range.
// Input: two bytes for the search range, the option name up to the first newline, the line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/params.h"
#include "files/paths.h"
#include "runtime/cmdline.h"
#include "text/strings.h"

using namespace winutil;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

bool EndsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

void CheckArguments(std::string_view line, std::vector<std::string>& args) {
  args = SplitArguments(line);
  std::string rebuilt;
  for (const std::string& a : args) {
    Check(a.find('"') == std::string::npos && a.find('\0') == std::string::npos);
    if (!rebuilt.empty()) rebuilt += ' ';
    rebuilt += '"' + a + '"';
  }
  Check(SplitArguments(rebuilt) == args);
}

void CheckProgramSplit(std::string_view line) {
  std::string program, parameters;
  SplitCommandLine(line, program, parameters, false);
  Check(program.find('"') == std::string::npos);
  Check(program.size() + parameters.size() <= line.size() && EndsWith(line, parameters));
  if (!program.empty()) {
    std::string again, againParameters;
    SplitCommandLine(BuildCommandLine(program, parameters), again, againParameters, false);
    Check(again == program && againParameters == parameters);
  }
  const std::string withExt = ExtractCommandProgram(line);
  Check(withExt == program || withExt == program + ".exe");
  Check(program.empty() || !ExtractExt(withExt).empty());
}

void CheckOptionSearch(std::vector<std::string> args, std::string_view name, int32_t first, int32_t last) {
  // Argument 0 is the program, which the search never looks at.
  args.insert(args.begin(), "prog.exe");
  const int32_t count = static_cast<int32_t>(args.size());
  std::string value;
  if (FindParamValue(args.data(), count, name, first, last, value)) {
    bool inRange = false;
    for (int32_t i = 1; i < count; ++i) inRange = inRange || EndsWith(args[static_cast<size_t>(i)], value);
    Check(inRange);
  } else {
    Check(value.empty());
  }

  std::string before;
  const bool foundBefore = FindParamValue(args.data(), count, name, 0, 0, before);
  args.push_back("/" + std::string(TrimBlanks(name)) + "=appended value");
  std::string after;
  Check(FindParamValue(args.data(), count + 1, name, 0, 0, after));
  Check(after == (foundBefore ? before : "appended value"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int32_t first = static_cast<int8_t>(data[0]);
  const int32_t last = static_cast<int8_t>(data[1]);
  // Heap copies of exactly the input's parts, so ASan sees any read past them.
  const std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
  const size_t newline = rest.find('\n');
  const std::vector<char> name(rest.begin(), newline == std::string_view::npos ? rest.begin() : rest.begin() + newline);
  const std::vector<char> line(newline == std::string_view::npos ? rest.begin() : rest.begin() + newline + 1, rest.end());
  const std::string_view nameView(name.data(), name.size());
  const std::string_view lineView(line.data(), line.size());

  std::vector<std::string> args;
  CheckArguments(lineView, args);
  CheckProgramSplit(lineView);
  CheckOptionSearch(std::move(args), nameView, first, last);
  return 0;
}
