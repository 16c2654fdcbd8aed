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
// Beside these, each operation is compared with a plain reference written here from the rules:
// the argument split (blanks are the codes 1 to 32, the line ends at a NUL), the option search
// with its range rules, the program split position by position, and the command line built
// from program and parameters. The references upper-case with the library's UpperAnsi and take
// extensions with its ExtractExt: the letter case and the extension are the platform's and the
// path unit's rules, which have references of their own elsewhere.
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

// --- The references ---

bool Blank(char c) { return static_cast<unsigned char>(c) <= 32; }

std::vector<std::string> RefSplitArguments(std::string_view line) {
  line = line.substr(0, line.find('\0'));
  std::vector<std::string> args;
  std::string current;
  bool inArgument = false, quoted = false;
  for (const char c : line) {
    if (c == '"') {
      quoted = !quoted;
      inArgument = true;
    } else if (!quoted && Blank(c)) {
      if (inArgument) args.push_back(current);
      current.clear();
      inArgument = false;
    } else {
      current += c;
      inArgument = true;
    }
  }
  if (inArgument) args.push_back(current);
  return args;
}

bool RefFindParamValue(const std::vector<std::string>& args, std::string_view name, int32_t first, int32_t last,
                       std::string& value) {
  value.clear();
  while (!name.empty() && Blank(name.front())) name.remove_prefix(1);
  while (!name.empty() && Blank(name.back())) name.remove_suffix(1);
  const std::string key = UpperAnsi(name);
  const int32_t paramCount = static_cast<int32_t>(args.size()) - 1;
  if (first < 1) first = 1;
  if (first > last || last > paramCount) last = paramCount;
  for (int32_t i = first; i <= last; ++i) {
    std::string_view arg = args[static_cast<size_t>(i)];
    while (!arg.empty() && Blank(arg.front())) arg.remove_prefix(1);
    if (!arg.empty() && (arg.front() == '/' || arg.front() == '-')) arg.remove_prefix(1);
    if (arg.size() < key.size() || UpperAnsi(arg.substr(0, key.size())) != key) continue;
    arg.remove_prefix(key.size());
    if (!arg.empty() && (arg.front() == '=' || arg.front() == ':')) arg.remove_prefix(1);
    value = std::string(arg);
    return true;
  }
  return false;
}

// Positions from 1, as the rule counts them: the line's characters are line[1..n].
void RefSplitCommandLine(std::string_view text, std::string& program, std::string& parameters) {
  const size_t n = text.size();
  auto at = [&](size_t pos) { return text[pos - 1]; };
  size_t start = 1;
  bool quoted = false;
  if (n >= 1 && at(1) == '"') {
    start = 2;
    quoted = true;
  } else {
    while (start <= n && at(start) == ' ') ++start;
  }
  size_t end = n + 1;
  for (size_t pos = start; pos <= n; ++pos)
    if (at(pos) == '"' || (!quoted && at(pos) == ' ')) {
      end = pos;
      break;
    }
  program = start <= n ? std::string(text.substr(start - 1, end - start)) : std::string();
  if (end + 1 <= n && at(end) == '"' && Blank(at(end + 1))) ++end;
  parameters = end < n ? std::string(text.substr(end)) : std::string();
}

std::string RefBuildCommandLine(const std::string& program, const std::string& parameters) {
  bool needsQuotes = false;
  for (const char c : program) needsQuotes = needsQuotes || c == '"' || Blank(c);
  std::string quoted = program;
  if (needsQuotes) {
    quoted = "\"";
    for (const char c : program) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    quoted += '"';
  }
  if (quoted.empty()) return parameters;
  if (parameters.empty()) return quoted;
  return quoted + " " + parameters;
}

bool EndsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

void CheckArguments(std::string_view line, std::vector<std::string>& args) {
  args = SplitArguments(line);
  Check(args == RefSplitArguments(line));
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
  std::string refProgram, refParameters;
  RefSplitCommandLine(line, refProgram, refParameters);
  Check(program == refProgram && parameters == refParameters);
  Check(BuildCommandLine(program, parameters) == RefBuildCommandLine(program, parameters));
  Check(BuildCommandLine(parameters, program) == RefBuildCommandLine(parameters, program));
  Check(program.find('"') == std::string::npos);
  Check(program.size() + parameters.size() <= line.size() && EndsWith(line, parameters));
  if (!program.empty()) {
    std::string again, againParameters;
    SplitCommandLine(BuildCommandLine(program, parameters), again, againParameters, false);
    Check(again == program && againParameters == parameters);
  }
  const std::string withExt = ExtractCommandProgram(line);
  Check(withExt == (!program.empty() && ExtractExt(program).empty() ? program + ".exe" : program));
  Check(program.empty() || !ExtractExt(withExt).empty());
}

void CheckOptionSearch(std::vector<std::string> args, std::string_view name, int32_t first, int32_t last) {
  // Argument 0 is the program, which the search never looks at.
  args.insert(args.begin(), "prog.exe");
  const int32_t count = static_cast<int32_t>(args.size());
  std::string value, refValue;
  const bool found = FindParamValue(args.data(), count, name, first, last, value);
  Check(found == RefFindParamValue(args, name, first, last, refValue) && value == refValue);
  if (found) {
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
