#include <windows.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "base/owners.h"
#include "threadstore/threadstore.h"
#include "files/fileops.h"
#include "files/paths.h"
#include "text/inttext.h"
#include "text/strings.h"

namespace winutil {
namespace {

// How long a file may stay locked and unchanged before its holder is taken for one that does
// not write (see "appends under contention" below).
constexpr DWORD kForeignHoldMs = 200;

// The files this process found held by a foreigner, by the hash of their names. A handful of
// slots is plenty: a file leaves its slot with its next append that gets through.
constexpr int kHeldSlots = 8;
std::atomic<uint64_t> g_heldFiles[kHeldSlots];

uint64_t NameHash(std::string_view path) {
  // FNV-1a of the name in upper case: file names are compared without regard to case.
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : UpperAnsi(path)) hash = (hash ^ c) * 1099511628211ull;
  return hash | 1;  // never 0, which marks a free slot
}

bool HeldByForeigner(uint64_t hash) {
  for (const auto& slot : g_heldFiles)
    if (slot.load(std::memory_order_relaxed) == hash) return true;
  return false;
}

void MarkHeldByForeigner(uint64_t hash) {
  if (HeldByForeigner(hash)) return;
  for (auto& slot : g_heldFiles) {
    uint64_t free = 0;
    if (slot.compare_exchange_strong(free, hash)) return;
  }
  g_heldFiles[hash % kHeldSlots].store(hash);  // all taken: the newest one wins a slot
}

void ClearHeldByForeigner(uint64_t hash) {
  for (auto& slot : g_heldFiles) {
    uint64_t mine = hash;
    slot.compare_exchange_strong(mine, 0);
  }
}

// Puts the file back to its old end after a write that did not land whole (a full disk): the
// handle is still open without write sharing, so no sibling's piece can have come after it.
void CutBack(HANDLE f, LONGLONG oldEnd) {
  LARGE_INTEGER at;
  at.QuadPart = oldEnd;
  LastErrorKeeper keep;  // the caller hears why the write failed
  if (SetFilePointerEx(f, at, nullptr, FILE_BEGIN)) SetEndOfFile(f);
}

}  // namespace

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

// --- appends under contention ---------------------------------------------------------------------
//
// Threads and processes append to the same files at once (the debug log and the object trace
// are one file by default), and every piece must land whole, exactly once. Each append opens
// the file for writing shared for reading only, so that no other writer comes between its move
// to the end and its write. Measured under Wine with 16 processes writing 500 lines each: an
// append-only handle shared for writing (FILE_APPEND_DATA) tears lines; an exclusive open tried
// again on a sharing violation keeps them all; a named mutex per file held around open, write
// and close does the same in about half the time, but costs two more calls to the system on
// every append. So an append opens at once, and only a writer that meets a sibling (a sharing
// violation) waits in the file's mutex, where the siblings queue instead of spinning on the
// file. The wait is bounded: the mutex is awaited in slices with the file tried in between, so
// a holder that never releases it delays nobody for long, and a mutex whose holder died comes
// back abandoned and simply passes to the waiter.
//
// A sibling holds the file for the moment of one write, so while siblings hold it, it keeps
// changing. A file that stays locked and unchanged for kForeignHoldMs is held by someone who
// does not write (a viewer that opened it without write sharing, a writer that was stopped):
// the piece is lost, and the process remembers the file, so that its later appends try it once
// and give up at once until one gets through again. Without the
// mutex the writer waits up to kAppendWaitMs of its own waiting (time it spent suspended does
// not count) before the piece is lost, as for any file that cannot be written.
constexpr DWORD kAppendWaitMs = 5000;
constexpr DWORD kAppendSliceMs = 50;

// The turn of a writer that met a sibling: the file's mutex, released after the close.
class AppendTurn {
 public:
  explicit AppendTurn(std::string_view path) : path_(path) {}
  AppendTurn(const AppendTurn&) = delete;
  AppendTurn& operator=(const AppendTurn&) = delete;
  ~AppendTurn() {
    if (owned_) ReleaseMutex(mutex_.get());
  }
  bool Owned() const { return owned_; }
  // Before the next try at the file: waits up to `ms` for the mutex, or, once it is held,
  // gives the sibling that still has the file (one that did not queue) a moment.
  void Await(DWORD ms, int tries) {
    if (owned_ || noMutex_) {
      Sleep(tries < 8 ? 0 : 1);
      return;
    }
    if (!mutex_.valid()) {
      mutex_.reset(CreateMutexA(nullptr, FALSE, AppendLockName(path_).c_str()));
      noMutex_ = !mutex_.valid();
      if (noMutex_) return;
    }
    const DWORD r = WaitForSingleObject(mutex_.get(), ms);
    owned_ = r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
  }

 private:
  std::string_view path_;
  UniqueHandle mutex_;
  bool owned_ = false;
  bool noMutex_ = false;
};

