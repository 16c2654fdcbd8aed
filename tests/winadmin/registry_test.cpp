// Registry reading against keys and values that the tests make in the prefix's registry.
#include "winadmin/registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/owners.h"
#include "diagnostics/exceptions.h"
#include "diagnostics/language.h"
#include "winadmin/tracedlists.h"
#include "winadmin_test.h"

using namespace winutil;
using namespace winutil::test;

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

// Has no leading backslash and no root, because the same path is used under both HKEY_CURRENT_USER
// and HKEY_LOCAL_MACHINE.
constexpr const char* kTestKey = "Software\\PkRegistryTest";

// The data holds the raw bytes to store, including any terminating NUL, so a test decides itself
// whether a string ends with one.
struct Value {
  const char* name;
  DWORD type;
  std::string data;
};

// Stores exactly the bytes given. The assertion leaves only this helper, so after a failure the
// caller goes on, with the test already marked as failed.
void SetValue(HKEY key, const Value& v) {
  ASSERT_EQ(RegSetValueExA(key, v.name, 0, v.type, reinterpret_cast<const BYTE*>(v.data.data()),
                           static_cast<DWORD>(v.data.size())),
            ERROR_SUCCESS)
      << v.name;
}

// The bytes in memory order, which is low byte first on Windows: 42 becomes 2A 00 00 00.
std::string Dword(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
std::string Bytes(std::initializer_list<unsigned char> b) { return std::string(b.begin(), b.end()); }

// The lengths count the terminators: "hello" takes 6 bytes, and the expandable string 14
// characters plus one. "szempty" has no bytes at all, not even a NUL. KeyInfoAndSubkeyNames
// depends on the number of entries and on the longest name and data, so a new value may affect its
// limits.
const std::vector<Value>& TestValues() {
  static const std::vector<Value> values = {
      {"sz", REG_SZ, std::string("hello", 6)},
      {"sznul", REG_SZ, std::string("ab\0cd\0", 6)},
      {"szempty", REG_SZ, std::string()},
      {"szshort", REG_SZ, std::string("ab", 3)},
      {"expand", REG_EXPAND_SZ, std::string("%SystemRoot%\\x", 15)},
      {"dwordmax", REG_DWORD, Dword(0xFFFFFFFFu)},
      {"dword", REG_DWORD, Dword(42)},
      {"binary", REG_BINARY, Bytes({1, 0, 2, 0xFF})},
      {"binempty", REG_BINARY, std::string()},
      {"multi", REG_MULTI_SZ, std::string("a\0bc\0\0", 6)},
      {"qword", REG_QWORD, Bytes({1, 2, 3, 4, 5, 6, 7, 8})},
  };
  return values;
}

// Makes HKCU\Software\PkRegistryTest with the values above and the subkeys sub1..sub3 (sub2
// with a value of its own), and removes it again.
class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    DeleteKeyTree(HKEY_CURRENT_USER, kTestKey);
    UniqueHKey key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kTestKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(), nullptr),
              ERROR_SUCCESS);
    for (const auto& v : TestValues()) SetValue(key.get(), v);
    for (const char* sub : {"sub3", "sub1", "sub2"}) {
      UniqueHKey s;
      ASSERT_EQ(RegCreateKeyExA(key.get(), sub, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, s.put(), nullptr),
                ERROR_SUCCESS);
      if (std::string(sub) == "sub2") SetValue(s.get(), {"inner", REG_SZ, std::string("deep", 5)});
    }
  }
  void TearDown() override { DeleteKeyTree(HKEY_CURRENT_USER, kTestKey); }

  std::unique_ptr<TRegistryStd> OpenTestKey() {
    std::unique_ptr<TRegistryStd> reg(new TRegistryStd);
    // ASSERT_TRUE can't be used in a function that returns a value, so after a failed open the
    // reader is still returned and the later reads fail as well.
    EXPECT_TRUE(reg->OpenKeyReadOnly(kTestKey));
    return reg;
  }
};

