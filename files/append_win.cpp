#include "files/append.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "base/handletable_win.h"
#include "base/owners.h"
#include "text/inttext.h"
#include "threadstore/threadstore.h"

// How one append goes (see append.h for why):
//
//   1. The piece joins the process's queue of the file (a record per file name, below).
//   2. One thread of the process at a time is the file's writer (the record's write lock). It
//      takes the appenders' lock word in shared memory, opens the file shared for reading only,
//      moves to the end, writes what the queue holds in one call, closes the file and lets the
//      word go. A thread that finds another writer at work waits until that one has written its
//      piece too, or becomes the writer itself when the other is done.
//   3. A wait that runs out leaves the piece queued (AppendPiece) or gives it up (AppendWhole).
//
// Every step of a write is recorded in the record before it is made (the phase, the handle,
// the position), so that when ExitProcess stops a writer anywhere in it, the thread that ends
// the process can finish or undo exactly what was left, and close a handle that would keep
// the file from everyone else.

namespace winutil {
namespace {

// --- clock and identity --------------------------------------------------------------------------

// Wall time in milliseconds from the performance counter: the tick count moves in steps of
// about 16 ms, too coarse to bound waits made of many short pauses.
uint64_t NowMs() {
  static std::atomic<int64_t> perMs{0};
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  int64_t f = perMs.load(std::memory_order_relaxed);
  if (f == 0) {
    LARGE_INTEGER freq;
    QueryPerformanceFrequency(&freq);
    f = freq.QuadPart / 1000 > 0 ? freq.QuadPart / 1000 : 1;
    perMs.store(f, std::memory_order_relaxed);
  }
  return static_cast<uint64_t>(now.QuadPart / f);
}

// A process is named by its id and a stamp of its creation time: an id is handed out again
// once its process has gone, and the stamp tells the new process from the old one.
uint32_t StampOf(uint64_t t) {
  t ^= t >> 31;
  t *= 0xBF58476D1CE4E5B9ull;
  t ^= t >> 29;
  return static_cast<uint32_t>(t ^ (t >> 32)) | 1;  // never 0
}

uint32_t StampOfProcess(HANDLE process) {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  return StampOf(static_cast<uint64_t>(created.dwHighDateTime) << 32 | created.dwLowDateTime);
}

uint64_t MyIdentity() {
  static std::atomic<uint64_t> me{0};
  uint64_t id = me.load(std::memory_order_relaxed);
  if (id == 0) {
    id = static_cast<uint64_t>(GetCurrentProcessId()) << 32 | StampOfProcess(GetCurrentProcess());
    me.store(id, std::memory_order_relaxed);
  }
  return id;
}

uint32_t PidOf(uint64_t identity) { return static_cast<uint32_t>(identity >> 32); }

// True when the process the identity names has ended: no process has its id, the one that has
// it was made at another time (the id was reused), or it has exited.
bool ProcessGone(uint64_t identity) {
  constexpr DWORD kQuery = PROCESS_QUERY_INFORMATION | SYNCHRONIZE;
  UniqueHandle process(OpenProcess(kQuery, FALSE, PidOf(identity)));
  if (!process) return GetLastError() == ERROR_INVALID_PARAMETER;  // access denied: it lives
  if (WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0) return true;
  const uint32_t stamp = StampOfProcess(process.get());
  return stamp != 0 && stamp != static_cast<uint32_t>(identity);
}

// --- names ---------------------------------------------------------------------------------------

// FNV-1a of the name with its ASCII letters in upper case (file names are compared without
// regard to case), without building the upper-case copy.
uint64_t NameHash(std::string_view path) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : path) {
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 32);
    hash = (hash ^ c) * 1099511628211ull;
  }
  return hash | 1;  // never 0, which marks a free record
}

bool SameName(const char* a, std::string_view b) {
  for (size_t i = 0; i < b.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x == 0) return false;
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    if (x != y) return false;
  }
  return a[b.size()] == 0;
}

std::string LockNameOf(uint64_t hash) {
  return "PkAppendLock-" + IntToHex8(static_cast<int32_t>(hash >> 32)) + IntToHex8(static_cast<int32_t>(hash));
}

// --- the appenders' lock word ---------------------------------------------------------------------

