// What the answering tool reads: its arguments (the input split at NUL bytes), a line typed at
// its prompt, and request files written by another program. No crash, nothing read outside the
// input (AddressSanitizer watches a copy of exactly the input's size), and:
//   - options that parse give back the same options when their built arguments are parsed;
//   - a request or answer built from any values (with or without a question's number and the
//     asker's start) reads back as exactly those values;
//   - "classes LIST" typed at the prompt sets exactly LIST and answers nothing;
//   - the settings of a request read as the plain reference in debuginfo_reference.h reads
//     them: a missing or malformed field keeps the current value;
//   - "skip N" sets the skip count to N and "skip" with no number keeps it; "stop" sets the
//     messages-stopped flag; the scripted options change exactly the settings they name. Every
//     other field stays as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "debuginfo_reference.h"
#include "diagnostics/debugsettings.h"
#include "diagnostics/debugtool.h"

using namespace winutil;
using namespace winutil::test;

namespace {
void Check(bool ok) {
  if (!ok) std::abort();
}

std::vector<std::string> SplitAtNul(std::string_view input) {
  std::vector<std::string> parts;
  size_t pos = 0;
  for (;;) {
    const size_t end = input.find('\0', pos);
    parts.emplace_back(input.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
    if (end == std::string_view::npos) return parts;
    pos = end + 1;
  }
}

int32_t Int4(std::string_view s) {
  uint32_t v = 0;
  std::memcpy(&v, s.data(), s.size() < 4 ? s.size() : 4);
  return static_cast<int32_t>(v);
}

// The eight bytes after the first four, as a 64-bit number.
uint64_t Int8After4(std::string_view s) {
  uint64_t v = 0;
  if (s.size() > 4) std::memcpy(&v, s.data() + 4, s.size() - 4 < 8 ? s.size() - 4 : 8);
  return v;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char> exact(data, data + size);  // heap block of exactly the input's size
  const std::string_view input(exact.data(), exact.size());

  const std::vector<std::string> args = SplitAtNul(input);
  DebugToolOptions options;
  if (ParseDebugToolOptions(args, options)) {
    DebugToolOptions again;
    Check(ParseDebugToolOptions(DebugToolArgs(options), again));
    Check(again == options);
  }

  const DebugRequest read = ParseDebugRequest(input);
  Check(read.text.size() + read.caption.size() + read.settings.size() <= size);
  const DebugAnswer answer = ParseDebugAnswer(input);
  Check(answer.settings.size() <= size);

  const std::string none;
  const std::string& a = args[0];
  const std::string& b = args.size() > 1 ? args[1] : none;
  const std::string& c = args.size() > 2 ? args[2] : none;
  const int32_t number = Int4(c);
  Check(ParseDebugRequest(BuildDebugRequest(a, b, number, c)) == DebugRequest{a, b, number, c});
  Check(ParseDebugAnswer(BuildDebugAnswer(number, b)) == DebugAnswer{number, true, b});
  const uint64_t question = Int8After4(c), start = Int8After4(b);
  Check(ParseDebugRequest(BuildDebugRequest(a, b, number, c, question, start)) ==
        DebugRequest{a, b, number, c, question, question ? start : 0});
  Check(ParseDebugAnswer(BuildDebugAnswer(number, b, question)) == DebugAnswer{number, true, b, question != 0, question});

  TDebugInfo info;
  info.EnabledClasses = "WAPI";
  const int32_t code = ApplyDebugToolCommand(input, info);
  Check(code >= -1);
  Check(DeserializeDebugInfo(SerializeDebugInfo(info), TDebugInfo{}) == info);
  TDebugInfo typed;
  Check(ApplyDebugToolCommand("classes " + a, typed) == -1);
  Check(typed.EnabledClasses == a);

  const TDebugInfo current = RefCurrentSettings();
  Check(DeserializeDebugInfo(read.settings, current) == RefDeserialize(read.settings, current));
  TDebugInfo expected = current;
  TDebugInfo changed = current;
  Check(ApplyDebugToolCommand("skip " + std::to_string(number), changed) == -1);
  expected.SkipCount = number;
  Check(changed == expected);
  if (a.find_first_of("0123456789abcdefABCDEF") == std::string::npos) {
    Check(ApplyDebugToolCommand("skip " + a, changed) == -1);
    Check(changed == expected);
  }
  Check(ApplyDebugToolCommand("stop", changed) == -1);
  expected.StyleFlags |= 16;
  Check(changed == expected);
  if (ParseDebugToolOptions(args, options)) {
    TDebugInfo scripted = current;
    ApplyScriptedSettings(options, scripted);
    expected = current;
    if (options.classes) expected.EnabledClasses = *options.classes;
    if (options.skip) expected.SkipCount = *options.skip;
    if (options.stop) expected.StyleFlags |= 16;
    Check(scripted == expected);
  }
  return 0;
}
