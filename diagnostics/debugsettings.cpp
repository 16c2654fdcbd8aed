#include "diagnostics/debugsettings.h"

#include <cstdint>
#include <initializer_list>
#include <string>

#include "text/inttext.h"
#include "text/quoting.h"
#include "text/strings.h"

namespace winutil {

namespace {

std::string Byte(uint8_t b) { return std::string(1, static_cast<char>(b)); }

// A field read with its current encoding as the default: a failed read gives that default.
std::string Take(std::string& list, const std::string& def) {
  bool failed = false;
  std::string v = TakeField(list, def, &failed);
  return failed ? def : v;
}

uint8_t TakeByte(std::string& list, uint8_t current) {
  std::string v = Take(list, Byte(current));
  return v.empty() ? 0 : static_cast<uint8_t>(v[0]);
}

int32_t TakeInt(std::string& list, int32_t current) {
  std::string v = Take(list, IntToRaw4(current));
  return Raw4ToInt(v);
}

}  // namespace

std::string SerializeDebugInfo(const TDebugInfo& d) {
  std::string s;
  s = AppendField(s, Byte(d.Disabled));
  s = AppendField(s, Byte(d.OutputFlags));
  s = AppendField(s, Byte(d.StyleFlags));
  s = AppendField(s, Byte(d.NameFlags));
  s = AppendField(s, IntToRaw4(static_cast<int32_t>(d.OwnerWindow)));
  s = AppendField(s, d.Caption);
  s = AppendField(s, d.LogFileName);
  s = AppendField(s, d.WaitFileName);
  s = AppendField(s, d.RequestFileName);
  s = AppendField(s, d.AnswerFileName);
  s = AppendField(s, IntToRaw4(d.SkipCount));
  s = AppendField(s, d.DeclaredClasses);
  s = AppendField(s, d.EnabledClasses);
  return s;
}

TDebugInfo DeserializeDebugInfo(std::string_view data, const TDebugInfo& cur) {
  std::string list(data);
  TDebugInfo d;
  d.Disabled = TakeByte(list, cur.Disabled);
  d.OutputFlags = TakeByte(list, cur.OutputFlags);
  d.StyleFlags = TakeByte(list, cur.StyleFlags);
  d.NameFlags = TakeByte(list, cur.NameFlags);
  d.OwnerWindow = static_cast<uint32_t>(TakeInt(list, static_cast<int32_t>(cur.OwnerWindow)));
  d.Caption = Take(list, cur.Caption);
  d.LogFileName = Take(list, cur.LogFileName);
  d.WaitFileName = Take(list, cur.WaitFileName);
  d.RequestFileName = Take(list, cur.RequestFileName);
  d.AnswerFileName = Take(list, cur.AnswerFileName);
  d.SkipCount = TakeInt(list, cur.SkipCount);
  d.DeclaredClasses = Take(list, cur.DeclaredClasses);
  d.EnabledClasses = Take(list, cur.EnabledClasses);
  return d;
}

namespace {

// Requests and answers alike: quoted values, separated by one blank.
std::string ExchangeText(std::initializer_list<std::string_view> values) {
  std::string r;
  for (std::string_view v : values) r = AppendQuoted(r, v);
  return r;
}

}  // namespace

std::string BuildDebugRequest(std::string_view text, std::string_view caption, int32_t style,
                              std::string_view settings, uint64_t question, uint64_t askerStart) {
  if (question == 0) return ExchangeText({text, caption, IntToDec(style), "0", settings});
  return ExchangeText(
      {text, caption, IntToDec(style), "0", settings, std::to_string(question), std::to_string(askerStart)});
}

std::string BuildDebugAnswer(int32_t code, std::string_view settings, uint64_t question) {
  if (question == 0) return ExchangeText({"", "", "0", IntToDec(code), settings});
  return ExchangeText({"", "", "0", IntToDec(code), settings, std::to_string(question)});
}

namespace {

// The most values a request or an answer carries.
constexpr int kMaxExchangeValues = 7;

// The number of quoted values that are closed: a file cut off inside a value (the writer was
// still at it, or the disk filled) must not hand a partial value on as if it were whole.
int ClosedQuotedValues(std::string_view text) {
  int closed = 0;
  bool inside = false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\'') continue;
    if (!inside) {
      inside = true;
    } else if (i + 1 < text.size() && text[i + 1] == '\'') {
      ++i;
    } else {
      inside = false;
      ++closed;
    }
  }
  return closed;
}

// The values of a request or answer; those not present whole stay empty. Answers how many
// are present.
int ReadExchangeValues(std::string_view text, std::string (&values)[kMaxExchangeValues]) {
  const int closed = ClosedQuotedValues(text);
  int32_t pos = 1;
  int read = 0;
  while (read < kMaxExchangeValues && read < closed && FindQuoted(text, pos, values[read])) ++read;
  return read;
}

int32_t NumberValue(const std::string& value) { return TextToIntDef(TrimBlanks(value), 0); }

// A question number or a start time: decimal digits only, no more than 64 bits; anything else
// is 0.
uint64_t Number64Value(std::string_view v) {
  if (v.empty() || v.size() > 20) return 0;
  uint64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return 0;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (n > (UINT64_MAX - digit) / 10) return 0;
    n = n * 10 + digit;
  }
  return n;
}

}  // namespace

DebugRequest ParseDebugRequest(std::string_view text) {
  std::string v[kMaxExchangeValues];
  ReadExchangeValues(text, v);
  DebugRequest r;
  r.text = std::move(v[0]);
  r.caption = std::move(v[1]);
  r.style = NumberValue(v[2]);
  r.settings = std::move(v[4]);
  r.question = Number64Value(v[5]);
  r.askerStart = Number64Value(v[6]);
  return r;
}

DebugAnswer ParseDebugAnswer(std::string_view text) {
  std::string v[kMaxExchangeValues];
  const int present = ReadExchangeValues(text, v);
  DebugAnswer a;
  a.code = NumberValue(v[3]);
  if (present >= 5) {
    a.hasSettings = true;
    a.settings = std::move(v[4]);
  }
  if (present >= 6) {
    a.numbered = true;
    a.question = Number64Value(v[5]);
  }
  return a;
}

}  // namespace winutil