// At the process's end the holder may also be a thread that ExitProcess stopped inside its
// append, which never closes the file. The clean-up's records then share one short wait, so
// a sibling process still gets its turn and a stopped thread delays the end by a second at
// most. Only the ending thread is left to read and set the start.
constexpr DWORD kEndingWaitMs = 1000;
DWORD AppendBudget(DWORD now) {
  if (!ProcessEnding()) return kAppendWaitMs;
  static bool started = false;
  static DWORD endingSince = 0;
  if (!started) {
    started = true;
    endingSince = now;
  }
  const DWORD used = now - endingSince;
  return used >= kEndingWaitMs ? 0 : kEndingWaitMs - used;
}

bool SiblingHoldsFile(DWORD error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION; }

// Opens the file for appending, creating it when missing; `existed` tells whether it was there.
// An invalid handle leaves the last error of the final try.
// The file's size, or -1 when it cannot be read. It can be read while another program holds
// the file without sharing, so it tells a file that siblings keep writing from one that stays
// still.
LONGLONG SizeOf(const std::string& name) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(name.c_str(), GetFileExInfoStandard, &data)) return -1;
  return static_cast<LONGLONG>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

UniqueHandle OpenForAppend(const std::string& name, uint64_t hash, AppendTurn& turn, bool& existed) {
  // The budgets count this writer's own waiting: each pause adds what it took, but never more
  // than it was meant to take, so a process stopped in the middle does not find its budget
  // spent when it goes on. `still` is the waiting while the file stayed locked and did not
  // change: siblings that hold it write to it, so it changes with each of them, however long
  // the queue and however slow the machine; a file that stays locked and still for
  // kForeignHoldMs is held by someone who does not write.
  const DWORD budget = AppendBudget(GetTickCount());
  DWORD waited = 0, still = 0;
  LONGLONG seen = -2;
  for (int tries = 0;; ++tries) {
    HANDLE h = CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    const DWORD error = GetLastError();
    if (h != INVALID_HANDLE_VALUE) {
      existed = error == ERROR_ALREADY_EXISTS;
      return UniqueHandle(h);
    }
    if (!SiblingHoldsFile(error) || waited >= budget) {
      SetLastError(error);
      return UniqueHandle();
    }
    const LONGLONG size = SizeOf(name);
    if (size != seen) {
      seen = size;
      still = 0;
    } else if (still >= kForeignHoldMs) {
      MarkHeldByForeigner(hash);
      SetLastError(error);
      return UniqueHandle();
    }
    // Another writer of this process found the file held by a foreigner meanwhile.
    if (HeldByForeigner(hash)) {
      SetLastError(error);
      return UniqueHandle();
    }
    const bool owned = turn.Owned();
    const DWORD slice = std::min(kAppendSliceMs, budget - waited);
    const DWORD before = GetTickCount();
    turn.Await(slice, tries);
    const DWORD took = std::min<DWORD>(GetTickCount() - before, owned ? 2 : slice);
    waited += took;
    still += std::max<DWORD>(took, 1);
    SetLastError(error);
  }
}

void AppendData(std::string_view path, const void* buffer, int32_t count) {
  const std::string name = Z(path);
  const uint64_t hash = NameHash(path);
  AppendTurn turn(path);  // released after the file is closed
  bool existed = false;
  UniqueHandle f;
  if (HeldByForeigner(hash)) {
    // One try: the file was held by a foreigner at this process's last append.
    HANDLE h = CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    existed = GetLastError() == ERROR_ALREADY_EXISTS;
    f = UniqueHandle(h);
  } else {
    f = OpenForAppend(name, hash, turn, existed);
  }
  if (!f.valid()) RaiseLastInOutError("open", path);
  ClearHeldByForeigner(hash);
  // A device (NUL, CON) has no end to move to, and nothing to cut back.
  const bool disk = GetFileType(f.get()) == FILE_TYPE_DISK;
  LARGE_INTEGER end{};
  if (disk && !SetFilePointerEx(f.get(), LARGE_INTEGER{}, &end, existed ? FILE_END : FILE_CURRENT))
    RaiseLastInOutError("seek", path);
  if (count > 0) {
    DWORD written = 0;
    const BOOL ok = WriteFile(f.get(), buffer, static_cast<DWORD>(count), &written, nullptr);
    if (!ok || written != static_cast<DWORD>(count)) {
      if (ok) SetLastError(ERROR_WRITE_FAULT);
      if (disk) CutBack(f.get(), end.QuadPart);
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

std::string AppendLockName(std::string_view path) {
  // FNV-1a of the name in upper case (file names are compared without regard to case): a mutex
  // name has no backslashes and a bounded length. Two files that meet in one hash only share
  // a queue.
  std::string upper = UpperAnsi(path);
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : upper) hash = (hash ^ c) * 1099511628211ull;
  return "PkAppend-" + IntToHex8(static_cast<int32_t>(hash >> 32)) + IntToHex8(static_cast<int32_t>(hash));
}

void WriteFileData(std::string_view path, const void* buffer, int32_t count, bool append) {
  if (append) {
    AppendData(path, buffer, count);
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
  TTmpDirInfo* info = GetTmpDirInfo();
  if (!info) return FindWritableDir("");
  if (info->found && !IsDir(info->path)) info->found = false;
  if (!info->found) {
    info->path = FindWritableDir("");
    info->found = true;
  }
  return info->path;
}

}  // namespace winutil