// The library's numbers are not those of Windows: REG_BINARY is 3 and REG_DWORD is 4 there, while
// Integer is 3 and Binary is 4 here. A plain cast would swap the two.
TEST(RegistryKinds, WindowsTypesMapToTheLibraryNumbering) {
  const struct {
    DWORD type;
    RegistryDataKind kind;
    uint8_t number;
  } cases[] = {
      {REG_SZ, RegistryDataKind::String, 1},      {REG_EXPAND_SZ, RegistryDataKind::ExpandString, 2},
      {REG_DWORD, RegistryDataKind::Integer, 3},  {REG_BINARY, RegistryDataKind::Binary, 4},
      {REG_MULTI_SZ, RegistryDataKind::MultiString, 5}, {REG_NONE, RegistryDataKind::Unknown, 0},
      {REG_QWORD, RegistryDataKind::Unknown, 0},  {REG_DWORD_BIG_ENDIAN, RegistryDataKind::Unknown, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DataKindOfRegType(c.type), c.kind) << "type " << c.type;
    EXPECT_EQ(static_cast<uint8_t>(c.kind), c.number) << "type " << c.type;
    // Several Windows types share Unknown, so there is no single type to map it back to.
    if (c.kind != RegistryDataKind::Unknown) {
      EXPECT_EQ(RegTypeOfDataKind(c.kind), c.type);
    }
  }
}

// Only the two name lengths change, and only if both flags are set: 10 becomes 20 and 7 becomes
// 14. The counts and the data length must stay as they were in each combination.
TEST(RegistryKinds, NameLengthsDoubleOnlyOnFarEastNt) {
  const struct {
    bool farEast, nt;
    uint32_t factor;
  } cases[] = {{false, false, 1}, {true, false, 1}, {false, true, 1}, {true, true, 2}};
  for (const auto& c : cases) {
    RegistryKeyInfo info;
    info.NumSubKeys = 3;
    info.MaxSubKeyLen = 10;
    info.NumValues = 4;
    info.MaxValueLen = 7;
    info.MaxDataLen = 100;
    AdjustKeyInfoForLocale(info, c.farEast, c.nt);
    EXPECT_EQ(info.MaxSubKeyLen, 10 * c.factor) << c.farEast << c.nt;
    EXPECT_EQ(info.MaxValueLen, 7 * c.factor) << c.farEast << c.nt;
    EXPECT_EQ(info.NumSubKeys, 3u);
    EXPECT_EQ(info.NumValues, 4u);
    EXPECT_EQ(info.MaxDataLen, 100u);
  }
}

// Strings end at their first NUL, so the 6 bytes of "sznul" read as "ab", while the multi-string
// keeps all 6 of its bytes. An empty string reads as "", but empty binary data gives the default.
// Integers are signed, so 0xFFFFFFFF reads as -1.
TEST_F(Registry, EveryValueKindReadsAsText) {
  const struct {
    const char* name;
    RegistryDataKind kind;
    uint32_t size;
    std::string text;
  } cases[] = {
      {"sz", RegistryDataKind::String, 6, "hello"},
      {"sznul", RegistryDataKind::String, 6, "ab"},
      {"szempty", RegistryDataKind::String, 0, ""},
      {"expand", RegistryDataKind::ExpandString, 15, "%SystemRoot%\\x"},
      {"dwordmax", RegistryDataKind::Integer, 4, "-1"},
      {"dword", RegistryDataKind::Integer, 4, "42"},
      {"binary", RegistryDataKind::Binary, 4, Bytes({1, 0, 2, 0xFF})},
      {"binempty", RegistryDataKind::Binary, 0, "dflt"},
      {"multi", RegistryDataKind::MultiString, 6, std::string("a\0bc\0\0", 6)},
      {"qword", RegistryDataKind::Unknown, 8, Bytes({1, 2, 3, 4, 5, 6, 7, 8})},
      {"missing", RegistryDataKind::Unknown, 0, "dflt"},
  };
  auto reg = OpenTestKey();
  for (const auto& c : cases) {
    RegistryDataInfo info;
    const bool exists = std::string(c.name) != "missing";
    EXPECT_EQ(reg->GetDataInfo(c.name, info), exists) << c.name;
    EXPECT_EQ(info.Kind, c.kind) << c.name;
    EXPECT_EQ(info.DataSize, c.size) << c.name;
    // A missing value gives -1 here, which sets it apart from an existing value with 0 bytes; the
    // size in info is 0 for both.
    EXPECT_EQ(reg->GetDataSize(c.name), exists ? static_cast<int32_t>(c.size) : -1) << c.name;
    std::string text;
    // Starts with a kind that differs from most expected ones, so a call that left it unset would
    // be noticed, above all for the missing value.
    RegistryDataKind kind = RegistryDataKind::Binary;
    reg->ReadValueAsString(c.name, "dflt", text, &kind);
    EXPECT_EQ(text, c.text) << c.name;
    EXPECT_EQ(kind, c.kind) << c.name;
  }
}

