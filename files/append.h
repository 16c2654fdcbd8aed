/// \file
/// Appends under contention: threads and processes that append to one file at once (the debug
/// log and the object trace are one file by default) each land every piece whole, exactly
/// once, in its thread's order.
///
/// The appenders of a file, in every process, take turns through a lock word in a small named
/// section of shared memory, and open the file only while they hold it. The word names its
/// holder by process id and a stamp of the process's creation time, so a holder that has died
/// is known for certain and passed over, and a holder that is alive (however slow, or stopped
/// in a debugger) is waited for. A file that cannot be opened while the lock is held is held by
/// a program that is no appender: that is known for certain too, without timing anything.
///
/// No append waits longer than kAppendWaitMs of wall time. A piece of a writer that must not
/// wait longer or raise (AppendPiece: the debug log, the object trace) that cannot be written
/// by then waits in its process's queue of the file, and is written, ahead of what came after
/// it, by the next append to that file that gets through, or at the library's end
/// (FinishAppends), which waits for its turn as long as the other appenders keep taking theirs
/// (30 s at most). It is lost, and counted, only when the queue is full, when the file cannot
/// be written at all (a missing folder, a full disk), or when the library ends while one holder
/// keeps the file or its turn for kAppendWaitMs.
#pragma once
#include "base/version.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace winutil {

/// The longest one append waits, in milliseconds of wall time, for the other appenders and
/// for a program that holds the file.
inline constexpr uint32_t kAppendWaitMs = 2000;
/// The most a process keeps waiting for one file, in bytes; a piece beyond it is lost.
inline constexpr uint32_t kAppendQueueBytes = 8u << 20;

/// Appends count bytes at the end of the file in one piece, creating the file when it is
/// missing; what waits in the process's queue of the file is written first. Never raises.
/// \returns 0, or the Windows error that kept the piece out (ERROR_SHARING_VIOLATION when the
///          file stayed held for kAppendWaitMs); the piece is then not written.
uint32_t AppendWhole(std::string_view path, const void* data, uint32_t count);

/// Appends count bytes in one piece, for a writer that neither waits longer than kAppendWaitMs
/// nor raises: a piece that cannot be written now waits in the queue (see above). Once one
/// holder has kept the file or its turn for kAppendWaitMs (another program, a sibling that is
/// stopped), later pieces are queued after one try, without waiting, until one gets through.
void AppendPiece(std::string_view path, const void* data, uint32_t count);

/// The pieces AppendPiece has lost in this process.
uint32_t LostAppendPieces();
/// The pieces that wait in this process's queues now.
uint32_t QueuedAppendPieces();

/// The library's end: writes what waits in the queues, waiting for each file up to
/// kAppendWaitMs, counts what still cannot be written as lost, and frees the appenders' state.
/// At the end of the process (ProcessEnding), a write that a stopped thread left unfinished
/// is finished first and the file handle it left open is closed, so that it keeps nobody out.
/// Appends made afterwards still work, each on its own.
void FinishAppends();

/// The name of the shared section that holds the lock word of a file's appenders: a 64-bit
/// word at its start, 0 while no appender holds the file's turn, else AppendHolderId of the
/// holding process.
std::string AppendLockName(std::string_view path);
/// How the lock word names a process: its id in the high 32 bits, and in the low 32 a stamp of
/// its creation time (never 0), which tells it from a later process that was given the same id.
uint64_t AppendHolderId(uint32_t processId, uint64_t creationTime);

}  // namespace winutil
