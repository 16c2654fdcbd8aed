// dbgtool: answers the debug messages of a running program that logs through the library.
//
//   dbgtool.exe MODULE [--answers=yes,no,...] [--set-classes=LIST] [--count=N] [--stop]
//               [--timeout=MS]
//
// It creates the wait marker MODULE.$w$ in the temporary directory, so the program's debug
// messages come as request files (MODULE.$r$); for each it shows the caption and the text and
// writes the answer file (MODULE.$a$) with the answer and the thread's settings, changed as
// asked. The marker is removed when the tool ends.
//
// Interactive (no --answers): per question, type y(es) n(o) c(ancel) a(bort) r(etry) i(gnore)
// to answer, or first "classes LIST", "skip N", "stop" to change the settings. End of input
// ends the tool.
// Scripted (--answers): the answers in order; --set-classes, --count (the skip count) and
// --stop change the settings sent with the first answer. The tool ends after the last answer,
// or with exit code 2 when no request comes within --timeout ms (default 30000) of the
// previous one.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "diagnostics/debugsettings.h"
#include "diagnostics/exeglue.h"
#include "diagnostics/owners.h"
#include "files/fileops.h"
#include "files/paths.h"
#include "text/inttext.h"
#include "text/quoting.h"
#include "text/strings.h"

namespace {

struct Options {
  std::string module;
  std::vector<int32_t> answers;
  bool scripted = false;
  std::optional<std::string> classes;
  std::optional<int32_t> skip;
  bool stop = false;
  DWORD timeout = 30000;
};

int32_t AnswerCode(std::string word) {
  word = UpperAscii(word);
  if (word == "Y" || word == "YES") return 6;
  if (word == "N" || word == "NO") return 7;
  if (word == "C" || word == "CANCEL") return 2;
  if (word == "A" || word == "ABORT") return 3;
  if (word == "R" || word == "RETRY") return 4;
  if (word == "I" || word == "IGNORE") return 5;
  int32_t v = 0;
  return TryTextToInt(word, v) ? v : -1;
}

bool Parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](const char* prefix) -> std::optional<std::string> {
      std::string p = prefix;
      if (a.rfind(p, 0) == 0) return a.substr(p.size());
      return std::nullopt;
    };
    if (auto v = value("--answers=")) {
      o.scripted = true;
      size_t pos = 0;
      while (pos <= v->size()) {
        size_t end = v->find(',', pos);
        if (end == std::string::npos) end = v->size();
        int32_t code = AnswerCode(v->substr(pos, end - pos));
        if (code < 0) return false;
        o.answers.push_back(code);
        pos = end + 1;
      }
    } else if (auto v = value("--set-classes=")) {
      o.classes = *v;
    } else if (auto v = value("--count=")) {
      int32_t n = 0;
      if (!TryTextToInt(*v, n)) return false;
      o.skip = n;
    } else if (a == "--stop") {
      o.stop = true;
    } else if (auto v = value("--timeout=")) {
      int32_t n = 0;
      if (!TryTextToInt(*v, n) || n < 0) return false;
      o.timeout = static_cast<DWORD>(n);
    } else if (o.module.empty() && !a.empty() && a[0] != '-') {
      o.module = a;
    } else {
      return false;
    }
  }
  return !o.module.empty();
}

// Removes the marker however the tool ends (Ctrl+C included).
std::string g_marker;
BOOL WINAPI OnConsoleBreak(DWORD) {
  if (!g_marker.empty()) DeleteFileA(g_marker.c_str());
  return FALSE;
}

struct Request {
  std::string text, caption, settings;
};

// Takes the request once the program has closed it: opening it without sharing fails while
// the program still writes it, so a half-written request is never read.
bool TakeWhole(const std::string& file, std::string& content) {
  {
    UniqueHandle h(
        CreateFileA(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h) return false;
    content.clear();
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(h.get(), buf, sizeof buf, &got, nullptr) && got > 0) content.append(buf, got);
  }  // closed before the deletion: the file is opened without sharing
  DeleteFileA(file.c_str());
  return true;
}