TEST_F(Registry, TypedReads) {
  auto reg = OpenTestKey();
  EXPECT_EQ(reg->ReadInteger("dwordmax"), -1);
  EXPECT_EQ(reg->ReadInteger("dword"), 42);
  EXPECT_EQ(reg->ReadString("sz"), "hello");
  EXPECT_EQ(reg->ReadString("expand"), "%SystemRoot%\\x") << "expandable strings stay unexpanded";
  // A missing value is no error for a string read, and the binary read below likewise returns 0
  // for one.
  EXPECT_EQ(reg->ReadString("missing"), "");
  char buf[16] = {};
  EXPECT_EQ(reg->ReadBinaryData("binary", buf, sizeof buf), 4);
  EXPECT_EQ(std::string(buf, 4), Bytes({1, 0, 2, 0xFF}));
  // The edge case of the size check: 6 bytes into a limit of 6.
  // WrongKindsRaiseInTheProcessLanguage has the other side, 4 bytes into a limit of 3.
  EXPECT_EQ(reg->ReadBinaryData("multi", buf, 6), 6) << "data exactly the buffer's size fits";
  EXPECT_EQ(std::string(buf, 6), std::string("a\0bc\0\0", 6));
  EXPECT_EQ(reg->ReadBinaryData("missing", buf, sizeof buf), 0);
  EXPECT_TRUE(reg->ValueExists("sz"));
  EXPECT_FALSE(reg->ValueExists("missing"));
}

// The 3 bytes of "szshort" would fit in a 4-byte integer, so its refusal rests on the type and not
// on the size. Data too large for the buffer raises the same message as a wrong type, with the
// value's name in it.
TEST_F(Registry, WrongKindsRaiseInTheProcessLanguage) {
  auto reg = OpenTestKey();
  char buf[16];
  const struct {
    const char* what;
    const char* name;
    std::function<void()> read;
  } cases[] = {
      {"string of a DWORD", "dword", [&] { reg->ReadString("dword"); }},
      {"string of binary data", "binary", [&] { reg->ReadString("binary"); }},
      {"integer of a short string", "szshort", [&] { reg->ReadInteger("szshort"); }},
      {"binary of a string", "sz", [&] { reg->ReadBinaryData("sz", buf, sizeof buf); }},
      {"binary of a DWORD", "dword", [&] { reg->ReadBinaryData("dword", buf, sizeof buf); }},
      {"binary larger than the buffer", "binary", [&] { reg->ReadBinaryData("binary", buf, 3); }},
  };
  for (const auto& c : cases) {
    auto e = ExpectRaises<ERegistryExceptionStd>(c.read, c.what);
    EXPECT_EQ(e.Message(), Fmt(SErrInvalidDataType(), {c.name})) << c.what;
  }
}

TEST_F(Registry, IntegerOfMoreThanFourBytesFailsToGetData) {
  // ReadInteger reads exactly 4 bytes and looks at the kind afterwards: data of another kind
  // that fits is of the wrong type, longer data fails in the read itself.
  auto reg = OpenTestKey();
  const struct {
    const char* name;
    bool readFails;
  } cases[] = {{"binary", false}, {"szshort", false}, {"sz", true}, {"multi", true}, {"qword", true}};
  for (const auto& c : cases) {
    auto e = ExpectRaises<ERegistryExceptionStd>([&] { reg->ReadInteger(c.name); }, c.name);
    EXPECT_EQ(e.Message(), Fmt(c.readFails ? SErrGetData() : SErrInvalidDataType(), {c.name})) << c.name;
  }
}

// The two info calls report a missing key by returning false, while the typed read raises. Its
// message is the one for data that couldn't be read, not the one for a wrong type.
TEST_F(Registry, ReadsWithoutAnOpenKeyFailToGetData) {
  std::unique_ptr<TRegistryStd> reg(new TRegistryStd);
  RegistryDataInfo info;
  EXPECT_FALSE(reg->GetDataInfo("sz", info));
  RegistryKeyInfo keyInfo;
  EXPECT_FALSE(reg->GetKeyInfo(keyInfo));
  auto e = ExpectRaises<ERegistryExceptionStd>([&] { reg->ReadInteger("dword"); }, "ReadInteger");
  EXPECT_EQ(e.Message(), Fmt(SErrGetData(), {"dword"}));
}

