#include "diagnostics/language.h"

#include <windows.h>

#include <atomic>
#include <vector>

#include "base/ownmodule.h"
#include "base/owners.h"
#include "threadstore/threadstore.h"
#include "runtime/cmdline.h"
#include "text/strings.h"

namespace winutil {

namespace {

std::atomic<int32_t> g_languageId{kLangRussian};
std::atomic<bool> g_determined{false};
SpinLockWord g_languageLock = 0;
// Under the lock: whether the command line carries the option, and its value text.
bool g_optionGiven = false;
std::string g_optionValue;

// The runtime's integer reader: an optional sign, then decimal digits or "$" and hexadecimal
// digits; the whole text, within 32 bits.
bool ReadRuntimeInt(std::string_view s, int32_t& value) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  bool hex = !s.empty() && s[0] == '$';
  if (hex) s.remove_prefix(1);
  if (s.empty()) return false;
  uint64_t v = 0;
  for (char c : s) {
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (hex && c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else if (hex && c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else
      return false;
    // v is at most 32 bits wide before each step, so the product cannot overflow 64 bits, however
    // long the text.
    v = v * (hex ? 16 : 10) + d;
    if (v > 0xFFFFFFFFull) return false;
  }
  // Decimal stays within the signed range; hexadecimal may use all 32 bits.
  if (!hex && v > (negative ? 0x80000000ull : 0x7FFFFFFFull)) return false;
  // Negated as unsigned, so "-2147483648" works without signed overflow. "$FFFFFFFF" gives -1.
  uint32_t bits = static_cast<uint32_t>(v);
  value = static_cast<int32_t>(negative ? 0u - bits : bits);
  return true;
}

}  // namespace

bool FindLangOption(const std::string* args, int32_t count, std::string& value) {
  value.clear();
  const std::string name = UpperAscii(TrimBlanks("LangIdValue"));
  for (int32_t i = 1; i < count; ++i) {
    std::string_view arg = TrimBlanksLeft(args[i]);
    if (!arg.empty() && (arg[0] == '/' || arg[0] == '-')) arg.remove_prefix(1);
    // Just the start of the argument is compared, and the separator is optional:
    // "/LangIdValue=ENG", "-langidvalue:ENG" and "LangIdValueENG" all give "ENG". The first match
    // wins, even with an empty value.
    if (arg.size() < name.size() || UpperAscii(arg.substr(0, name.size())) != name) continue;
    arg.remove_prefix(name.size());
    if (!arg.empty() && (arg[0] == '=' || arg[0] == ':')) arg.remove_prefix(1);
    value.assign(arg);
    return true;
  }
  return false;
}

int32_t ApplyLangValue(std::string_view value, int32_t current) {
  std::string v = UpperAscii(TrimBlanks(value));
  if (v.empty()) return current;
  if (v == "ENG" || v == "EN") return kLangEnglish;
  if (v == "RUS" || v == "RU") return kLangRussian;
  int32_t number = 0;
  // Any number is taken, not just the two known languages: "$409" gives 1033.
  return ReadRuntimeInt(v, number) ? number : current;
}

namespace {

// Under the lock: reads the option once and applies it over the identifier in force.
void DetermineLanguageLocked() {
  if (g_determined.load()) return;
  // Set first: a call made while the option is read answers the current value at once.
  g_determined.store(true, std::memory_order_release);
  int32_t count = ParamCount();
  std::vector<std::string> args;
  for (int32_t i = 0; i <= count; ++i) args.push_back(ParamStr(i));
  g_optionGiven = FindLangOption(args.data(), count + 1, g_optionValue);
  if (g_optionGiven) g_languageId.store(ApplyLangValue(g_optionValue, g_languageId.load()));
}

}  // namespace

int32_t GetLanguageId() {
  if (g_determined.load(std::memory_order_acquire)) return g_languageId.load();
  SpinLockGuard lock(g_languageLock);
  DetermineLanguageLocked();
  return g_languageId.load();
}

void SetLanguageId(int32_t languageId) {
  SpinLockGuard lock(g_languageLock);
  DetermineLanguageLocked();
  // The program's choice takes the place of the default; a usable option still decides.
  g_languageId.store(g_optionGiven ? ApplyLangValue(g_optionValue, languageId) : languageId);
}

std::string LoadMessageResource(uint32_t id) {
  char buf[1024];
  // LoadStringA cuts a longer text to fit, at 1023 characters and the terminator.
  int n = LoadStringA(OwnModule(), id, buf, sizeof buf);
  return n > 0 ? std::string(buf, n) : std::string();
}

std::string MessageText(Msg message) {
  // Messages are fetched while a failure is being reported: the failure's last error stays.
  LastErrorKeeper keep;
  uint32_t id = static_cast<uint32_t>(message);
  // ErrStopService, 65440, is fetched as 65472 in Russian.
  if (GetLanguageId() == kLangRussian) id += kRussianIdOffset;
  return LoadMessageResource(id);
}

std::string FormatMessageArgs(std::string_view pattern, std::initializer_list<std::string_view> args) {
  std::string out;
  auto arg = args.begin();
  for (size_t i = 0; i < pattern.size(); ++i) {
    // Inserted text is not scanned again, so "%s" inside an argument stays. Placeholders left
    // after the last argument are copied as they are, and surplus arguments are ignored.
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 's' && arg != args.end()) {
      out.append(*arg++);
      ++i;
    } else {
      out.push_back(pattern[i]);
    }
  }
  return out;
}

}  // namespace winutil
