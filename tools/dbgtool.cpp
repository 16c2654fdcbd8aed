// dbgtool: answers the debug messages of a running program that logs through the library.
//
//   dbgtool.exe MODULE [--answers=yes,no,...] [--set-classes=LIST] [--count=N] [--stop]
//               [--timeout=MS]
//
// It creates the wait marker MODULE.$w$ in the temporary directory, so the program's debug
// messages come as request files (MODULE.$r$); for each it shows the caption and the text and
// writes the answer file (MODULE.$a$) with the answer and the thread's settings, changed as
// asked.
//
// Interactive (no --answers): per question, type y(es) n(o) c(ancel) a(bort) r(etry) i(gnore)
// to answer, or first "classes LIST", "skip N", "stop" to change the settings. End of input
// ends the tool, whether a question is shown or not; lines typed ahead answer the next
// questions in turn.
// Scripted (--answers): the answers in order; --set-classes, --count (the skip count) and
// --stop change the settings sent with the first answer. The tool ends after the last answer.
// In both modes it ends with exit code 2 when no request comes within --timeout ms of the
// previous one (scripted: 30000 by default; at the prompt: no limit unless given).
//
// A request names its asker's process by its id and start time. One whose asker has gone
// (killed while it asked, or a file left by an earlier run, even when another process has the
// id now) is removed and not answered; a question on the prompt whose asker dies is dropped, so
// the answer typed next goes to the question that follows.
//
// Exit codes: 0 done (also for --help), 1 the marker or an answer cannot be written, 2 no
// request within the timeout, 3 a wrong command line (named on standard error, then the usage).
//
// However the tool ends, it leaves no program waiting: the marker goes first (it lives only as
// long as the tool, killed or not), then the question shown and not answered, and any question
// that comes within a short grace period, is answered with code 0, which changes nothing.
#include <windows.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "diagnostics/debugmsg.h"
#include "diagnostics/debugsettings.h"
#include "diagnostics/debugtool.h"
#include "diagnostics/exceptions.h"
#include "base/owners.h"
#include "files/fileops.h"
#include "files/paths.h"
#include "text/inttext.h"
#include "text/strings.h"

using namespace winutil;