// Each step depends on the key left open by the one before, so the order matters. "Software",
// "PkRegistryTest" and "sub2" add up to one path, and reading "inner" proves that the handle moved
// along with the text.
TEST_F(Registry, RelativeOpensExtendThePathAndAbsoluteOnesReplaceIt) {
  std::unique_ptr<TRegistryStd> reg(new TRegistryStd);
  EXPECT_EQ(reg->RootKey(), HKEY_CURRENT_USER);
  EXPECT_EQ(reg->CurrentKey(), nullptr);
  ASSERT_TRUE(reg->OpenKeyReadOnly("Software"));
  EXPECT_EQ(reg->CurrentPath(), "Software");
  ASSERT_TRUE(reg->OpenKeyReadOnly("PkRegistryTest"));
  EXPECT_EQ(reg->CurrentPath(), "Software\\PkRegistryTest");
  ASSERT_TRUE(reg->OpenKeyReadOnly("sub2"));
  EXPECT_EQ(reg->CurrentPath(), "Software\\PkRegistryTest\\sub2");
  EXPECT_EQ(reg->ReadString("inner"), "deep");

  // Handle and path are both compared after the failed open, since a reader whose path no longer
  // matched its handle would read from the wrong key.
  HKEY before = reg->CurrentKey();
  EXPECT_FALSE(reg->OpenKeyReadOnly("no such key"));
  EXPECT_EQ(reg->CurrentKey(), before) << "a failed open changes nothing";
  EXPECT_EQ(reg->CurrentPath(), "Software\\PkRegistryTest\\sub2");

  // The leading backslash makes the path start at the root again. It doesn't appear in the stored
  // path.
  ASSERT_TRUE(reg->OpenKeyReadOnly("\\Software\\PkRegistryTest"));
  EXPECT_EQ(reg->CurrentPath(), "Software\\PkRegistryTest");
  EXPECT_EQ(reg->ReadString("sz"), "hello");

  reg->SetRootKey(HKEY_CURRENT_USER);
  EXPECT_NE(reg->CurrentKey(), nullptr) << "the same root keeps the key";
  // Changing to another root closes the open key and clears the path, because both belong to the
  // old root.
  reg->SetRootKey(HKEY_LOCAL_MACHINE);
  EXPECT_EQ(reg->CurrentKey(), nullptr);
  EXPECT_EQ(reg->CurrentPath(), "");
  EXPECT_EQ(reg->RootKey(), HKEY_LOCAL_MACHINE);
  EXPECT_TRUE(reg->OpenKeyReadOnly("Software"));
  reg->CloseKey();
  EXPECT_EQ(reg->CurrentKey(), nullptr);
}

TEST_F(Registry, KeyInfoAndSubkeyNames) {
  auto reg = OpenTestKey();
  RegistryKeyInfo info;
  ASSERT_TRUE(reg->GetKeyInfo(info));
  EXPECT_EQ(info.NumSubKeys, 3u);
  // Only direct values count, so "inner" in sub2 is not among them.
  EXPECT_EQ(info.NumValues, TestValues().size());
  // These are lower limits: 4 characters for "sub1", 8 for the longest value name and 15 bytes for
  // the expandable string.
  EXPECT_GE(info.MaxSubKeyLen, 4u);
  EXPECT_GE(info.MaxValueLen, 8u);  // "binempty"
  EXPECT_GE(info.MaxDataLen, 15u);
  TStringListDbg names;
  // Must be gone afterwards: the names replace the list's contents, so the count is 3 and not 4.
  names.Add("left over");
  reg->GetKeyNames(names);
  ASSERT_EQ(names.Count(), 3);
  std::vector<std::string> got{names[0], names[1], names[2]};
  // The registry promises no order for its subkeys, so the names are sorted before the comparison.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"sub1", "sub2", "sub3"}));
}

