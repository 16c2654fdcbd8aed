#include "diagnostics/debugmsg.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <optional>

#include "diagnostics/debuglog.h"
#include "diagnostics/debugsettings.h"
#include "diagnostics/exceptions.h"
#include "diagnostics/libinit.h"
#include "files/fileops.h"
#include "base/owners.h"
#include "files/paths.h"
#include "text/inttext.h"
#include "text/strings.h"

namespace winutil {

namespace {

constexpr uint8_t kExchangeNameFlags = dnNoYear | dnNoMonth;
constexpr DWORD kAnswerPollMs = 50;
// How long an answer may still come once the wait marker is gone. The tool removes its marker
// first and then answers what is pending; a killed tool's marker goes with it (under Wine
// within about 2 s), and nothing answers after that.
constexpr DWORD kAnswerGraceMs = 5000;

// The name of the lock of one request file. Kernel object names hold no backslash and at most
// MAX_PATH characters; file names are compared without regard to letter case, and the end of a
// long path is the part that tells two exchanges apart (sharing a lock only makes two askers
// take turns).
std::string ExchangeLockName(std::string_view requestFile) {
  static constexpr std::string_view kPrefix = "DebugMessageExchange:";
  std::string name = UpperAnsi(requestFile);
  std::replace(name.begin(), name.end(), '\\', '/');
  const size_t room = MAX_PATH - 1 - kPrefix.size();
  if (name.size() > room) name.erase(0, name.size() - room);
  return std::string(kPrefix) + name;
}

// The turn of one asker of a request file: there is one request file, so a second question
// written while one is pending would replace it and leave its asker waiting for ever. A named mutex makes the threads of this process and of every other
// process take turns; a turn left by a process that died is taken over (WAIT_ABANDONED).
struct ExchangeTurn {
  UniqueHandle mutex;
  UniqueMutexHold turn;  // released before the handle is closed (members go last to first)
  explicit ExchangeTurn(std::string_view requestFile)
      : mutex(CreateMutexA(nullptr, FALSE, ExchangeLockName(requestFile).c_str())) {
    if (!mutex.valid()) RaiseLastWinAPIError("", "CreateMutex");
    const DWORD r = WaitForSingleObject(mutex.get(), INFINITE);
    if (r != WAIT_OBJECT_0 && r != WAIT_ABANDONED) RaiseLastWinAPIError("", "WaitForSingleObject");
    turn.reset(mutex.get());
  }
};

// The number of this process's next question: its process id above, a count below, so that an
// answer meant for another asker (one that died with its question open, one of an earlier run)
// is told from this one's.
uint64_t NextQuestion() {
  static std::atomic<uint32_t> count{0};
  uint32_t n = ++count;
  if (n == 0) n = ++count;
  return static_cast<uint64_t>(GetCurrentProcessId()) << 32 | n;
}

// This process's creation time, which a request carries beside the question's number.
uint64_t OwnStartTime() {
  static const uint64_t start = ProcessStartTime(GetCurrentProcess());
  return start;
}

void Halt() {
  LibraryNotify(0);
  LibraryFinalize();
  std::exit(0);
}

DebugHaltProc g_halt = &Halt;

// The files of one exchange; all empty in dialog mode.
struct ExchangeFiles {
  std::string request, answer, wait;
};

// One question with the thread's settings going out and coming back.
int32_t Ask(TDebugInfo& info, std::string_view text, std::string_view caption, const ExchangeFiles& files,
            int32_t style) {
  std::string settings = SerializeDebugInfo(info);
  int32_t answer = ShowDebugMessage(reinterpret_cast<HWND>(static_cast<uintptr_t>(info.OwnerWindow)), text,
                                    caption, settings, files.answer, files.request, style, files.wait);
  info = DeserializeDebugInfo(settings, info);
  return answer;
}

}  // namespace

ABORTED_BY_USER::ABORTED_BY_USER(const ABORTED_BY_USER&) : TObjectDbg(TracedAs<ABORTED_BY_USER>{}) {}

// Objects of this class are never made with new, so their FREE record comes from here.
ABORTED_BY_USER::~ABORTED_BY_USER() {
  if (ObjectTracingEnabled()) TraceRecord(tkObjc, true, kTraceTag, sizeof(ABORTED_BY_USER), this, kClassName);
}

uint64_t ProcessStartTime(HANDLE process) {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  return static_cast<uint64_t>(created.dwHighDateTime) << 32 | created.dwLowDateTime;
}

DebugHaltProc SetDebugHaltProc(DebugHaltProc proc) {
  DebugHaltProc old = g_halt;
  g_halt = proc ? proc : &Halt;
  return old;
}

int32_t ShowDebugMessage(HWND owner, std::string_view text, std::string_view caption, std::string& settings,
                         std::string_view answerFile, std::string_view requestFile, int32_t style,
                         std::string_view waitFile) {
  if (answerFile.empty() || requestFile.empty()) {
    std::string t(text), c(caption);
    return MessageBoxA(owner, t.c_str(), c.c_str(), static_cast<UINT>(style));
  }
  const ExchangeTurn turn(requestFile);
  const bool watched = !waitFile.empty();
  // The tool may have ended while this asker waited for its turn.
  if (watched && !IsFile(waitFile)) return 0;
  // Before this request no answer can be due: one still there was meant for an asker that gave
  // up, and must not answer this question.
  EraseFile(answerFile);
  const uint64_t question = NextQuestion();
  SaveText(requestFile, BuildDebugRequest(text, caption, style, settings, question, OwnStartTime()));
  std::string answerText;
  DebugAnswer a;
  bool gone = false;
  DWORD goneSince = 0;
  for (;;) {
    Sleep(kAnswerPollMs);
    if (TakeText(answerFile, answerText)) {
      a = ParseDebugAnswer(answerText);
      // A peer that numbers nothing answers with five values; an answer to another number was
      // typed for an asker that has gone, and is dropped.
      if (!a.numbered || a.question == question) break;
      continue;
    }
    if (!watched) continue;
    if (IsFile(waitFile)) {
      gone = false;
    } else if (!gone) {
      gone = true;
      goneSince = GetTickCount();
    } else if (TickDiff(GetTickCount(), goneSince) >= kAnswerGraceMs) {
      EraseFile(requestFile);  // nobody is left to take it
      return 0;
    }
  }
  if (a.hasSettings) settings = std::move(a.settings);
  return a.code;
}

void DebugMessage(bool fileExchange, TDebugEntry& entry) {
  TDebugInfo* info = GetDebugInfo();
  if (!info) return;
  if (info->SkipCount > 0) {
    --info->SkipCount;
    return;
  }
  const std::string caption = info->Caption.empty() ? GetOwnBaseName() : info->Caption;
  std::string message;
  int32_t style;
  if (info->StyleFlags & dsNoQuestions) {
    style = dmStyleOk;
    message = entry.text;
  } else {
    style = dmStyleYesNoCancel;
    message = "Internal debug message: \r\n\r\n" + entry.text + "\r\n\r\n" + "Continue program " +
              "(YES - continue, NO - abort debugging, CANCEL - exit)?";
  }
  ExchangeFiles files;
  // Both questions of one entry in one turn, so the tool sees the second right after the first.
  std::optional<ExchangeTurn> turn;
  if (fileExchange) {
    files.request = DebugFileName(info->RequestFileName, ".$r$", kExchangeNameFlags, entry.time, entry.entryClass);
    files.answer = DebugFileName(info->AnswerFileName, ".$a$", kExchangeNameFlags, entry.time, entry.entryClass);
    files.wait = DebugFileName(info->WaitFileName, ".$w$", kExchangeNameFlags, entry.time, entry.entryClass);
    turn.emplace(files.request);
  }
  const int32_t answer = Ask(*info, message, caption, files, style);
  if (info->StyleFlags & dsNoQuestions) return;
  switch (answer) {
    case daAbort:
      info->StyleFlags |= dsMessagesStopped;
      break;
    case daRetry:
      entry.abortRequested = true;
      break;
    case daIgnore:
      info->SkipCount += 25;
      break;
    case daNo: {
      const int32_t second = Ask(*info,
                                 "Choose abort type (YES - abort operation, NO - stop debug messages, "
                                 "CANCEL - continue, skip 25 debug messages)",
                                 caption, files, dmStyleYesNoCancel);
      if (second == daYes)
        entry.abortRequested = true;
      else if (second == daNo)
        info->StyleFlags |= dsMessagesStopped;
      else if (second == daCancel)
        info->SkipCount += 25;
      break;
    }
    case daCancel:
      g_halt();
      break;
    default:
      break;
  }
}

}  // namespace winutil