// One page of shared memory per file name: the identity of the process whose writer holds the
// file's turn, or 0.
struct SharedTurn {
  std::atomic<uint64_t> holder;
};
static_assert(std::atomic<uint64_t>::is_always_lock_free, "the lock word is shared between processes");

// How often a wait for a holder asks whether the holder still lives.
constexpr uint64_t kAliveCheckMs = 50;
// The longest the end waits for a file whose appenders keep taking their turns.
constexpr uint64_t kEndingWaitMs = 30000;

void Pause(int round) { Sleep(round < 16 ? 0 : 1); }

// Takes the turn of the file's appenders by the deadline. Another process's holder is waited
// for while it lives; one that has died is passed over. The process's own identity as holder
// means a writer of this process that never let go: at the process's end a thread that
// ExitProcess stopped, and its turn is taken over. A holder that keeps the turn for
// kAppendWaitMs without letting go (stopped, or hanging) ends the wait early, with `stuck`
// set; a wait that only ran out of time while the turn went from hand to hand is no such sign.
bool TakeTurn(SharedTurn& turn, uint64_t deadline, bool& stuck) {
  const uint64_t me = MyIdentity();
  uint64_t seen = 0, since = NowMs(), checkedAt = since;
  stuck = false;
  for (int round = 0;; ++round) {
    uint64_t holder = 0;
    if (turn.holder.compare_exchange_strong(holder, me)) return true;
    if (holder == me && ProcessEnding()) return true;
    const uint64_t now = NowMs();
    if (holder != seen) {
      seen = holder;
      since = checkedAt = now;
    } else {
      if (now - checkedAt >= kAliveCheckMs) {
        checkedAt = now;
        if (PidOf(holder) != PidOf(me) && ProcessGone(holder) && turn.holder.compare_exchange_strong(holder, me))
          return true;
      }
      if (now - since >= kAppendWaitMs) {
        stuck = true;
        return false;
      }
    }
    if (now >= deadline) return false;
    Pause(round);
  }
}

void LeaveTurn(SharedTurn& turn) {
  uint64_t me = MyIdentity();
  turn.holder.compare_exchange_strong(me, 0);
}

// --- the per-process record of a file --------------------------------------------------------------

// Bytes waiting to be written, whole pieces only. The block is replaced, never moved in place,
// so that a thread stopped while it grows the buffer leaves the old one whole.
struct Pending {
  char* data = nullptr;
  uint32_t size = 0;
  uint32_t capacity = 0;
  uint32_t pieces = 0;
};

bool Reserve(Pending& p, uint32_t more) {
  if (p.size + more <= p.capacity) return true;
  uint32_t capacity = p.capacity ? p.capacity : 4096;
  while (capacity < p.size + more) capacity *= 2;
  char* data = static_cast<char*>(std::malloc(capacity));
  if (!data) return false;
  if (p.size) std::memcpy(data, p.data, p.size);
  char* old = p.data;
  p.data = data;
  p.capacity = capacity;
  std::free(old);
  return true;
}

void Add(Pending& p, const void* data, uint32_t count) {
  if (count) std::memcpy(p.data + p.size, data, count);
  p.size += count;  // after the bytes, so that a stopped thread adds nothing half
  ++p.pieces;
}

void Release(Pending& p) {
  std::free(p.data);
  p = Pending{};
}

// The steps of one write, each recorded before it is made.
enum Phase : LONG { kIdle, kOpening, kOpened, kPositioned, kWritten, kClosing };

struct Record {
  std::atomic<uint64_t> hash{0};  // 0: a free record
  char* name = nullptr;           // the file's name as first given, NUL-terminated
  std::atomic<LONG> users{0};     // threads that have the record in hand
  HANDLE section = nullptr;
  SharedTurn* turn = nullptr;     // null when the section could not be made: the file alone decides
  DWORD fileType = FILE_TYPE_UNKNOWN;

