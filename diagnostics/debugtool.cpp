#include "diagnostics/debugtool.h"

#include "text/inttext.h"
#include "text/strings.h"

namespace winutil {

int32_t DebugAnswerCode(std::string_view word) {
  const std::string w = UpperAscii(word);
  if (w == "Y" || w == "YES") return 6;
  if (w == "N" || w == "NO") return 7;
  if (w == "C" || w == "CANCEL") return 2;
  if (w == "A" || w == "ABORT") return 3;
  if (w == "R" || w == "RETRY") return 4;
  if (w == "I" || w == "IGNORE") return 5;
  int32_t v = 0;
  // -1 is reserved for "not an answer", so a negative number such as "-5" ends as -1 too, while 0
  // is a valid code.
  return TryTextToInt(w, v) && v >= 0 ? v : -1;
}

namespace {

// The value of "--name=value", or nothing when the argument is another one.
std::optional<std::string_view> OptionValue(std::string_view arg, std::string_view prefix) {
  // substr clamps at the end, so an argument shorter than the prefix just fails to match. The
  // result points into arg's text and must not outlive it.
  if (arg.substr(0, prefix.size()) != prefix) return std::nullopt;
  return arg.substr(prefix.size());
}

bool AddAnswers(std::string_view list, std::vector<int32_t>& answers) {
  for (size_t pos = 0;;) {
    size_t end = list.find(',', pos);
    if (end == std::string_view::npos) end = list.size();
    const int32_t code = DebugAnswerCode(list.substr(pos, end - pos));
    if (code < 0) return false;
    answers.push_back(code);
    // A trailing comma does not end the list here: "yes," is read as "yes" and then an empty word.
    if (end == list.size()) return true;
    pos = end + 1;
  }
}

}  // namespace

bool ParseDebugToolOptions(const std::vector<std::string>& args, DebugToolOptions& o, std::string* problem) {
  o = DebugToolOptions{};
  const auto refuse = [&](const std::string& arg, const char* why) {
    if (problem) *problem = arg + ": " + why;
    return false;
  };
  for (const std::string& a : args) {
    int32_t n = 0;
    if (a == "--help" || a == "-h" || a == "/?") {
      o.help = true;
    } else if (auto v = OptionValue(a, "--answers=")) {
      if (!AddAnswers(*v, o.answers)) return refuse(a, "not a list of answers (yes no cancel abort retry ignore, or codes)");
    } else if (auto v = OptionValue(a, "--set-classes=")) {
      o.classes = std::string(*v);
    } else if (auto v = OptionValue(a, "--count=")) {
      if (!TryTextToInt(*v, n)) return refuse(a, "not a number");
      o.skip = n;
    } else if (a == "--stop") {
      o.stop = true;
    } else if (auto v = OptionValue(a, "--timeout=")) {
      if (!TryTextToInt(*v, n) || n < 0) return refuse(a, "not a number of milliseconds");
      o.timeout = static_cast<uint32_t>(n);
    } else if (!a.empty() && a[0] == '-') {
      return refuse(a, "unknown option");
    } else if (a.empty()) {
      return refuse("\"\"", "an empty module name");
    } else if (!o.module.empty()) {
      return refuse(a, "a second module name");
    } else {
      o.module = a;
    }
  }
  if (o.help) return true;
  if (o.module.empty()) {
    if (problem) *problem = "no module named";
    return false;
  }
  return true;
}

std::string DebugToolUsage() {
  return "usage: dbgtool MODULE [--answers=yes,no,cancel,abort,retry,ignore,...] "
         "[--set-classes=LIST] [--count=N] [--stop] [--timeout=MS]\n";
}

std::vector<std::string> DebugToolArgs(const DebugToolOptions& o) {
  std::vector<std::string> args;
  if (!o.module.empty()) args.push_back(o.module);
  if (!o.answers.empty()) {
    std::string list;
    for (int32_t code : o.answers) list += (list.empty() ? "" : ",") + IntToDec(code);
    args.push_back("--answers=" + list);
  }
  if (o.classes) args.push_back("--set-classes=" + *o.classes);
  if (o.skip) args.push_back("--count=" + IntToDec(*o.skip));
  if (o.stop) args.push_back("--stop");
  if (o.timeout) args.push_back("--timeout=" + IntToDec(static_cast<int32_t>(*o.timeout)));
  if (o.help) args.push_back("--help");
  return args;
}

void ApplyScriptedSettings(const DebugToolOptions& o, TDebugInfo& info) {
  if (o.classes) info.EnabledClasses = *o.classes;
  if (o.skip) info.SkipCount = *o.skip;
  if (o.stop) info.StyleFlags |= dsMessagesStopped;
}

int32_t ApplyDebugToolCommand(std::string_view line, TDebugInfo& info) {
  const std::string_view word = line.substr(0, line.find(' '));
  // Without a space, word is the whole line and rest is empty. "skip 5" gives "skip" and "5".
  const std::string_view rest = line.size() > word.size() ? line.substr(word.size() + 1) : std::string_view{};
  if (word == "classes") {
    info.EnabledClasses = std::string(rest);
  } else if (word == "skip") {
    // Text that is not a number leaves the count as it was.
    info.SkipCount = TextToIntDef(rest, info.SkipCount);
  } else if (word == "stop") {
    info.StyleFlags |= dsMessagesStopped;
  } else {
    return DebugAnswerCode(word);
  }
  return -1;
}

}  // namespace winutil