// Case and surrounding white space don't matter, but the name must otherwise match in full. Short
// forms, misspellings and the empty name all give HKEY_CURRENT_USER, so a caller can't tell an
// unknown root from that one.
TEST(RegistryPaths, RootNames) {
  const struct {
    const char* name;
    HKEY key;
  } cases[] = {
      {"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
      {"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
      {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
      {"HKEY_USERS", HKEY_USERS},
      {"HKEY_PERFORMANCE_DATA", HKEY_PERFORMANCE_DATA},
      {"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG},
      {"HKEY_DYN_DATA", HKEY_DYN_DATA},
      {"hkey_local_machine", HKEY_LOCAL_MACHINE},
      {" \t Hkey_Users\r\n", HKEY_USERS},
      {"HKLM", HKEY_CURRENT_USER},
      {"HKEY_LOCAL_MACHIN", HKEY_CURRENT_USER},
      {"HKEY LOCAL MACHINE", HKEY_CURRENT_USER},
      {"", HKEY_CURRENT_USER},
  };
  for (const auto& c : cases) EXPECT_EQ(RootKeyFromName(c.name), c.key) << "'" << c.name << "'";
}

// The root ends before the first backslash and the value starts after the last one; the key is
// what lies between, both backslashes included. With a single backslash, as in
// "HKEY_CURRENT_USER\Value", the key is just "\". Without any, the whole text is the value.
TEST(RegistryPaths, Split) {
  const struct {
    const char* path;
    const char *root, *key, *value;
  } cases[] = {
      {"HKEY_LOCAL_MACHINE\\HARDWARE\\DESCRIPTION\\System\\SystemBiosDate", "HKEY_LOCAL_MACHINE",
       "\\HARDWARE\\DESCRIPTION\\System\\", "SystemBiosDate"},
      {"Value", "", "", "Value"},
      {"HKEY_CURRENT_USER\\Value", "HKEY_CURRENT_USER", "\\", "Value"},
      {"Root\\Key\\", "Root", "\\Key\\", ""},
      {"\\Key\\Value", "", "\\Key\\", "Value"},
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    // Filled beforehand, so that a part expected to be empty must really be cleared by the call.
    std::string root = "x", key = "x", value = "x";
    SplitRegistryValuePath(c.path, root, key, value);
    EXPECT_EQ(root, c.root) << c.path;
    EXPECT_EQ(key, c.key) << c.path;
    EXPECT_EQ(value, c.value) << c.path;
  }
}

// Values at the root of HKCU and a key under HKLM, for the full-path reader.
class RegistryFullPaths : public Registry {
 protected:
  void SetUp() override {
    Registry::SetUp();
    SetValue(HKEY_CURRENT_USER, {"PkRegistryTestRootValue", REG_SZ, std::string("at root", 8)});
    UniqueHKey key;
    ASSERT_EQ(
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, kTestKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(), nullptr),
        ERROR_SUCCESS);
    SetValue(key.get(), {"BiosVersion", REG_MULTI_SZ, std::string("ver 1\0ver 2\0\0", 13)});
  }
  void TearDown() override {
    RegDeleteValueA(HKEY_CURRENT_USER, "PkRegistryTestRootValue");
    DeleteKeyTree(HKEY_LOCAL_MACHINE, kTestKey);
    Registry::TearDown();
  }
};

// A path without a root reads from HKEY_CURRENT_USER, and so does one with an unknown root. "sz"
// exists only under that root, so the default for the same path under HKEY_LOCAL_MACHINE shows
// that a known root is honoured. A key that can't be opened gives the default, just like a missing
// value.
TEST_F(RegistryFullPaths, ReadRegistryValue) {
  const struct {
    const char* path;
    std::string text;
    RegistryDataKind kind;
  } cases[] = {
      {"HKEY_CURRENT_USER\\Software\\PkRegistryTest\\sz", "hello", RegistryDataKind::String},
      {"HKEY_CURRENT_USER\\Software\\PkRegistryTest\\dwordmax", "-1", RegistryDataKind::Integer},
      {"HKEY_CURRENT_USER\\Software\\PkRegistryTest\\sub2\\inner", "deep", RegistryDataKind::String},
      {" hkey_local_machine \\Software\\PkRegistryTest\\BiosVersion", std::string("ver 1\0ver 2\0\0", 13),
       RegistryDataKind::MultiString},
      {"PkRegistryTestRootValue", "at root", RegistryDataKind::String},
      {"HKEY_CURRENT_USER\\PkRegistryTestRootValue", "at root", RegistryDataKind::String},
      {"HKCU\\Software\\PkRegistryTest\\sz", "hello", RegistryDataKind::String},  // falls back to HKCU
      {"HKEY_LOCAL_MACHINE\\Software\\PkRegistryTest\\sz", "dflt", RegistryDataKind::Unknown},
      {"HKEY_CURRENT_USER\\Software\\No Such Key\\sz", "dflt", RegistryDataKind::Unknown},
      {"HKEY_CURRENT_USER\\Software\\PkRegistryTest\\missing", "dflt", RegistryDataKind::Unknown},
  };
  for (const auto& c : cases) {
    std::string text;
    RegistryDataKind kind = RegistryDataKind::Binary;
    ReadRegistryValue(c.path, "dflt", &kind, text);
    EXPECT_EQ(text, c.text) << c.path;
    EXPECT_EQ(kind, c.kind) << c.path;
  }
  std::string text;
  ReadRegistryValue("HKEY_CURRENT_USER\\Software\\PkRegistryTest\\dword", "dflt", nullptr, text);
  EXPECT_EQ(text, "42") << "the kind is optional";
}

}  // namespace