  SpinLockWord writeLock = 0;     // the file's writer in this process
  SpinLockWord queueLock = 0;     // the queue, held for a copy at most
  // Two blocks: the queue takes new pieces, the batch holds those the writer is writing. The
  // writer hands the queue over by flipping the index, one store, when the batch is empty.
  Pending blocks[2];
  volatile LONG queueIndex = 0;
  uint64_t queued = 0;            // pieces ever queued; a piece's number is the count after it
  std::atomic<uint64_t> done{0};  // pieces written or lost, in queue order
  uint64_t batchLast = 0;         // the number of the batch's last piece
  std::atomic<uint64_t> blockedSince{0};  // when a wait for the file last ran out; 0 once one gets through

  std::atomic<LONG> phase{kIdle};
  HANDLE file = nullptr;
  LONGLONG at = 0;

  Pending& queue() { return blocks[queueIndex]; }
  Pending& batch() { return blocks[1 - queueIndex]; }
};

constexpr int kRecords = 16;
Record g_records[kRecords];
SpinLockWord g_tableLock = 0;
std::atomic<bool> g_finished{false};
std::atomic<uint32_t> g_lost{0};

void CountLost(uint64_t pieces) {
  if (pieces) g_lost.fetch_add(static_cast<uint32_t>(pieces), std::memory_order_relaxed);
}

bool OpenTurn(Record& r, uint64_t hash) {
  r.section = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(SharedTurn),
                                 LockNameOf(hash).c_str());
  if (!r.section) return false;
  r.turn = static_cast<SharedTurn*>(MapViewOfFile(r.section, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(SharedTurn)));
  if (!r.turn) {
    CloseHandle(r.section);
    r.section = nullptr;
  }
  return r.turn != nullptr;
}

void CloseRecord(Record& r) {
  if (r.turn) UnmapViewOfFile(r.turn);
  if (r.section) CloseHandle(r.section);
  r.turn = nullptr;
  r.section = nullptr;
  std::free(r.name);
  r.name = nullptr;
  Release(r.blocks[0]);
  Release(r.blocks[1]);
  r.queueIndex = 0;
  r.queued = 0;
  r.done.store(0);
  r.batchLast = 0;
  r.blockedSince.store(0);
  r.fileType = FILE_TYPE_UNKNOWN;
  r.hash.store(0);
}

bool Idle(const Record& r) {
  return r.blocks[0].pieces == 0 && r.blocks[1].pieces == 0 && r.phase.load() == kIdle && r.writeLock == 0;
}

// The record of the file, held (users) until Drop; a free or idle record is taken for a new
// name. Null when every record is busy with another file, or the name cannot be kept.
Record* Find(std::string_view path) {
  const uint64_t hash = NameHash(path);
  SpinLock(g_tableLock);
  Record* found = nullptr;
  Record* spare = nullptr;
  for (Record& r : g_records) {
    const uint64_t h = r.hash.load(std::memory_order_relaxed);
    if (h == hash && SameName(r.name, path)) {
      found = &r;
      break;
    }
    if (!spare && (h == 0 || (r.users.load() == 0 && Idle(r)))) spare = &r;
  }
  if (!found && spare) {
    if (spare->hash.load() != 0) CloseRecord(*spare);
    spare->name = static_cast<char*>(std::malloc(path.size() + 1));
    if (spare->name) {
      std::memcpy(spare->name, path.data(), path.size());
      spare->name[path.size()] = 0;
      OpenTurn(*spare, hash);
      spare->hash.store(hash);
      found = spare;
    }
  }
  if (found) found->users.fetch_add(1);
  SpinUnlock(g_tableLock);
  return found;
}

void Drop(Record* r) {
  if (r) r->users.fetch_sub(1);
}

// Takes the spin lock by the deadline; at the process's end a lock still held belongs to a
// stopped thread and is taken over.
bool TryLockBy(SpinLockWord& word, uint64_t deadline) {
  for (int round = 0;; ++round) {
    if (InterlockedExchange(&word, 1) == 0 || ProcessEnding()) return true;
    if (NowMs() >= deadline) return false;
    Pause(round);
  }
}

// --- the file ------------------------------------------------------------------------------------

bool Held(DWORD error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION; }

