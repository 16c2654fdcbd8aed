/// \file
/// Read-only registry access: TRegistryStd, a reader of keys and values through the ANSI
/// registry calls, and ReadRegistryValue, which reads one value named by a full path such as
/// `HKEY_LOCAL_MACHINE\HARDWARE\DESCRIPTION\System\SystemBiosDate`. Nothing here writes to the
/// registry.
#pragma once
#include "base/version.h"
#include "base/winsdk.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "diagnostics/objectdbg.h"
#include "base/owners.h"
#include "runtime/stringlist.h"
#include "winadmin/regpath.h"

namespace winutil {

/// The kinds of registry data. The numbering is the library's own: integer is 3 and binary 4,
/// the other way round from REG_DWORD (4) and REG_BINARY (3).
enum class RegistryDataKind : uint8_t {
  Unknown = 0,       ///< Any other type.
  String = 1,        ///< REG_SZ.
  ExpandString = 2,  ///< REG_EXPAND_SZ.
  Integer = 3,       ///< REG_DWORD.
  Binary = 4,        ///< REG_BINARY.
  MultiString = 5,   ///< REG_MULTI_SZ.
};

/// The kind of a Windows value type (REG_SZ, ...); Unknown for the types not listed.
RegistryDataKind DataKindOfRegType(DWORD regType);
/// The Windows value type of a kind; REG_NONE for Unknown.
DWORD RegTypeOfDataKind(RegistryDataKind kind);

/// What a value holds: its kind and size.
struct RegistryDataInfo {
  RegistryDataKind Kind = RegistryDataKind::Unknown;  ///< The kind of data.
  uint32_t DataSize = 0;                              ///< The size in bytes.
};

/// A key's counts and longest lengths, as RegQueryInfoKeyA reports them.
struct RegistryKeyInfo {
  uint32_t NumSubKeys = 0;    ///< Number of subkeys.
  uint32_t MaxSubKeyLen = 0;  ///< Longest subkey name.
  uint32_t NumValues = 0;     ///< Number of values.
  uint32_t MaxValueLen = 0;   ///< Longest value name.
  uint32_t MaxDataLen = 0;    ///< Largest value data, in bytes.
  FILETIME FileTime{};        ///< Last write time.
};

/// On a double-byte (far-east) locale of the NT family the name lengths that the system reports
/// count characters, not bytes: the longest-name fields are doubled.
void AdjustKeyInfoForLocale(RegistryKeyInfo& info, bool farEastLocale, bool ntFamily);

/// Which registry a key is opened in on 64-bit Windows, where a 32-bit process sees the
/// 32-bit programs' keys (`HKLM\Software\WOW6432Node`, and the other redirected keys) in place
/// of the 64-bit ones. 32-bit Windows has one registry and every view opens it.
enum class RegistryView : uint8_t {
  Default = 0,     ///< The process's own: the 32-bit view for a 32-bit process.
  Registry64 = 1,  ///< The 64-bit view (KEY_WOW64_64KEY).
  Registry32 = 2,  ///< The 32-bit view (KEY_WOW64_32KEY).
};

/// The access flag that selects the view when a key is opened; 0 for Default.
REGSAM RegistryViewAccess(RegistryView view);

/// A traced, read-only registry reader: a root key, a view and at most one open key.
class TRegistryStd : public TObjectDbg {
  PK_TRACED_CLASS(TRegistryStd)
 public:
  /// A reader of HKEY_CURRENT_USER with no key open, in the view given (the process's own by
  /// default).
  explicit TRegistryStd(RegistryView view = RegistryView::Default)
      : TObjectDbg(TracedAs<TRegistryStd>{}), view_(view) {}

  /// The open key; null when none is open.
  HKEY CurrentKey() const { return currentKey_.get(); }
  /// The root key.
  HKEY RootKey() const { return rootKey_; }
  /// The path of the open key.
  const std::string& CurrentPath() const { return currentPath_; }

