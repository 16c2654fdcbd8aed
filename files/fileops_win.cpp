#include <windows.h>

#include <algorithm>
#include <vector>

#include "base/owners.h"
#include "threadstore/threadstore.h"
#include "files/append.h"
#include "files/fileops.h"
#include "files/paths.h"
#include "text/inttext.h"
#include "text/strings.h"

namespace winutil {
namespace {

bool HasWildcard(std::string_view path) { return path.find_first_of("*?") != std::string_view::npos; }

std::string Z(std::string_view s) { return std::string(s); }

UniqueHandle OpenForRead(std::string_view path) {
  UniqueHandle f(CreateFileA(Z(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f.valid()) RaiseLastInOutError("open", path);
  return f;
}

uint32_t FileSizeOf(const UniqueHandle& f, std::string_view path) {
  DWORD high = 0;
  SetLastError(0);
  DWORD low = GetFileSize(f.get(), &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != 0) RaiseLastInOutError("size", path);
  return high ? 0x7FFFFFFF : low;
}

uint32_t ReadInto(const UniqueHandle& f, std::string_view path, void* buffer, uint32_t count) {
  DWORD got = 0;
  if (count > 0 && !ReadFile(f.get(), buffer, count, &got, nullptr)) RaiseLastInOutError("read", path);
  return got;
}

// Writes the bytes in one call and closes the file; a close that fails may have lost them.
void WriteAndClose(UniqueHandle& f, std::string_view path, const void* buffer, int32_t count) {
  if (count > 0) {
    DWORD written = 0;
    if (!WriteFile(f.get(), buffer, static_cast<DWORD>(count), &written, nullptr))
      RaiseLastInOutError("write", path);
    if (written != static_cast<DWORD>(count)) {
      SetLastError(ERROR_WRITE_FAULT);
      RaiseLastInOutError("write", path);
    }
  }
  if (!f.Close()) RaiseLastInOutError("close", path);
}

}  // namespace

void RaiseInOutError(std::string_view operation, std::string_view path, uint32_t code) {
  throw EInOutError(code, std::string(operation) + " " + std::string(path) + ": error " + std::to_string(code));
}

void RaiseLastInOutError(std::string_view operation, std::string_view path) {
  RaiseInOutError(operation, path, GetLastError());
}

// --- existence and attributes --------------------------------------------------------------------

uint32_t GetFileDosTime(std::string_view path) {
  if (path.empty() || HasWildcard(path)) return kNoDosTime;
  WIN32_FIND_DATAA data;
  FILETIME local;
  WORD date = 0, time = 0;
  {
    UniqueFindHandle find(FindFirstFileA(Z(path).c_str(), &data));
    if (!find) return kNoDosTime;
  }
  if (!FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) || !FileTimeToDosDateTime(&local, &date, &time))
    return kNoDosTime;
  return (static_cast<uint32_t>(date) << 16) | time;
}

uint32_t GetFileAttrs(std::string_view path) { return GetFileAttributesA(Z(path).c_str()); }

uint32_t SetFileAttrs(std::string_view path, uint32_t attrs) {
  return SetFileAttributesA(Z(path).c_str(), attrs) ? 0 : GetLastError();
}

bool IsFile(std::string_view path) {
  if (path.empty() || HasWildcard(path)) return false;
  WIN32_FIND_DATAA data;
  UniqueFindHandle find(FindFirstFileA(Z(path).c_str(), &data));
  return find && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool IsDir(std::string_view path) {
  DWORD a = GetFileAttributesA(Z(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsDriveRoot(std::string_view path) {
  if (path.size() < 2 || path.size() > 3) return false;
  char c = path[0];
  bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  return letter && path[1] == ':' && (path.size() == 2 || path[2] == '\\');
}

bool PathExists(std::string_view path) {
  if (path.empty() || HasWildcard(path)) return false;
  if (IsDriveRoot(path)) return IsDir(path);
  return GetFileDosTime(ExcludeBackslashNotRoot(path)) != kNoDosTime;
}

// --- directories, deletion, drives ----------------------------------------------------------------

bool MakeDir(std::string_view path) { return CreateDirectoryA(Z(path).c_str(), nullptr) != 0; }

bool ForceDirs(std::string_view path, bool removeBlockingFile) {
  if (path.empty()) return false;
  std::string d = ExcludeBackslash(path);
  std::string p = ExtractPath(d);
  if (d.size() < 3 || IsDir(d) || p == d) return true;
  if (p == "\\") p.clear();
  if (!p.empty() && ForceDirs(p, removeBlockingFile)) p.clear();
  if (!p.empty()) return false;
  if (removeBlockingFile && IsFile(d)) EraseFile(d);
  return MakeDir(d);
}

bool EraseFile(std::string_view path) {
  std::string name = Z(path);
  DWORD attrs = GetFileAttributesA(name.c_str());
  bool changed = false;
  constexpr DWORD kHarmless = 0x19A0;  // archive, normal, temporary, compressed, offline
  if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & (FILE_ATTRIBUTE_DIRECTORY | 0x08)) == 0 &&
      (attrs & ~kHarmless) != 0)
    changed = SetFileAttributesA(name.c_str(), 0) != 0;
  bool deleted = DeleteFileA(name.c_str()) != 0;
  if (!deleted && changed) {
    LastErrorKeeper keep;  // the caller hears why the deletion failed
    SetFileAttributesA(name.c_str(), attrs);
  }
  return deleted;
}

std::string GetDriveLetters() {
  DWORD mask = GetLogicalDrives();
  std::string r;
  for (int i = 0; i < 26; ++i)
    if (mask & (1u << i)) r += static_cast<char>('A' + i);
  return r;
}

std::string GetFixedDriveLetters() {
  std::string r;
  for (char c : GetDriveLetters()) {
    char root[4] = {c, ':', '\\', 0};
    if (GetDriveTypeA(root) == DRIVE_FIXED) r += c;
  }
  return r;
}

// --- whole files ---------------------------------------------------------------------------------

void WriteFileData(std::string_view path, const void* buffer, int32_t count, bool append) {
  if (append) {
    if (const uint32_t error = AppendWhole(path, buffer, count > 0 ? static_cast<uint32_t>(count) : 0))
      RaiseInOutError("append", path, error);
    return;
  }
  UniqueHandle f(CreateFileA(Z(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f.valid()) RaiseLastInOutError("create", path);
  WriteAndClose(f, path, buffer, count);
}

void SaveBuffer(std::string_view path, const void* buffer, int32_t count) {
  WriteFileData(path, buffer, count, false);
}

void SaveText(std::string_view path, std::string_view text) {
  WriteFileData(path, text.data(), static_cast<int32_t>(text.size()), false);
}

void AppendText(std::string_view path, std::string_view text) {
  WriteFileData(path, text.data(), static_cast<int32_t>(text.size()), true);
}

void LoadBuffer(std::string_view path, void* buffer, int32_t& size, bool strict) {
  int32_t capacity = size;
  size = 0;
  if (!strict && (capacity < 1 || !IsFile(path))) return;
  UniqueHandle f = OpenForRead(path);
  uint32_t fileSize = FileSizeOf(f, path);
  uint32_t wanted = capacity > 0 ? std::min<uint32_t>(static_cast<uint32_t>(capacity), fileSize) : 0;
  size = static_cast<int32_t>(ReadInto(f, path, buffer, wanted));
  if (!f.Close()) RaiseLastInOutError("close", path);
}

namespace {

// The whole size of a file that is to be read into one text: a larger one than LoadText reads
// is refused rather than cut, with the file and the limit named.
size_t TextSizeOf(const UniqueHandle& f, std::string_view path, const std::string& text) {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(f.get(), &size)) RaiseLastInOutError("size", path);
  const uint64_t bytes = static_cast<uint64_t>(size.QuadPart);
  const uint64_t most = std::min<uint64_t>(kMaxLoadTextSize, text.max_size());
  if (bytes > most) {
    throw EInOutError(ERROR_FILE_TOO_LARGE, "size " + std::string(path) + ": error " +
                                                std::to_string(ERROR_FILE_TOO_LARGE) + ": " + std::to_string(bytes) +
                                                " bytes, more than the " + std::to_string(most) + " read whole");
  }
  return static_cast<size_t>(bytes);
}

}  // namespace

std::string LoadText(std::string_view path, bool strict) {
  if (!strict && (path.empty() || !IsFile(path))) return {};
  UniqueHandle f = OpenForRead(path);
  std::string text;
  const size_t size = TextSizeOf(f, path, text);
  try {
    text.assign(size, '\0');
  } catch (const std::bad_alloc&) {
    throw EInOutError(ERROR_NOT_ENOUGH_MEMORY, "read " + std::string(path) + ": error " +
                                                   std::to_string(ERROR_NOT_ENOUGH_MEMORY) + ": no memory for " +
                                                   std::to_string(size) + " bytes");
  }
  text.resize(ReadInto(f, path, text.data(), static_cast<uint32_t>(text.size())));
  if (!f.Close()) RaiseLastInOutError("close", path);
  return text;
}

bool TakeText(std::string_view path, std::string& text) {
  text.clear();
  if (!IsFile(path)) return false;
  std::string content = LoadText(path, false);
  if (!EraseFile(path)) return false;
  text = std::move(content);
  return true;
}

std::string MakeUniqueFileName(std::string_view dir, std::string_view prefix, std::string_view ext,
                               int digits) {
  std::string number = RandomHexText(digits);
  std::string base = IncludeBackslash(dir) + std::string(prefix);
  std::string candidate = base + number + std::string(ext);
  while (PathExists(candidate)) {
    number = AddHexText(number, "1");
    candidate = base + number + std::string(ext);
  }
  return candidate;
}

// --- temporary directory -------------------------------------------------------------------------

bool IsDirWritable(std::string_view dir) {
  // Processes that start together may draw the same probe name (their generators are seeded
  // from one clock): a probe that another process holds open says nothing about the
  // directory, so another name is drawn.
  for (int draws = 0; draws < 16; ++draws) {
    std::string probe = MakeUniqueFileName(dir, "XX", "TMP", 6);
    // The probe goes with its handle, so none is left behind, not even by a thread that is
    // stopped between making it and removing it (ExitProcess stops threads wherever they are).
    UniqueHandle f(CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    if (f.valid()) return true;
    const DWORD error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_FILE_EXISTS) continue;
    // Another's probe that is going away refuses access too; a name that is still there
    // says nothing about the directory.
    if (error == ERROR_ACCESS_DENIED && PathExists(probe)) continue;
    return false;
  }
  return false;
}

std::string FindWritableDir(std::string_view preferred) {
  std::string pref = IncludeBackslash(preferred);
  if (pref.empty()) pref = GetSysTempDirPath();
  const std::string cur = UpperAnsi(GetCurrentDirPath());
  const std::string exe = UpperAnsi(GetExeDirPath());
  auto driveOf = [](const std::string& path) { return IncludeBackslash(ExtractDrive(path)); };

  std::vector<std::string> tried;
  auto attempt = [&](const std::string& candidate, bool mayBeCurOrExe) {
    if (candidate.empty()) return false;
    std::string key = UpperAnsi(IncludeBackslash(candidate));
    // The current and the host's own directory serve only when nothing else works.
    if (!mayBeCurOrExe && (key == cur || key == exe)) return false;
    if (std::find(tried.begin(), tried.end(), key) != tried.end()) return false;
    // Made in the candidate's own letter case; the key only compares.
    const std::string dir = IncludeBackslash(candidate);
    if (!IsDir(ExcludeBackslashNotRoot(dir))) ForceDirs(dir, false);
    if (IsDirWritable(candidate)) return true;
    tried.push_back(key);
    return false;
  };

  const std::string sysTemp = GetSysTempDirPath();
  const std::string windows = GetWindowsDirPath();
  const std::string system = GetSystemDirPath();
  const std::string current = GetCurrentDirPath();
  const std::string exeDir = GetExeDirPath();
  const std::pair<std::string, bool> candidates[] = {
      {pref, false},           {sysTemp, false},          {windows, false},          {system, false},
      {"C:\\", false},         {driveOf(sysTemp), false}, {driveOf(windows), false}, {driveOf(system), false},
      {current, true},         {driveOf(current), true},  {exeDir, true},            {driveOf(exeDir), true},
      {driveOf(pref), true},
  };
  for (const auto& [candidate, mayBeCurOrExe] : candidates)
    if (attempt(candidate, mayBeCurOrExe)) return candidate;

  for (char letter : GetFixedDriveLetters()) {
    std::string root = std::string(1, letter) + ":\\";
    if (std::find(tried.begin(), tried.end(), UpperAnsi(root)) != tried.end()) continue;
    if (IsDirWritable(root)) return root;
  }
  return {};
}

TTmpDirInfo* GetTmpDirInfo() { return ThreadSingleton<TTmpDirInfo>::Get(); }

std::string GetTmpDir() {
  std::string dir;
  GetTmpDir(dir);
  return dir;
}

void GetTmpDir(std::string& dir) {
  TTmpDirInfo* info = GetTmpDirInfo();
  if (!info) {
    dir = FindWritableDir("");
    return;
  }
  if (info->found && !IsDir(info->path)) info->found = false;
  if (!info->found) {
    info->path = FindWritableDir("");
    info->found = true;
  }
  dir = info->path;
}

}  // namespace winutil