namespace {

// Questions that come this long after the end are still answered (a thread that passed the
// marker test just before the marker went, the second question after a last "no").
constexpr DWORD kEndGraceMs = 2000;
constexpr DWORD kRequestPollMs = 20;
// How often a question on the prompt checks that its asker is still there.
constexpr DWORD kAskerCheckMs = 250;

// The files of the exchange and what the end of the tool must settle; shared with the console
// handler, which ends the tool from a thread of its own.
struct Session {
  std::mutex lock;
  std::string request, answer, marker;
  UniqueHandle markerFile;
  std::optional<DebugRequest> pending;  // a question shown and not yet answered
  bool ended = false;
};
Session g_session;

// The marker is opened with delete-on-close and held: the system removes it when the tool
// ends in any way, killed included, and the program's test for it (a directory search) sees it
// while it is held. It is not shared, so a second tool for the same module is refused.
bool CreateMarker(Session& s) {
  s.markerFile = UniqueHandle(CreateFileA(s.marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                          FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  if (s.markerFile.valid()) return true;
  const DWORD err = GetLastError();
  // The system's text comes in the ANSI code page; the console shows the OEM one.
  const std::string line = "dbgtool: cannot create " + s.marker + ": " + SysErrorText(err) + " (" +
                           std::to_string(err) + ")\n";
  std::fputs(StrToOem(line).c_str(), stderr);
  return false;
}

// Takes the request once the program has closed it: opening it without sharing fails while
// the program still writes it, so a half-written request is never read.
bool TakeRequest(const std::string& file, DebugRequest& r) {
  std::string content;
  {
    UniqueHandle h(CreateFileA(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.valid()) return false;
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(h.get(), buf, sizeof buf, &got, nullptr) && got > 0) content.append(buf, got);
  }
  DeleteFileA(file.c_str());
  r = ParseDebugRequest(content);
  return true;
}

// Whether the process that asked is still there. A request without a number (a peer that
// numbers none) is taken as live: nothing tells otherwise. Process ids are handed out again
// (under Wine within a few hundred processes), so the id alone may name a stranger: the
// process that has the id now must also have started when the asker did.
bool AskerAlive(const DebugRequest& r) {
  if (r.question == 0) return true;
  const DWORD pid = DebugQuestionProcess(r.question);
  // The right to read the start time is named differently before Windows Vista; without it the
  // end of the process is all that can be watched.
  UniqueHandle p;
  for (DWORD access : {static_cast<DWORD>(PROCESS_QUERY_LIMITED_INFORMATION), static_cast<DWORD>(PROCESS_QUERY_INFORMATION),
                       static_cast<DWORD>(0)}) {
    p.reset(OpenProcess(SYNCHRONIZE | access, FALSE, pid));
    if (p.valid() || GetLastError() != ERROR_ACCESS_DENIED) break;
  }
  if (!p.valid()) return GetLastError() == ERROR_ACCESS_DENIED;  // there, but not ours to watch
  if (WaitForSingleObject(p.get(), 0) != WAIT_TIMEOUT) return false;
  if (r.askerStart == 0) return true;
  const uint64_t started = ProcessStartTime(p.get());
  return started == 0 || started == r.askerStart;
}

void SayAskerGone(const DebugRequest& r) {
  std::printf("-- the asker (process %lu) has gone; its question is not answered\n",
              static_cast<unsigned long>(DebugQuestionProcess(r.question)));
  std::fflush(stdout);
}

// The lines typed at the tool, read on a thread of their own, so that the end of input is seen
// while no question is shown, and a question whose asker dies can be left while nothing is
// typed.
class Keyboard {
 public:
  void Start() {
    std::thread([this] {
      std::string line;
      while (std::getline(std::cin, line)) {
        std::lock_guard<std::mutex> hold(lock_);
        lines_.push_back(line);
      }
      std::lock_guard<std::mutex> hold(lock_);
      ended_ = true;
    }).detach();  // a read in progress cannot be cancelled; the process's end ends it
  }
  // The next line typed, if there is one.
  std::optional<std::string> Take() {
    std::lock_guard<std::mutex> hold(lock_);
    if (lines_.empty()) return std::nullopt;
    std::string line = std::move(lines_.front());
    lines_.pop_front();
    return line;
  }
  // The input has ended and every line of it has been taken.
  bool Done() {
    std::lock_guard<std::mutex> hold(lock_);
    return ended_ && lines_.empty();
  }

 private:
  std::mutex lock_;
  std::deque<std::string> lines_;
  bool ended_ = false;
};

enum class Wait { kRequest, kTimeout, kInputEnded };

// Waits for a request whose asker is still there; requests of askers that have gone are
// removed on the way. With a keyboard, the end of its input ends the wait as well.
Wait WaitRequest(const std::string& file, DWORD timeout, DebugRequest& r, Keyboard* keys) {
  DWORD start = GetTickCount();
  for (;;) {
    if (TakeRequest(file, r)) {
      if (AskerAlive(r)) return Wait::kRequest;
      SayAskerGone(r);
      start = GetTickCount();
      continue;
    }
    if (keys && keys->Done()) return Wait::kInputEnded;
    if (timeout != INFINITE && TickDiff(GetTickCount(), start) >= timeout) return Wait::kTimeout;
    Sleep(kRequestPollMs);
  }
}

// The answer appears whole: written under another name, then renamed.
bool WriteAnswer(const std::string& file, int32_t code, const std::string& settings, uint64_t question) {
  const std::string part = file + ".part";
  try {
    SaveText(part, BuildDebugAnswer(code, settings, question));
  } catch (const std::exception& e) {
    std::fputs(StrToOem("dbgtool: cannot write " + part + ": " + e.what() + "\n").c_str(), stderr);
    return false;
  }
  return MoveFileExA(part.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

void Show(const DebugRequest& r) {
  std::printf("== %s\n%s\n", StrToOem(r.caption).c_str(), StrToOem(r.text).c_str());
  std::fflush(stdout);
}

// The answer that changes nothing: code 0, and the settings as they came.
bool AnswerNeutrally(Session& s, const DebugRequest& r) {
  std::printf("-> 0 (dbgtool has ended)\n");
  std::fflush(stdout);
  return WriteAnswer(s.answer, 0, r.settings, r.question);
}

// Answers the question shown last, unless the tool has ended meanwhile (the end answers it).
bool Answer(Session& s, int32_t code, const TDebugInfo& info, const DebugRequest& r) {
  std::lock_guard<std::mutex> hold(s.lock);
  s.pending.reset();
  if (s.ended) return AnswerNeutrally(s, r);
  return WriteAnswer(s.answer, code, SerializeDebugInfo(info), r.question);
}

void EndService(Session& s) {
  {
    std::lock_guard<std::mutex> hold(s.lock);
    if (s.ended) return;
    s.ended = true;
    s.markerFile.reset();
    if (s.pending && AskerAlive(*s.pending)) AnswerNeutrally(s, *s.pending);
    s.pending.reset();
  }
  const DWORD start = GetTickCount();
  DebugRequest r;
  while (TickDiff(GetTickCount(), start) < kEndGraceMs) {
    if (!TakeRequest(s.request, r)) {
      Sleep(kRequestPollMs);
      continue;
    }
    if (!AskerAlive(r)) {
      SayAskerGone(r);
      continue;
    }
    Show(r);
    AnswerNeutrally(s, r);
  }
}

BOOL WINAPI OnConsoleBreak(DWORD) {
  EndService(g_session);
  return FALSE;
}

enum : int32_t { kInputEnded = -1, kAskerGone = -2 };

// The answer typed for one question; kInputEnded when the input ends first, kAskerGone when
// the asker dies while the question is shown.
int32_t Prompt(Keyboard& keys, const DebugRequest& r, TDebugInfo& info) {
  DWORD lastCheck = GetTickCount();
  for (;;) {
    std::printf("answer (y n c a r i; classes LIST, skip N, stop)> ");
    std::fflush(stdout);
    std::optional<std::string> line;
    while (!(line = keys.Take())) {
      if (keys.Done()) return kInputEnded;
      if (TickDiff(GetTickCount(), lastCheck) >= kAskerCheckMs) {
        lastCheck = GetTickCount();
        if (!AskerAlive(r)) return kAskerGone;
      }
      Sleep(kRequestPollMs);
    }
    const int32_t code = ApplyDebugToolCommand(*line, info);
    if (code >= 0) return code;
  }
}

int Serve(Session& s, const DebugToolOptions& o) {
  const bool scripted = !o.answers.empty();
  const DWORD timeout = o.timeout ? *o.timeout : scripted ? kScriptedRequestTimeoutMs : INFINITE;
  // Kept to the process's end: its reading thread may still be in a read when the tool ends.
  Keyboard& keys = *new Keyboard;
  if (!scripted) keys.Start();
  for (size_t next = 0;;) {
    if (scripted && next >= o.answers.size()) return 0;
    DebugRequest r;
    const Wait w = WaitRequest(s.request, timeout, r, scripted ? nullptr : &keys);
    if (w == Wait::kInputEnded) return 0;
    if (w == Wait::kTimeout) {
      std::fprintf(stderr, "dbgtool: no request within %lu ms\n", static_cast<unsigned long>(timeout));
      return 2;
    }
    Show(r);
    TDebugInfo info = DeserializeDebugInfo(r.settings, TDebugInfo{});
    int32_t code = -1;
    if (scripted) {
      code = o.answers[next];
      if (next == 0) ApplyScriptedSettings(o, info);
      ++next;
      std::printf("-> %d\n", code);
      std::fflush(stdout);
      // After the last answer nobody serves the program: the marker goes first, so the
      // program's next entry does not ask a tool that is ending.
      if (next >= o.answers.size()) {
        std::lock_guard<std::mutex> hold(s.lock);
        s.markerFile.reset();
      }
    } else {
      {
        std::lock_guard<std::mutex> hold(s.lock);
        s.pending = r;
      }
      code = Prompt(keys, r, info);
      if (code == kInputEnded) return 0;  // the end answers the question left open
      if (code == kAskerGone) {
        std::printf("\n");
        SayAskerGone(r);
        std::lock_guard<std::mutex> hold(s.lock);
        s.pending.reset();
        continue;
      }
    }
    if (!Answer(s, code, info, r)) return 1;
  }
}

int Run(const DebugToolOptions& o) {
  Session& s = g_session;
  const std::string dir = IncludeBackslash(GetTmpDir());
  s.request = dir + o.module + ".$r$";
  s.answer = dir + o.module + ".$a$";
  s.marker = dir + o.module + ".$w$";
  if (!CreateMarker(s)) return 1;
  SetConsoleCtrlHandler(&OnConsoleBreak, TRUE);
  const int rc = Serve(s, o);
  EndService(s);
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  DebugToolOptions o;
  std::string problem;
  if (!ParseDebugToolOptions(std::vector<std::string>(argv + 1, argv + argc), o, &problem)) {
    std::fputs(StrToOem("dbgtool: " + problem + "\n").c_str(), stderr);
    std::fputs(DebugToolUsage().c_str(), stderr);
    return 3;
  }
  if (o.help) {
    std::fputs(DebugToolUsage().c_str(), stdout);
    return 0;
  }
  return Run(o);
}
