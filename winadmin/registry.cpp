#include "winadmin/registry.h"

#include <initializer_list>
#include <vector>

#include "diagnostics/exceptions.h"
#include "diagnostics/language.h"
#include "text/inttext.h"
#include "text/strings.h"

namespace winutil {

// GCC does not pair a class's operator new with its destroying delete and warns wrongly.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

[[noreturn]] void RaiseRegistryError(const std::string& message, std::string_view valueName) {
  RaiseLibraryException<ERegistryExceptionStd>(FormatMessageArgs(message, {valueName}));
}

bool IsFarEastLocale() { return GetSystemMetrics(SM_DBCSENABLED) != 0; }
// The high bit of GetVersion is clear on the NT family.
bool IsNtFamily() { return (GetVersion() & 0x80000000u) == 0; }

}  // namespace

RegistryDataKind DataKindOfRegType(DWORD regType) {
  switch (regType) {
    case REG_SZ: return RegistryDataKind::String;
    case REG_EXPAND_SZ: return RegistryDataKind::ExpandString;
    case REG_DWORD: return RegistryDataKind::Integer;
    case REG_BINARY: return RegistryDataKind::Binary;
    case REG_MULTI_SZ: return RegistryDataKind::MultiString;
    default: return RegistryDataKind::Unknown;
  }
}

// Not a full inverse of DataKindOfRegType: REG_QWORD becomes Unknown, and Unknown comes back as
// REG_NONE.
DWORD RegTypeOfDataKind(RegistryDataKind kind) {
  switch (kind) {
    case RegistryDataKind::String: return REG_SZ;
    case RegistryDataKind::ExpandString: return REG_EXPAND_SZ;
    case RegistryDataKind::Integer: return REG_DWORD;
    case RegistryDataKind::Binary: return REG_BINARY;
    case RegistryDataKind::MultiString: return REG_MULTI_SZ;
    default: return REG_NONE;
  }
}

void AdjustKeyInfoForLocale(RegistryKeyInfo& info, bool farEastLocale, bool ntFamily) {
  // Both conditions must hold: a reported length of 10 characters then becomes room for 20 bytes.
  // MaxDataLen is in bytes already and is left alone.
  if (farEastLocale && ntFamily) {
    info.MaxSubKeyLen *= 2;
    info.MaxValueLen *= 2;
  }
}

REGSAM RegistryViewAccess(RegistryView view) {
  switch (view) {
    case RegistryView::Registry64: return KEY_WOW64_64KEY;
    case RegistryView::Registry32: return KEY_WOW64_32KEY;
    default: return 0;
  }
}

void TRegistryStd::SetView(RegistryView view) {
  if (view == view_) return;
  view_ = view;
  CloseKey();
}

void TRegistryStd::SetRootKey(HKEY root) {
  // Setting the same root again keeps the open key.
  if (root == rootKey_) return;
  rootKey_ = root;
  CloseKey();
}

bool TRegistryStd::OpenKeyReadOnly(std::string_view path) {
  const bool relative = path.empty() || path[0] != '\\';
  const std::string subKey(relative ? path : path.substr(1));
  HKEY base = (!currentKey_ || !relative) ? rootKey_ : currentKey_.get();
  HKEY opened = nullptr;
  if (RegOpenKeyExA(base, subKey.c_str(), 0, KEY_READ | RegistryViewAccess(view_), &opened) != ERROR_SUCCESS) return false;
  UniqueHKey owner(opened);
  std::string newPath = (currentKey_ && relative) ? currentPath_ + "\\" + subKey : subKey;
  CloseKey();
  currentKey_ = std::move(owner);
  currentPath_ = std::move(newPath);
  return true;
}

void TRegistryStd::CloseKey() {
  if (!currentKey_) return;
  currentKey_.reset();
  currentPath_.clear();
}

bool TRegistryStd::GetKeyInfo(RegistryKeyInfo& info) const {
  info = RegistryKeyInfo{};
  DWORD subKeys = 0, maxSubKey = 0, values = 0, maxValueName = 0, maxData = 0;
  const bool ok = RegQueryInfoKeyA(currentKey_.get(), nullptr, nullptr, nullptr, &subKeys, &maxSubKey,
                                   nullptr, &values, &maxValueName, &maxData, nullptr,
                                   &info.FileTime) == ERROR_SUCCESS;
  info.NumSubKeys = subKeys;
  info.MaxSubKeyLen = maxSubKey;
  info.NumValues = values;
  info.MaxValueLen = maxValueName;
  info.MaxDataLen = maxData;
  // After a failed query the lengths are still 0, so doubling them leaves the record zeroed.
  AdjustKeyInfoForLocale(info, IsFarEastLocale(), IsNtFamily());
  return ok;
}

void TRegistryStd::GetKeyNames(TStringList& list) const {
  list.Clear();
  RegistryKeyInfo info;
  if (!GetKeyInfo(info)) return;
  // The reported length leaves out the terminating NUL, hence the extra byte.
  std::vector<char> name(info.MaxSubKeyLen + 1);
  for (DWORD i = 0; i < info.NumSubKeys; ++i) {
    // The call overwrites len with the length of the name it returned, so it is set back to the
    // full buffer size for each subkey.
    DWORD len = static_cast<DWORD>(name.size());
    // A subkey that cannot be read is left out and the loop goes on, so list can hold fewer than
    // NumSubKeys names.
    if (RegEnumKeyExA(currentKey_.get(), i, name.data(), &len, nullptr, nullptr, nullptr, nullptr) ==
        ERROR_SUCCESS)
      list.Add(std::string_view(name.data(), len));
  }
}

