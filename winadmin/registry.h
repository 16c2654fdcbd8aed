// Read-only registry access: TRegistryStd, a reader of keys and values through the ANSI
// registry calls, and ReadRegistryValue, which reads one value named by a full path such as
// "HKEY_LOCAL_MACHINE\HARDWARE\DESCRIPTION\System\SystemBiosDate". Nothing here writes to the
// registry.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "diagnostics/objectdbg.h"
#include "diagnostics/owners.h"
#include "runtime/stringlist.h"
#include "winadmin/regpath.h"

// The kinds of registry data. The numbering is the library's own: integer is 3 and binary 4,
// the other way round from REG_DWORD (4) and REG_BINARY (3).
enum class RegistryDataKind : uint8_t {
  Unknown = 0,
  String = 1,
  ExpandString = 2,
  Integer = 3,
  Binary = 4,
  MultiString = 5,
};

// The kind of a Windows value type (REG_SZ, ...); Unknown for the types not listed.
RegistryDataKind DataKindOfRegType(DWORD regType);
// The Windows value type of a kind; REG_NONE for Unknown.
DWORD RegTypeOfDataKind(RegistryDataKind kind);

struct RegistryDataInfo {
  RegistryDataKind Kind = RegistryDataKind::Unknown;
  uint32_t DataSize = 0;
};

struct RegistryKeyInfo {
  uint32_t NumSubKeys = 0;
  uint32_t MaxSubKeyLen = 0;
  uint32_t NumValues = 0;
  uint32_t MaxValueLen = 0;
  uint32_t MaxDataLen = 0;
  FILETIME FileTime{};
};

// On a double-byte (far-east) locale of the NT family the name lengths that the system reports
// count characters, not bytes: the longest-name fields are doubled.
void AdjustKeyInfoForLocale(RegistryKeyInfo& info, bool farEastLocale, bool ntFamily);

class TRegistryStd : public TObjectDbg {
  TRACED_CLASS(TRegistryStd)
 public:
  TRegistryStd() : TObjectDbg(TracedAs<TRegistryStd>{}) {}
  ~TRegistryStd() override { CloseKey(); }

  HKEY CurrentKey() const { return currentKey_.get(); }
  HKEY RootKey() const { return rootKey_; }
  const std::string& CurrentPath() const { return currentPath_; }

  void SetRootKey(HKEY root);
  // Opens a key for reading: a path that starts with a backslash starts at the root key, any
  // other (the empty one too) at the open key, or the root key when none is open. Returns
  // false, changing nothing, when the key cannot be opened.
  bool OpenKeyReadOnly(std::string_view path);
  void CloseKey();

  bool GetKeyInfo(RegistryKeyInfo& info) const;
  void GetKeyNames(TStringList& list) const;
  bool GetDataInfo(std::string_view valueName, RegistryDataInfo& info) const;
  int32_t GetDataSize(std::string_view valueName) const;  // -1 when the value cannot be queried
  bool ValueExists(std::string_view valueName) const;

  // These raise ERegistryExceptionStd: "Invalid data type for '%s'" for a value of another
  // kind (or larger than the buffer), "Failed to get data for '%s'" when the read fails.
  std::string ReadString(std::string_view valueName) const;  // unexpanded, cut at the first NUL
  int32_t ReadInteger(std::string_view valueName) const;
  int32_t ReadBinaryData(std::string_view valueName, void* buffer, int32_t bufferSize) const;
  // Any value as text: integers in signed decimal, strings as they are, other data as its raw
  // bytes; the default when the value is missing or empty.
  void ReadValueAsString(std::string_view valueName, std::string_view defaultText, std::string& text,
                         RegistryDataKind* kind = nullptr) const;

 private:
  int32_t ReadData(std::string_view valueName, void* buffer, DWORD size, RegistryDataKind& kind) const;

  UniqueHKey currentKey_;
  HKEY rootKey_ = HKEY_CURRENT_USER;
  std::string currentPath_;
};

// One value by its full path, as text (see ReadValueAsString); the default when the key cannot
// be opened.
void ReadRegistryValue(std::string_view fullPath, std::string_view defaultText, RegistryDataKind* kind,
                       std::string& text);