// Opens the file for appending by the deadline. With the appenders' turn held, a file that is
// held is held by a program that is no appender of it: it is tried again after pauses that grow
// to 50 ms, as long as the deadline allows and for kAppendWaitMs at most (then `stuck`).
bool OpenFile(Record& r, uint64_t deadline, DWORD& error, bool& stuck) {
  DWORD pause = 1;
  const uint64_t start = NowMs();
  deadline = std::min(deadline, start + kAppendWaitMs);
  for (;;) {
    r.phase.store(kOpening);
    HANDLE h = CreateFileA(r.name, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      r.file = h;
      r.phase.store(kOpened);
      return true;
    }
    error = GetLastError();
    r.phase.store(kIdle);
    const uint64_t now = NowMs();
    if (!Held(error)) return false;
    if (now >= deadline) {
      stuck = now - start >= kAppendWaitMs;
      return false;
    }
    Sleep(static_cast<DWORD>(std::min<uint64_t>(pause, deadline - now)));
    pause = pause < 50 ? pause * 2 : 50;
  }
}

void CloseFile(Record& r) {
  r.phase.store(kClosing);
  CloseHandle(r.file);
  r.file = nullptr;
  r.phase.store(kIdle);
}

// Puts the file back to its old end after a write that did not land whole (a full disk): the
// handle is still open without write sharing, so nobody's piece can have come after it.
void CutBack(HANDLE f, LONGLONG oldEnd) {
  LARGE_INTEGER at;
  at.QuadPart = oldEnd;
  if (SetFilePointerEx(f, at, nullptr, FILE_BEGIN)) SetEndOfFile(f);
}

// The batch is written, or lost: either way its pieces are done.
void EndBatch(Record& r) {
  Pending& b = r.batch();
  b.pieces = 0;
  b.size = 0;
  r.done.store(r.batchLast);
}

// Hands the queue to the writer when the batch is empty.
void TakeQueue(Record& r) {
  SpinLock(r.queueLock);
  if (r.batch().pieces == 0 && r.queue().pieces != 0) {
    r.batchLast = r.queued;
    r.queueIndex = 1 - r.queueIndex;
  }
  SpinUnlock(r.queueLock);
}

// Counts what waits for the file as lost: the file cannot be written at all.
void LoseAll(Record& r) {
  for (int i = 0; i < 2; ++i) {
    CountLost(r.batch().pieces);
    EndBatch(r);
    TakeQueue(r);
  }
}

// Writes the batch through the open file, at its end. 0 or the error; a write that failed is
// cut back, and its pieces are counted lost but for `own` (AppendWhole's, whose caller hears).
DWORD WriteBatch(Record& r, uint32_t own) {
  Pending& b = r.batch();
  DWORD error = 0;
  LARGE_INTEGER end{};
  if (r.fileType == FILE_TYPE_UNKNOWN) r.fileType = GetFileType(r.file);
  // A device (NUL, CON) has no end to move to, and nothing to cut back.
  const bool disk = r.fileType == FILE_TYPE_DISK;
  if (disk && !SetFilePointerEx(r.file, LARGE_INTEGER{}, &end, FILE_END)) error = GetLastError();
  r.at = end.QuadPart;
  r.phase.store(kPositioned);
  if (!error && b.size > 0) {
    DWORD written = 0;
    const BOOL ok = WriteFile(r.file, b.data, b.size, &written, nullptr);
    if (!ok || written != b.size) {
      error = ok ? ERROR_WRITE_FAULT : GetLastError();
      if (disk) CutBack(r.file, end.QuadPart);
    }
  }
  r.phase.store(kWritten);
  if (error) CountLost(b.pieces - own);
  EndBatch(r);
  return error;
}

// The handles of this process that refer to the file, closed: a writer that ExitProcess
// stopped inside its open has one whose value it never received. The system's handle table
// lists them. Only at the process's end, when every other thread has been stopped.
void CloseStrandedHandles(const Record& r) {
  if (!ProcessEnding()) return;
  UniqueHandle probe(CreateFileA(r.name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, 0, nullptr));
  BY_HANDLE_FILE_INFORMATION mine;
  if (!probe || !GetFileInformationByHandle(probe.get(), &mine)) return;
  ForEachOwnHandle([&](HANDLE h) {
    BY_HANDLE_FILE_INFORMATION other;
    if (h == probe.get() || GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &other)) return;
    if (other.dwVolumeSerialNumber == mine.dwVolumeSerialNumber && other.nFileIndexHigh == mine.nFileIndexHigh &&
        other.nFileIndexLow == mine.nFileIndexLow)
      CloseHandle(h);
  });
}