  /// The view keys are opened in.
  RegistryView View() const { return view_; }

  /// Changes the root key; a change closes the open key.
  void SetRootKey(HKEY root);
  /// Changes the view keys are opened in; a change closes the open key, since a key below it
  /// must be opened in the same view.
  void SetView(RegistryView view);
  /// Opens a key for reading, in the reader's view: a path that starts with a backslash starts
  /// at the root key, any other (the empty one too) at the open key, or the root key when none
  /// is open. Returns false, changing nothing, when the key cannot be opened.
  bool OpenKeyReadOnly(std::string_view path);
  /// Closes the open key, if any.
  void CloseKey();

  /// The open key's counts and lengths; false, with a zeroed record, when they cannot be read.
  bool GetKeyInfo(RegistryKeyInfo& info) const;
  /// Fills list with the names of the open key's subkeys.
  void GetKeyNames(TStringList& list) const;
  /// The value's kind and size; false when it cannot be queried.
  bool GetDataInfo(std::string_view valueName, RegistryDataInfo& info) const;
  /// The value's size in bytes; -1 when it cannot be queried.
  int32_t GetDataSize(std::string_view valueName) const;
  /// True when the value can be queried.
  bool ValueExists(std::string_view valueName) const;

  /// A string value (plain or expandable) of the open key, unexpanded, cut at the first NUL;
  /// empty when the value is missing or empty.
  /// \throws ERegistryExceptionStd "Invalid data type for '<name>'" when the value is of another
  ///         kind, "Failed to get data for '<name>'" when it cannot be read.
  std::string ReadString(std::string_view valueName) const;
  /// An integer (REG_DWORD) value. Exactly 4 bytes are read, and the kind is checked after the
  /// read.
  /// \throws ERegistryExceptionStd "Invalid data type for '<name>'" when the value is of another
  ///         kind and holds at most 4 bytes (a string of up to 3 characters, 4 bytes of binary
  ///         data); "Failed to get data for '<name>'" when it holds more (a longer string, 8 bytes
  ///         of binary data: the read of 4 bytes fails before the kind is seen), is missing, or
  ///         cannot be read.
  int32_t ReadInteger(std::string_view valueName) const;
  /// Copies a binary (or unknown or multi-string) value into buffer, which holds bufferSize
  /// bytes; returns the value's size, 0 when the value is missing.
  /// \throws ERegistryExceptionStd "Invalid data type for '<name>'" when the value is a string or
  ///         an integer or larger than the buffer, "Failed to get data for '<name>'" when it
  ///         cannot be read.
  int32_t ReadBinaryData(std::string_view valueName, void* buffer, int32_t bufferSize) const;
  /// Any value as text: integers in signed decimal, strings as they are, other data as its raw
  /// bytes; the default when the value is missing or empty. kind, when given, receives the
  /// value's kind (Unknown when it is missing).
  /// \throws ERegistryExceptionStd "Failed to get data for '<name>'" when the value is listed
  ///         but cannot be read (it changed between the query and the read).
  void ReadValueAsString(std::string_view valueName, std::string_view defaultText, std::string& text,
                         RegistryDataKind* kind = nullptr) const;

 private:
  int32_t ReadData(std::string_view valueName, void* buffer, DWORD size, RegistryDataKind& kind) const;

 protected:
  ~TRegistryStd() override { CloseKey(); }

 private:

  UniqueHKey currentKey_;
  HKEY rootKey_ = HKEY_CURRENT_USER;
  std::string currentPath_;
  RegistryView view_ = RegistryView::Default;
};

/// One value by its full path, as text (see ReadValueAsString), read in the view given; the
/// default when the key cannot be opened. kind, when given, receives the value's kind.
/// \throws ERegistryExceptionStd as ReadValueAsString.
void ReadRegistryValue(std::string_view fullPath, std::string_view defaultText, RegistryDataKind* kind,
                       std::string& text, RegistryView view = RegistryView::Default);

}  // namespace winutil
