/// \file
/// Interactive debug messages: a debug-log entry can stop the program and ask what to do, in a
/// message box or, while the wait marker "<module>.$w$" exists in the temporary directory,
/// through a request file ".$r$" and an answer file ".$a$" served by the answering tool. The
/// answer may carry new debug settings for the thread.
#pragma once
#include "base/version.h"
#include "base/winsdk.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "diagnostics/objectdbg.h"

namespace winutil {

/// Answer codes (dialog results).
enum : int32_t { daCancel = 2, daAbort = 3, daRetry = 4, daIgnore = 5, daYes = 6, daNo = 7 };
/// The two message-box styles used.
enum : int32_t { dmStyleOk = 0, dmStyleYesNoCancel = 3 };

/// Raised by DebugLog when the person asked to abort the operation in progress. It is no
/// exception class, so handlers for the library's exceptions (or std::exception) let it pass up
/// to the caller that is meant to stop. Thrown by value only; the throw's copy is traced too.
class ABORTED_BY_USER : public TObjectDbg {
  PK_TRACED_VALUE_CLASS(ABORTED_BY_USER)
 public:
  /// A traced abort request.
  ABORTED_BY_USER() : TObjectDbg(TracedAs<ABORTED_BY_USER>{}) {}
  /// The throw's copy, traced as an object of its own.
  ABORTED_BY_USER(const ABORTED_BY_USER&);
  ABORTED_BY_USER& operator=(const ABORTED_BY_USER&) = delete;
  ~ABORTED_BY_USER() override;
  static void* operator new(std::size_t) = delete;
};

/// The entry a message is about, as DebugLog hands it over.
struct TDebugEntry {
  std::string text;  ///< The entry's text.
  SYSTEMTIME time{};  ///< When it was written.
  std::string entryClass;  ///< Its debug class.
  bool abortRequested = false;  ///< Set by DebugMessage; DebugLog raises ABORTED_BY_USER.
};

/// Asks about the entry (file exchange or message box), may replace the thread's settings and
/// acts on the answer; a Cancel ends the process after the library's finalisation.
void DebugMessage(bool fileExchange, TDebugEntry& entry);

/// One question: a message box when either file name is empty (settings unchanged), otherwise
/// the request file is written and the answer file awaited (50 ms polls); the answer's settings
/// replace `settings` when it carries them. Returns the answer code.
/// Askers of one request file take turns, in this process and across processes, from writing
/// the request until the answer is taken. With a wait marker named, the question is asked only
/// while the marker exists, and the wait ends without an answer (code 0, settings unchanged)
/// once the marker has been gone for a few seconds: the tool that served it has ended. Without
/// one, or while the marker stays, there is no time limit.
/// Beyond the five values every peer reads, the request carries a question number (the process
/// id and a count) and the process's creation time, so that the tool can tell a request whose
/// asker has gone even when another process has its id now. An answer that names another
/// number was meant for an asker that has gone, and is dropped unread; one that names none (a
/// peer that numbers nothing) is taken.
/// \throws EWinAPIError when the askers' turn (a named mutex) cannot be made or waited for.
int32_t ShowDebugMessage(HWND owner, std::string_view text, std::string_view caption, std::string& settings,
                         std::string_view answerFile, std::string_view requestFile, int32_t style,
                         std::string_view waitFile = {});

/// The creation time of a process (a FILETIME: 100 ns units since 1601), which tells it from a
/// later process given the same id; 0 when it cannot be read. The handle needs the right to
/// query (limited) information.
uint64_t ProcessStartTime(HANDLE process);

/// The orderly end of the process after a Cancel: the library's finalisation, the atexit
/// handlers, then the process ends. Replaceable by tests that must not end.
using DebugHaltProc = void (*)();
/// Replaces the end after a Cancel (null: the orderly end); returns the one it replaces.
DebugHaltProc SetDebugHaltProc(DebugHaltProc proc);

}  // namespace winutil