// The write that a writer left unfinished (ExitProcess stopped it), by the step it had
// reached: before its open returned, its handle is found and closed; opened, the handle is
// closed and the batch is written anew; positioned, the batch is written again at the same
// place (no one else could write there while the handle was open, so the second write lands
// exactly over the first, or over what the first did not finish); written, only the handle is
// closed; closing, the handle is closed if it still is the file's.
void FinishStoppedWrite(Record& r) {
  HANDLE h = r.file;
  switch (r.phase.load()) {
    case kOpening:
      CloseStrandedHandles(r);
      break;
    case kOpened:
      CloseHandle(h);
      break;
    case kPositioned: {
      Pending& b = r.batch();
      LARGE_INTEGER at;
      at.QuadPart = r.at;
      DWORD written = 0;
      const bool ok = (r.fileType != FILE_TYPE_DISK || SetFilePointerEx(h, at, nullptr, FILE_BEGIN)) &&
                      WriteFile(h, b.data, b.size, &written, nullptr) && written == b.size;
      if (!ok) CountLost(b.pieces);
      EndBatch(r);
      CloseHandle(h);
      break;
    }
    case kWritten:
      CloseHandle(h);
      break;
    case kClosing:
      CloseStrandedHandles(r);
      break;
    default:
      break;
  }
  r.file = nullptr;
  r.phase.store(kIdle);
}

// The writer's work, with the record's write lock held: writes batch after batch until the
// piece numbered `upTo` is done; then `own`, when given (AppendWhole's piece), on its own, after
// everything that was queued before it. 0 or the error that stopped the write.
DWORD Write(Record& r, uint64_t upTo, uint64_t deadline, const void* own, uint32_t ownCount) {
  if (r.phase.load() != kIdle) FinishStoppedWrite(r);
  // A holder that kept the file or its turn for kAppendWaitMs: later pieces try once and
  // wait no more, until one gets through.
  bool stuck = false;
  const auto markBlocked = [&r, &stuck] {
    uint64_t none = 0;
    if (stuck) r.blockedSince.compare_exchange_strong(none, NowMs());
  };
  if (r.turn && !TakeTurn(*r.turn, deadline, stuck)) {
    markBlocked();
    return ERROR_SHARING_VIOLATION;
  }
  DWORD error = 0;
  bool opened = false;
  for (;;) {
    if (r.batch().pieces == 0 && r.done.load() < upTo) TakeQueue(r);
    const bool ownTurn = r.batch().pieces == 0;
    if (ownTurn && !own) break;
    if (!opened && !(opened = OpenFile(r, deadline, error, stuck))) break;
    uint32_t ownPieces = 0;
    if (ownTurn) {
      if (!Reserve(r.batch(), ownCount)) {
        error = ERROR_NOT_ENOUGH_MEMORY;
        break;
      }
      Add(r.batch(), own, ownCount);
      ownPieces = 1;
      own = nullptr;
    }
    if ((error = WriteBatch(r, ownPieces)) != 0) break;
  }
  if (opened) CloseFile(r);
  if (r.turn) LeaveTurn(*r.turn);
  if (Held(error))
    markBlocked();
  else if (opened)
    r.blockedSince.store(0);
  return error;
}

// The thread's piece, numbered `number`, is written by the deadline: by this thread as the
// writer, or by another writer meanwhile. 0, or the error that kept it out.
DWORD WriteUpTo(Record& r, uint64_t number, uint64_t deadline) {
  for (int round = 0;; ++round) {
    if (r.done.load() >= number) return 0;
    if (InterlockedExchange(&r.writeLock, 1) == 0 || ProcessEnding()) {
      const DWORD error = Write(r, number, deadline, nullptr, 0);
      if (error && !Held(error) && r.done.load() < number) LoseAll(r);  // the file cannot be written at all
      SpinUnlock(r.writeLock);
      if (r.done.load() >= number) return error;
    }
    if (NowMs() >= deadline) return ERROR_SHARING_VIOLATION;
    Pause(round);
  }
}

