#include "diagnostics/debugmsg.h"

#include <cstdlib>

#include "diagnostics/debuglog.h"
#include "diagnostics/debugsettings.h"
#include "diagnostics/libinit.h"
#include "files/fileops.h"
#include "files/paths.h"

namespace {

constexpr uint8_t kExchangeNameFlags = dnNoYear | dnNoMonth;

void Halt() {
  LibraryNotify(0);
  LibraryFinalize();
  std::exit(0);
}

DebugHaltProc g_halt = &Halt;

// One question with the thread's settings going out and coming back.
int32_t Ask(TDebugInfo& info, std::string_view text, std::string_view caption, const std::string& answerFile,
            const std::string& requestFile, int32_t style) {
  std::string settings = SerializeDebugInfo(info);
  int32_t answer = ShowDebugMessage(reinterpret_cast<HWND>(static_cast<uintptr_t>(info.OwnerWindow)), text,
                                    caption, settings, answerFile, requestFile, style);
  info = DeserializeDebugInfo(settings, info);
  return answer;
}

}  // namespace

ABORTED_BY_USER::ABORTED_BY_USER(const ABORTED_BY_USER&) : TObjectDbg(TracedAs<ABORTED_BY_USER>{}) {}

// Objects of this class are never made with new, so their FREE record comes from here.
ABORTED_BY_USER::~ABORTED_BY_USER() {
  if (ObjectTracingEnabled()) TraceRecord(tkObjc, true, kTraceTag, sizeof(ABORTED_BY_USER), this, kClassName);
}

DebugHaltProc SetDebugHaltProc(DebugHaltProc proc) {
  DebugHaltProc old = g_halt;
  g_halt = proc ? proc : &Halt;
  return old;
}

int32_t ShowDebugMessage(HWND owner, std::string_view text, std::string_view caption, std::string& settings,
                         std::string_view answerFile, std::string_view requestFile, int32_t style) {
  if (answerFile.empty() || requestFile.empty()) {
    std::string t(text), c(caption);
    return MessageBoxA(owner, t.c_str(), c.c_str(), static_cast<UINT>(style));
  }
  SaveText(requestFile, BuildDebugRequest(text, caption, style, settings));
  std::string answer;
  for (;;) {
    Sleep(50);
    if (TakeText(answerFile, answer)) break;
  }
  DebugAnswer a = ParseDebugAnswer(answer);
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
  std::string requestFile, answerFile;
  if (fileExchange) {
    requestFile = DebugFileName(info->RequestFileName, ".$r$", kExchangeNameFlags, entry.time, entry.entryClass);
    answerFile = DebugFileName(info->AnswerFileName, ".$a$", kExchangeNameFlags, entry.time, entry.entryClass);
  }
  const int32_t answer = Ask(*info, message, caption, answerFile, requestFile, style);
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
                                 caption, answerFile, requestFile, dmStyleYesNoCancel);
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