bool TRegistryStd::GetDataInfo(std::string_view valueName, RegistryDataInfo& info) const {
  info = RegistryDataInfo{};
  const std::string name(valueName);
  DWORD type = REG_NONE, size = 0;
  // With no data buffer the call reports only the type and the size.
  if (RegQueryValueExA(currentKey_.get(), name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
    return false;
  info.Kind = DataKindOfRegType(type);
  info.DataSize = size;
  return true;
}

int32_t TRegistryStd::GetDataSize(std::string_view valueName) const {
  RegistryDataInfo info;
  // -1 keeps a missing value apart from an empty one, whose size is 0.
  return GetDataInfo(valueName, info) ? static_cast<int32_t>(info.DataSize) : -1;
}

bool TRegistryStd::ValueExists(std::string_view valueName) const {
  RegistryDataInfo info;
  return GetDataInfo(valueName, info);
}

int32_t TRegistryStd::ReadData(std::string_view valueName, void* buffer, DWORD size,
                               RegistryDataKind& kind) const {
  const std::string name(valueName);
  DWORD type = REG_NONE;
  // size goes in as the room in buffer and comes out as the bytes stored. A buffer that is too
  // small fails the call and raises.
  if (RegQueryValueExA(currentKey_.get(), name.c_str(), nullptr, &type, static_cast<BYTE*>(buffer), &size) !=
      ERROR_SUCCESS)
    RaiseRegistryError(SErrGetData(), valueName);
  kind = DataKindOfRegType(type);
  return static_cast<int32_t>(size);
}

std::string TRegistryStd::ReadString(std::string_view valueName) const {
  const int32_t size = GetDataSize(valueName);
  // A missing value gives an empty string here, whereas ReadInteger raises for it.
  if (size <= 0) return std::string();
  std::string data(static_cast<size_t>(size), '\0');
  RegistryDataKind kind;
  // Cut to the bytes really read, in case the value became shorter after its size was taken.
  data.resize(static_cast<size_t>(ReadData(valueName, data.data(), static_cast<DWORD>(size), kind)));
  if (kind != RegistryDataKind::String && kind != RegistryDataKind::ExpandString)
    RaiseRegistryError(SErrInvalidDataType(), valueName);
  const size_t nul = data.find('\0');
  if (nul != std::string::npos) data.resize(nul);
  return data;
}

int32_t TRegistryStd::ReadInteger(std::string_view valueName) const {
  int32_t value = 0;
  RegistryDataKind kind;
  // Only four bytes are offered, so longer data of another kind fails in ReadData with the "get
  // data" message, before the kind is looked at.
  ReadData(valueName, &value, sizeof(value), kind);
  if (kind != RegistryDataKind::Integer) RaiseRegistryError(SErrInvalidDataType(), valueName);
  return value;
}

int32_t TRegistryStd::ReadBinaryData(std::string_view valueName, void* buffer, int32_t bufferSize) const {
  RegistryDataInfo info;
  if (!GetDataInfo(valueName, info)) return 0;
  const bool rawKind = info.Kind == RegistryDataKind::Binary || info.Kind == RegistryDataKind::Unknown ||
                       info.Kind == RegistryDataKind::MultiString;
  // Strings and integers have their own readers and are refused here; so is data larger than the
  // caller's buffer, before anything is copied.
  if (!rawKind || bufferSize < 0 || info.DataSize > static_cast<uint32_t>(bufferSize))
    RaiseRegistryError(SErrInvalidDataType(), valueName);
  RegistryDataKind kind;
  return ReadData(valueName, buffer, info.DataSize, kind);
}

void TRegistryStd::ReadValueAsString(std::string_view valueName, std::string_view defaultText,
                                     std::string& text, RegistryDataKind* kind) const {
  text.assign(defaultText);
  if (kind) *kind = RegistryDataKind::Unknown;
  if (!ValueExists(valueName)) return;
  RegistryDataInfo info;
  // The value can vanish between the two queries; it then counts as Unknown with size 0 and the
  // default stays.
  if (!GetDataInfo(valueName, info)) info = RegistryDataInfo{};
  switch (info.Kind) {
    case RegistryDataKind::Integer:
      text = IntToDec(ReadInteger(valueName));
      break;
    case RegistryDataKind::String:
    case RegistryDataKind::ExpandString:
      text = ReadString(valueName);
      break;
    default:
      // Data of size 0 keeps the default text.
      if (info.DataSize > 0) {
        std::string data(info.DataSize, '\0');
        data.resize(static_cast<size_t>(
            ReadBinaryData(valueName, data.data(), static_cast<int32_t>(data.size()))));
        text = std::move(data);
      }
      break;
  }
  // Set last: if a reader raises, the caller still sees Unknown and the default text.
  if (kind) *kind = info.Kind;
}

void ReadRegistryValue(std::string_view fullPath, std::string_view defaultText, RegistryDataKind* kind,
                       std::string& text, RegistryView view) {
  text.assign(defaultText);
  if (kind) *kind = RegistryDataKind::Unknown;
  std::unique_ptr<TRegistryStd> reg(new TRegistryStd(view));
  std::string rootName, keyPath, valueName;
  SplitRegistryValuePath(fullPath, rootName, keyPath, valueName);
  if (!keyPath.empty() && keyPath.front() == '\\') keyPath.erase(0, 1);
  if (!keyPath.empty() && keyPath.back() == '\\') keyPath.pop_back();
  reg->SetRootKey(RootKeyFromName(rootName));
  if (!reg->OpenKeyReadOnly(keyPath)) return;
  // The reader's owner closes the key and frees it on every way out.
  reg->ReadValueAsString(valueName, defaultText, text, kind);
}

}  // namespace winutil
