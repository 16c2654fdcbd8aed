/*
 * Looks up option values in an argument list and takes command lines apart or puts them together,
 * keeping no state between calls. The lookup and the splitter empty the caller's output strings
 * first, so a failed lookup leaves an empty value. ExtractCommandProgram is the splitter with the
 * default extension on and the parameters dropped.
 */
#include "diagnostics/params.h"

#include "files/paths.h"
#include "text/quoting.h"
#include "text/strings.h"

namespace winutil {

namespace {

// The program path's quoting: every character above the blank is printable; a double quote is
// doubled inside the added quotes.
std::string QuoteProgram(std::string_view program) {
  return QuoteIfNeeded(program, '"', "\x21\xFF", "", "", false, false);
}

}  // namespace

bool FindParamValue(const std::string* args, int32_t count, std::string_view name, int32_t first,
                    int32_t last, std::string& value) {
  value.clear();
  std::string key = UpperAnsi(TrimBlanks(name));
  int32_t params = count - 1;
  if (first < 1) first = 1;
  if (first > last || last > params) last = params;
  for (int32_t i = first; i <= last; ++i) {
    std::string_view arg = TrimBlanksLeft(args[i]);
    if (!arg.empty() && (arg[0] == '/' || arg[0] == '-')) arg.remove_prefix(1);
    // Only the front of the argument is compared, so the name "out" also matches "/output=x" and
    // yields "put=x"; the first match wins.
    if (arg.size() < key.size() || UpperAnsi(arg.substr(0, key.size())) != key) continue;
    arg.remove_prefix(key.size());
    if (!arg.empty() && (arg[0] == '=' || arg[0] == ':')) arg.remove_prefix(1);
    value.assign(arg);
    return true;
  }
  return false;
}

void SplitCommandLine(std::string_view line, std::string& program, std::string& parameters,
                      bool defaultExt) {
  // The outputs are emptied before the line is read, so it must not be a view into either of them.
  program.clear();
  parameters.clear();
  size_t n = line.size();
  size_t start = 0;
  bool quoted = false;
  if (n > 0 && line[0] == '"') {
    start = 1;
    quoted = true;
  } else {
    while (start < n && line[start] == ' ') ++start;
  }
  size_t end = start;
  while (end < n && line[end] != '"' && (quoted || line[end] != ' ')) ++end;
  program.assign(line.substr(start, end - start));
  if (defaultExt && !program.empty() && ExtractExt(program).empty()) program = ReplaceExt(program, ".exe");
  // Steps from the closing quote to the blank after it, so that the blank is the character
  // dropped: "a b" /x in quotes gives /x without a leading blank.
  if (end < n && line[end] == '"' && end + 1 < n && static_cast<unsigned char>(line[end + 1]) <= 32) ++end;
  // The one separating character at `end` is dropped; further blanks stay.
  if (end + 1 < n) parameters.assign(line.substr(end + 1));
}

std::string ExtractCommandProgram(std::string_view line) {
  std::string program, parameters;
  SplitCommandLine(line, program, parameters, true);
  return program;
}

std::string BuildCommandLine(std::string_view program, std::string_view parameters) {
  return JoinNonEmpty(QuoteProgram(program), " ", parameters);
}

}  // namespace winutil
