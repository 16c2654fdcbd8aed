// Registry value paths from outside (a caller's full path, a root name):
//   - the split loses no character: root, key path and value name joined give the path; root
//     and value name hold no backslash, and a key path starts and ends with one;
//   - the root key never depends on blanks and control characters around the name or on the
//     letter case of "a" to "z": each of the seven root names is found written that way, and
//     any other name, a shortened root name too, gives HKEY_CURRENT_USER;
//   - every name gives the key of a reference: codes 0 to 32 cut from both ends, "a" to "z"
//     raised, an exact match with a root name, whose key is its predefined value (0x80000000
//     and up, in the table's order, sign-extended as the system's handles are).
// Input: the first byte chooses letter cases and padding, the rest is the path or name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "winadmin/regpath.h"

using namespace winutil;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

const char* const kRootNames[] = {"HKEY_CLASSES_ROOT",     "HKEY_CURRENT_USER",   "HKEY_LOCAL_MACHINE",
                                  "HKEY_USERS",            "HKEY_PERFORMANCE_DATA", "HKEY_CURRENT_CONFIG",
                                  "HKEY_DYN_DATA"};

// The name with "A" to "Z" lowered where the pattern's bits say, and wrapped in blanks and
// control characters.
std::string Disguise(std::string_view name, uint8_t pattern) {
  std::string s = pattern & 1 ? " \t" : "\x01";
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z' && ((pattern >> (i % 7)) & 1)) c = static_cast<char>(c - 'A' + 'a');
    s += c;
  }
  s += pattern & 2 ? "\r\n " : std::string(1, '\0');
  return s;
}

uintptr_t RefRootKey(std::string_view name) {
  while (!name.empty() && static_cast<unsigned char>(name.front()) <= 32) name.remove_prefix(1);
  while (!name.empty() && static_cast<unsigned char>(name.back()) <= 32) name.remove_suffix(1);
  std::string upper(name);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  int index = 1;  // HKEY_CURRENT_USER
  for (int k = 0; k < 7; ++k)
    if (upper == kRootNames[k]) index = k;
  return static_cast<uintptr_t>(static_cast<intptr_t>(static_cast<int32_t>(0x80000000u + static_cast<uint32_t>(index))));
}

uintptr_t Key(HKEY k) { return reinterpret_cast<uintptr_t>(k); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t pattern = data[0];
  const std::vector<char> bytes(data + 1, data + size);  // exactly the text, for ASan
  const std::string_view text(bytes.data(), bytes.size());

  std::string root, key, value;
  SplitRegistryValuePath(text, root, key, value);
  Check(root + key + value == text);
  Check(root.find('\\') == std::string::npos && value.find('\\') == std::string::npos);
  Check(key.empty() ? root.empty() && value == text : key.front() == '\\' && key.back() == '\\');

  const HKEY found = RootKeyFromName(text);
  Check(Key(found) == RefRootKey(text));
  Check(RootKeyFromName(Disguise(text, pattern)) == found);
  bool known = false;
  for (const char* name : kRootNames) {
    const HKEY k = RootKeyFromName(name);
    Check(Key(k) == RefRootKey(name));
    Check(RootKeyFromName(Disguise(name, pattern)) == k);
    known = known || k == found;
    // A root name cut short is no root name.
    const std::string_view full(name);
    const size_t cut = pattern % full.size();
    Check(RootKeyFromName(full.substr(0, cut)) == RootKeyFromName("HKEY_CURRENT_USER"));
  }
  Check(known);
  return 0;
}