// An append made without a record (every record busy, or after the library's end): the turn is
// taken through a section of its own, and the piece written alone.
DWORD AppendAlone(std::string_view path, const void* data, uint32_t count) {
  Record r;
  r.name = static_cast<char*>(std::malloc(path.size() + 1));
  if (!r.name) return ERROR_NOT_ENOUGH_MEMORY;
  std::memcpy(r.name, path.data(), path.size());
  r.name[path.size()] = 0;
  OpenTurn(r, NameHash(path));
  const DWORD error = Write(r, 0, NowMs() + kAppendWaitMs, data, count);
  CloseRecord(r);
  return error;
}

}  // namespace

uint32_t AppendWhole(std::string_view path, const void* data, uint32_t count) {
  LastErrorKeeper keep;
  Record* r = g_finished.load() ? nullptr : Find(path);
  if (!r) return AppendAlone(path, data, count);
  const uint64_t deadline = NowMs() + kAppendWaitMs;
  DWORD error = ERROR_SHARING_VIOLATION;
  if (TryLockBy(r->writeLock, deadline)) {
    SpinLock(r->queueLock);
    const uint64_t before = r->queued;  // this thread's earlier pieces are among them
    SpinUnlock(r->queueLock);
    error = Write(*r, before, deadline, data, count);
    SpinUnlock(r->writeLock);
  }
  Drop(r);
  return error;
}

void AppendPiece(std::string_view path, const void* data, uint32_t count) {
  LastErrorKeeper keep;
  Record* r = g_finished.load() ? nullptr : Find(path);
  if (!r) {
    if (AppendAlone(path, data, count)) CountLost(1);
    return;
  }
  // While the file stays held after a wait has run out: one try and no wait.
  const uint64_t now = NowMs();
  const uint64_t deadline = r->blockedSince.load() ? now : now + kAppendWaitMs;
  uint64_t number = 0;
  SpinLock(r->queueLock);
  Pending& q = r->queue();
  if (q.size + r->batch().size + count <= kAppendQueueBytes && Reserve(q, count)) {
    Add(q, data, count);
    number = ++r->queued;
  }
  SpinUnlock(r->queueLock);
  if (number == 0)
    CountLost(1);
  else
    WriteUpTo(*r, number, deadline);
  Drop(r);
}

uint32_t LostAppendPieces() { return g_lost.load(std::memory_order_relaxed); }

uint32_t QueuedAppendPieces() {
  uint32_t pieces = 0;
  SpinLock(g_tableLock);
  for (Record& r : g_records) {
    if (r.hash.load() == 0) continue;
    SpinLock(r.queueLock);
    pieces += r.blocks[0].pieces + r.blocks[1].pieces;
    SpinUnlock(r.queueLock);
  }
  SpinUnlock(g_tableLock);
  return pieces;
}

void FinishAppends() {
  LastErrorKeeper keep;
  g_finished.store(true);
  for (Record& r : g_records) {
    if (r.hash.load() == 0) continue;
    // As long as the other appenders take their turns, this end waits for its own, up to
    // kEndingWaitMs; one holder that keeps the file or the turn for kAppendWaitMs ends it.
    const uint64_t deadline = NowMs() + kEndingWaitMs;
    if (!TryLockBy(r.writeLock, deadline)) continue;
    SpinLock(r.queueLock);
    const uint64_t last = r.queued;
    SpinUnlock(r.queueLock);
    if (r.done.load() < last || r.phase.load() != kIdle) Write(r, last, deadline, nullptr, 0);
    if (r.done.load() < last) LoseAll(r);
    // A turn that a stopped thread of this process still holds.
    if (ProcessEnding() && r.turn) LeaveTurn(*r.turn);
    SpinUnlock(r.writeLock);
  }
  // Only now, with every writer done; a record that a thread still has in hand stays.
  SpinLock(g_tableLock);
  for (Record& r : g_records)
    if (r.hash.load() != 0 && (ProcessEnding() || (r.users.load() == 0 && r.writeLock == 0))) CloseRecord(r);
  SpinUnlock(g_tableLock);
}

std::string AppendLockName(std::string_view path) { return LockNameOf(NameHash(path)); }

uint64_t AppendHolderId(uint32_t processId, uint64_t creationTime) {
  return static_cast<uint64_t>(processId) << 32 | StampOf(creationTime);
}

}  // namespace winutil