bool WaitRequest(const std::string& file, DWORD timeout, Request& r) {
  const DWORD start = GetTickCount();
  std::string content;
  while (!TakeWhole(file, content)) {
    if (timeout != INFINITE && TickDiff(GetTickCount(), start) >= timeout) return false;
    Sleep(20);
  }
  r.text = TakeQuoted(content, "");
  r.caption = TakeQuoted(content, "");
  TakeQuoted(content, "");
  TakeQuoted(content, "");
  r.settings = TakeQuoted(content, "");
  return true;
}

// The answer appears whole: written under another name, then renamed.
bool WriteAnswer(const std::string& file, int32_t code, const std::string& settings) {
  std::string text = AppendQuoted("", "");
  text = AppendQuoted(text, "");
  text = AppendQuoted(text, "0");
  text = AppendQuoted(text, IntToDec(code));
  text = AppendQuoted(text, settings);
  const std::string part = file + ".part";
  try {
    SaveText(part, text);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "dbgtool: cannot write %s: %s\n", part.c_str(), e.what());
    return false;
  }
  return MoveFileExA(part.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

void Show(const Request& r) {
  std::printf("== %s\n%s\n", StrToOem(r.caption).c_str(), StrToOem(r.text).c_str());
  std::fflush(stdout);
}

int Run(const Options& o) {
  const std::string dir = IncludeBackslash(GetTmpDir());
  const std::string request = dir + o.module + ".$r$";
  const std::string answer = dir + o.module + ".$a$";
  g_marker = dir + o.module + ".$w$";
  SetConsoleCtrlHandler(&OnConsoleBreak, TRUE);
  try {
    SaveText(g_marker, "");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "dbgtool: cannot create %s: %s\n", g_marker.c_str(), e.what());
    return 1;
  }
  int rc = 0;
  size_t next = 0;
  for (;;) {
    if (o.scripted && next >= o.answers.size()) break;
    Request r;
    if (!WaitRequest(request, o.scripted ? o.timeout : INFINITE, r)) {
      std::fprintf(stderr, "dbgtool: no request within %lu ms\n", static_cast<unsigned long>(o.timeout));
      rc = 2;
      break;
    }
    Show(r);
    TDebugInfo info = DeserializeDebugInfo(r.settings, TDebugInfo{});
    int32_t code = -1;
    if (o.scripted) {
      code = o.answers[next];
      if (next == 0) {
        if (o.classes) info.EnabledClasses = *o.classes;
        if (o.skip) info.SkipCount = *o.skip;
        if (o.stop) info.StyleFlags |= dsMessagesStopped;
      }
      ++next;
      std::printf("-> %d\n", code);
    } else {
      std::string line;
      while (code < 0) {
        std::printf("answer (y n c a r i; classes LIST, skip N, stop)> ");
        std::fflush(stdout);
        if (!std::getline(std::cin, line)) break;
        std::string word = line.substr(0, line.find(' '));
        std::string rest = line.size() > word.size() ? line.substr(word.size() + 1) : "";
        if (word == "classes") info.EnabledClasses = rest;
        else if (word == "skip") info.SkipCount = TextToIntDef(rest, info.SkipCount);
        else if (word == "stop") info.StyleFlags |= dsMessagesStopped;
        else code = AnswerCode(word);
      }
      if (code < 0) break;
    }
    std::fflush(stdout);
    // After the last scripted answer nobody serves the program: the marker goes first, so the
    // program's next entry does not wait for a tool that has ended.
    if (o.scripted && next >= o.answers.size()) DeleteFileA(g_marker.c_str());
    if (!WriteAnswer(answer, code, SerializeDebugInfo(info))) {
      rc = 1;
      break;
    }
  }
  DeleteFileA(g_marker.c_str());
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!Parse(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: dbgtool MODULE [--answers=yes,no,cancel,abort,retry,ignore,...] "
                 "[--set-classes=LIST] [--count=N] [--stop] [--timeout=MS]\n");
    return 3;
  }
  return Run(o);
}
