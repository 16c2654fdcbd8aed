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
// ends the tool.
// Scripted (--answers): the answers in order; --set-classes, --count (the skip count) and
// --stop change the settings sent with the first answer. The tool ends after the last answer,
// or with exit code 2 when no request comes within --timeout ms (default 30000) of the
// previous one.
//
// However the tool ends, it leaves no program waiting: the marker goes first (it lives only as
// long as the tool, killed or not), then the question shown and not answered, and any question
// that comes within a short grace period, is answered with code 0, which changes nothing.
#include <windows.h>

#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "diagnostics/debugsettings.h"
#include "diagnostics/debugtool.h"
#include "diagnostics/exceptions.h"
#include "diagnostics/exeglue.h"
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

// The files of the exchange and what the end of the tool must settle; shared with the console
// handler, which ends the tool from a thread of its own.
struct Session {
  std::mutex lock;
  std::string request, answer, marker;
  UniqueHandle markerFile;
  std::optional<std::string> pending;  // the settings of a question shown and not yet answered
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
  std::fprintf(stderr, "dbgtool: cannot create %s: %s (%lu)\n", s.marker.c_str(), SysErrorText(err).c_str(),
               static_cast<unsigned long>(err));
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

bool WaitRequest(const std::string& file, DWORD timeout, DebugRequest& r) {
  const DWORD start = GetTickCount();
  while (!TakeRequest(file, r)) {
    if (timeout != INFINITE && TickDiff(GetTickCount(), start) >= timeout) return false;
    Sleep(kRequestPollMs);
  }
  return true;
}

// The answer appears whole: written under another name, then renamed.
bool WriteAnswer(const std::string& file, int32_t code, const std::string& settings) {
  const std::string part = file + ".part";
  try {
    SaveText(part, BuildDebugAnswer(code, settings));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "dbgtool: cannot write %s: %s\n", part.c_str(), e.what());
    return false;
  }
  return MoveFileExA(part.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

void Show(const DebugRequest& r) {
  std::printf("== %s\n%s\n", StrToOem(r.caption).c_str(), StrToOem(r.text).c_str());
  std::fflush(stdout);
}

// The answer that changes nothing: code 0, and the settings as they came.
bool AnswerNeutrally(Session& s, const std::string& settings) {
  std::printf("-> 0 (dbgtool has ended)\n");
  std::fflush(stdout);
  return WriteAnswer(s.answer, 0, settings);
}

// Answers the question shown last, unless the tool has ended meanwhile (the end answers it).
bool Answer(Session& s, int32_t code, const TDebugInfo& info, const std::string& requestSettings) {
  std::lock_guard<std::mutex> hold(s.lock);
  s.pending.reset();
  if (s.ended) return AnswerNeutrally(s, requestSettings);
  return WriteAnswer(s.answer, code, SerializeDebugInfo(info));
}

void EndService(Session& s) {
  {
    std::lock_guard<std::mutex> hold(s.lock);
    if (s.ended) return;
    s.ended = true;
    s.markerFile.reset();
    if (s.pending) AnswerNeutrally(s, *s.pending);
    s.pending.reset();
  }
  const DWORD start = GetTickCount();
  DebugRequest r;
  while (TickDiff(GetTickCount(), start) < kEndGraceMs) {
    if (!TakeRequest(s.request, r)) {
      Sleep(kRequestPollMs);
      continue;
    }
    Show(r);
    AnswerNeutrally(s, r.settings);
  }
}

BOOL WINAPI OnConsoleBreak(DWORD) {
  EndService(g_session);
  return FALSE;
}

// The answer typed for one question; -1 when the input ends first.
int32_t Prompt(TDebugInfo& info) {
  std::string line;
  for (;;) {
    std::printf("answer (y n c a r i; classes LIST, skip N, stop)> ");
    std::fflush(stdout);
    if (!std::getline(std::cin, line)) return -1;
    const int32_t code = ApplyDebugToolCommand(line, info);
    if (code >= 0) return code;
  }
}

int Serve(Session& s, const DebugToolOptions& o) {
  const bool scripted = !o.answers.empty();
  for (size_t next = 0;;) {
    if (scripted && next >= o.answers.size()) return 0;
    DebugRequest r;
    if (!WaitRequest(s.request, scripted ? o.timeout : INFINITE, r)) {
      std::fprintf(stderr, "dbgtool: no request within %lu ms\n", static_cast<unsigned long>(o.timeout));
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
        s.pending = r.settings;
      }
      code = Prompt(info);
      if (code < 0) return 0;  // the end answers the question left open
    }
    if (!Answer(s, code, info, r.settings)) return 1;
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
  if (!ParseDebugToolOptions(std::vector<std::string>(argv + 1, argv + argc), o)) {
    std::fprintf(stderr,
                 "usage: dbgtool MODULE [--answers=yes,no,cancel,abort,retry,ignore,...] "
                 "[--set-classes=LIST] [--count=N] [--stop] [--timeout=MS]\n");
    return 3;
  }
  return Run(o);
}
