// Debug messages: the message box on the virtual display answered as a person would, and the
// file exchange with the answering tool (or the test itself) as the peer of a child program.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <thread>

#include "diagnostics/debuglog/dltest.h"
#include "diagnostics/debuglog.h"
#include "diagnostics/debugmsg.h"
#include "diagnostics/debugsettings.h"
#include "diagnostics/debugtool.h"
#include "base/owners.h"
#include "diagnostics/exceptions.h"
#include "text/strings.h"
#include "text/quoting.h"

using namespace winutil;
using namespace winutil::test;

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// ---- dialog mode ----------------------------------------------------------------------------

struct Box {
  HWND window = nullptr;
  std::string text;
  bool yes = false, no = false, cancel = false, ok = false;
};

BOOL CALLBACK CollectStatic(HWND child, LPARAM p) {
  char cls[32] = {}, buf[1024] = {};
  GetClassNameA(child, cls, sizeof cls);
  if (lstrcmpiA(cls, "Static") == 0 && GetWindowTextA(child, buf, sizeof buf) > 0)
    *reinterpret_cast<std::string*>(p) = buf;
  return TRUE;
}

bool FindBox(const std::string& caption, Box& box, DWORD ms) {
  const DWORD start = GetTickCount();
  HWND w = nullptr;
  while ((w = FindWindowA(nullptr, caption.c_str())) == nullptr || !IsWindowVisible(w)) {
    if (GetTickCount() - start > ms) return false;
    Sleep(30);
  }
  box.window = w;
  EnumChildWindows(w, &CollectStatic, reinterpret_cast<LPARAM>(&box.text));
  box.yes = GetDlgItem(w, IDYES) != nullptr;
  box.no = GetDlgItem(w, IDNO) != nullptr;
  box.cancel = GetDlgItem(w, IDCANCEL) != nullptr;
  box.ok = GetDlgItem(w, IDOK) != nullptr;
  return true;
}

bool ClickAndWaitGone(const Box& box, int id) {
  HWND button = GetDlgItem(box.window, id);
  if (!button) return false;
  PostMessageA(button, BM_CLICK, 0, 0);
  const DWORD start = GetTickCount();
  while (IsWindow(box.window)) {
    if (GetTickCount() - start > 10000) return false;
    Sleep(20);
  }
  return true;
}

std::atomic<int> g_halts{0};
void CountHalt() { ++g_halts; }

// One logged entry on its own thread, with a message for every entry.
struct DialogRun {
  std::string caption;
  uint8_t style = 0;
  int32_t skipBefore = 0;
  bool aborted = false;
  int32_t skipAfter = 0;
  uint8_t styleAfter = 0;
  std::thread thread;
  ~DialogRun() {
    if (thread.joinable()) thread.detach();  // a failed case leaves its box behind
  }
  void Start() {
    thread = std::thread([this] {
      TDebugInfo* info = GetDebugInfo();
      info->OutputFlags = doMessageEach | doNoConsole | doNoFile | doNoWaitMarker;
      info->StyleFlags = style;
      info->Caption = caption;
      info->SkipCount = skipBefore;
      try {
        DebugLog({"TEST", "Ask", "x y"});
      } catch (const ABORTED_BY_USER&) {
        aborted = true;
      }
      skipAfter = info->SkipCount;
      styleAfter = info->StyleFlags;
    });
  }
};

const char* const kFirst =
    "Internal debug message: \r\n\r\nTEST Ask \"x y\"\r\n\r\nContinue program "
    "(YES - continue, NO - abort debugging, CANCEL - exit)?";
const char* const kSecond =
    "Choose abort type (YES - abort operation, NO - stop debug messages, CANCEL - continue, skip 25 debug "
    "messages)";

struct DialogCase {
  const char* name;
  std::vector<int> clicks;
  bool aborted;
  int32_t skip;
  uint8_t style;
  int halts;
};

// Message boxes strip CR LF pairs into line breaks the static control shows as they are.
std::string Flat(std::string s) {
  std::string r;
  for (char c : s)
    if (c != '\r' && c != '\n') r += c;
  return r;
}

TEST(DebugDialog, EveryAnswerPath) {
  const DialogCase cases[] = {
      {"yes", {IDYES}, false, 0, 0, 0},
      {"no-yes", {IDNO, IDYES}, true, 0, 0, 0},
      {"no-no", {IDNO, IDNO}, false, 0, dsMessagesStopped, 0},
      {"no-cancel", {IDNO, IDCANCEL}, false, 25, 0, 0},
      {"cancel", {IDCANCEL}, false, 0, 0, 1},
  };
  SetDebugHaltProc(&CountHalt);
  int n = 0;
  for (const DialogCase& c : cases) {
    SCOPED_TRACE(c.name);
    g_halts = 0;
    DialogRun run;
    run.caption = "DebugDialog-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++n);
    run.Start();
    for (size_t i = 0; i < c.clicks.size(); ++i) {
      Box box;
      ASSERT_TRUE(FindBox(run.caption, box, 20000)) << "question " << i + 1;
      EXPECT_EQ(Flat(box.text), Flat(i == 0 ? kFirst : kSecond));
      EXPECT_TRUE(box.yes && box.no && box.cancel);
      ASSERT_TRUE(ClickAndWaitGone(box, c.clicks[i]));
    }
    run.thread.join();
    EXPECT_EQ(run.aborted, c.aborted);
    EXPECT_EQ(run.skipAfter, c.skip);
    EXPECT_EQ(run.styleAfter, c.style);
    EXPECT_EQ(g_halts.load(), c.halts);
  }
  SetDebugHaltProc(nullptr);
}

TEST(DebugDialog, WithoutQuestionsOnlyOk) {
  DialogRun run;
  run.caption = "DebugDialog-ok-" + std::to_string(GetCurrentProcessId());
  run.style = dsNoQuestions;
  run.Start();
  Box box;
  ASSERT_TRUE(FindBox(run.caption, box, 20000));
  EXPECT_EQ(box.text, "TEST Ask \"x y\"");
  EXPECT_TRUE(box.ok);
  EXPECT_FALSE(box.yes || box.no);
  ASSERT_TRUE(ClickAndWaitGone(box, IDOK));
  run.thread.join();
  EXPECT_FALSE(run.aborted);
  EXPECT_EQ(run.styleAfter, dsNoQuestions);
}

TEST(DebugDialog, SkipCountPassesSilently) {
  DialogRun run;
  run.caption = "DebugDialog-skip-" + std::to_string(GetCurrentProcessId());
  run.skipBefore = 3;
  run.Start();
  run.thread.join();  // no box: the thread ends alone
  EXPECT_EQ(run.skipAfter, 2);
  EXPECT_EQ(FindWindowA(nullptr, run.caption.c_str()), nullptr);
}

// ---- file exchange --------------------------------------------------------------------------

// The files of one module's exchange in the temporary directory.
struct ExchangeFiles {
  explicit ExchangeFiles(const std::string& module)
      : marker(TmpDir() + module + ".$w$"), request(TmpDir() + module + ".$r$"), answer(TmpDir() + module + ".$a$") {}
  void Clean() const {
    for (const std::string& f : {marker, request, answer, answer + ".part"}) EraseFile(f);
  }
  std::string marker, request, answer;
};

int Occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// The answering tool's keyboard: the tool reads the pipe; the test types into it, and ends the
// input by closing it.
struct Keyboard {
  UniqueHandle read, write;
  Keyboard() {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    CreatePipe(read.put(), write.put(), &sa, 0);
    SetHandleInformation(write.get(), HANDLE_FLAG_INHERIT, 0);
  }
  void Type(const std::string& keys) {
    DWORD n = 0;
    WriteFile(write.get(), keys.data(), static_cast<DWORD>(keys.size()), &n, nullptr);
  }
  void End() { write.reset(); }
};

// An interactive tool with the test at its keyboard, and the child that asks it.
struct Interactive {
  Keyboard keys;
  Background tool{"dbgtool", "dxchild", keys.read.get()};
  std::unique_ptr<Background> child;
  bool WaitPrompts(int n) {
    return WaitUntil(20000, [&] { return Occurrences(tool.Output(), "answer (") == n; });
  }
};

class Exchange : public ::testing::Test {
 protected:
  void SetUp() override { Clean(); }
  void TearDown() override { Clean(); }
  void Clean() {
    for (const char* module : {"dxchild", "dxturns", "dxgrace"}) ExchangeFiles(module).Clean();
    EraseFile(MonthlyLogName("dxchild"));
  }
  // The child in the background: entries E1..count of class TEST.
  std::unique_ptr<Background> StartChild(int count, const std::string& params = "/DebuggingClasses=TEST") {
    SetEnvironmentVariableA("PK_DLMODE", "exchange");
    SetEnvironmentVariableA("PK_DLCOUNT", std::to_string(count).c_str());
    auto child = std::make_unique<Background>("dxchild", params);
    SetEnvironmentVariableA("PK_DLMODE", nullptr);
    SetEnvironmentVariableA("PK_DLCOUNT", nullptr);
    return child;
  }
  // The child of `count` entries started against the interactive tool, until its first question
  // is on the tool's screen.
  void StartInteractive(Interactive& run, int count) {
    ASSERT_TRUE(WaitForFile(marker_, 10000));
    run.child = StartChild(count);
    ASSERT_TRUE(run.WaitPrompts(1)) << run.tool.Output();
  }
  const std::string marker_ = TmpDir() + "dxchild.$w$";
  const std::string request_ = TmpDir() + "dxchild.$r$";
  const std::string answer_ = TmpDir() + "dxchild.$a$";
};

struct ToolCase {
  const char* name;
  const char* toolArgs;
  int count;
  std::vector<const char*> childHas;
  std::vector<const char*> childLacks;
  int requests;  // questions the tool saw
};

TEST_F(Exchange, WithTheAnsweringTool) {
  const ToolCase cases[] = {
      {"skip", "--answers=yes,yes --count=3", 5,
       {"E1 skip=3 ", "E2 skip=2 ", "E4 skip=0 ", "E5 skip=0 ", "done"}, {}, 2},
      {"classes", "--answers=yes --set-classes=*", 2, {"start info=0", "E1 skip=0 style=0 info=1", "done"}, {}, 1},
      {"retry-aborts", "--answers=retry", 3, {"aborted", "done"}, {"E1 ", "caught-"}, 1},
      {"no-yes-aborts", "--answers=no,yes", 3, {"aborted", "done"}, {"E1 ", "caught-"}, 2},
      {"no-no-stops", "--answers=no,no", 3, {"E1 skip=0 style=16", "E3 skip=0 style=16", "done"}, {}, 2},
      {"no-cancel-skips", "--answers=no,cancel", 2, {"E1 skip=25 ", "E2 skip=25 ", "done"}, {}, 2},
      {"ignore-skips", "--answers=ignore", 2, {"E1 skip=25 ", "done"}, {}, 1},
      {"abort-stops", "--answers=abort", 2, {"E1 skip=0 style=16", "done"}, {}, 1},
      {"stop-option", "--answers=yes --stop", 2, {"E1 skip=0 style=16", "done"}, {}, 1},
      {"cancel-halts", "--answers=cancel", 3, {"exit-chain", "atexit"}, {"E1 ", "done"}, 1},
      // The tool ends after "no": the second question is not left waiting, and nothing changes.
      {"no-alone-ends", "--answers=no", 3, {"E1 skip=0 style=0 ", "E3 skip=0 style=0 ", "done"}, {}, 1},
  };
  for (const ToolCase& c : cases) {
    SCOPED_TRACE(c.name);
    Clean();
    Background tool("dbgtool", std::string("dxchild --timeout=20000 ") + c.toolArgs);
    ASSERT_TRUE(tool.started());
    ASSERT_TRUE(WaitForFile(marker_, 10000));
    auto child = StartChild(c.count);
    DWORD childCode = 1, toolCode = 1;
    ASSERT_TRUE(child->Wait(60000, &childCode)) << child->Output();
    ASSERT_TRUE(tool.Wait(30000, &toolCode)) << tool.Output();
    EXPECT_EQ(childCode, 0u);
    EXPECT_EQ(toolCode, 0u) << tool.Output();
    const std::string out = child->Output();
    for (const char* s : c.childHas) EXPECT_THAT(out, HasSubstr(s));
    for (const char* s : c.childLacks) EXPECT_THAT(out, Not(HasSubstr(s)));
    const std::string toolOut = tool.Output();
    EXPECT_EQ(Occurrences(toolOut, "== dxchild"), c.requests) << toolOut;
    EXPECT_FALSE(IsFile(marker_)) << "the tool removes its marker";
  }
}

TEST_F(Exchange, ToolTimesOutWithoutRequests) {
  Background tool("dbgtool", "dxchild --answers=yes --timeout=300");
  DWORD code = 0;
  ASSERT_TRUE(tool.Wait(20000, &code));
  EXPECT_EQ(code, 2u);
  EXPECT_FALSE(IsFile(marker_));
}

// The request's values as a peer reads them off the front, once the child has written it;
// the request is removed, as the answering tool removes it.
std::vector<std::string> TakeRequestValues(const std::string& request, size_t count) {
  std::vector<std::string> values;
  if (!WaitForFile(request, 20000)) return values;
  Sleep(100);  // let the child close the file it has just written
  std::string text = LoadText(request, false);
  EraseFile(request);
  for (size_t i = 0; i < count; ++i) values.push_back(TakeQuoted(text, "<missing>"));
  return values;
}

// An answer written whole, as a peer does, and the wait until the asker has taken it.
bool Answer(const std::string& answer, const std::string& text) {
  const std::string part = answer + ".part";
  SaveText(part, text);
  if (!MoveFileExA(part.c_str(), answer.c_str(), MOVEFILE_REPLACE_EXISTING)) return false;
  return WaitUntil(20000, [&] { return !IsFile(answer); });
}

std::string Quoted(std::initializer_list<std::string_view> values) {
  std::string text;
  for (std::string_view v : values) text = AppendQuoted(text, v);
  return text;
}

// The test as the peer: the request's values (five that every peer reads, then the question's
// number and the asker's start), then answers that must change nothing.
TEST_F(Exchange, RequestShapeAndBadAnswers) {
  TDebugInfo wanted;
  wanted.EnabledClasses = "*";
  const std::string full = SerializeDebugInfo(wanted);
  const std::string answers[] = {
      "garbage without any quote",
      "'' '' '0' '6' '" + full.substr(0, full.size() - 3),           // cut inside the fifth value
      "'' '' '0' '6' '" + full.substr(0, full.size() - 1) + "'",      // the last field cut short
      "'' '' 'x' 'not a number'",
      "",
  };
  int n = 0;
  for (const std::string& answer : answers) {
    SCOPED_TRACE(n++);
    Clean();
    SaveText(marker_, "");
    auto child = StartChild(1);
    const std::vector<std::string> values = TakeRequestValues(request_, 8);
    ASSERT_EQ(values.size(), 8u);
    EXPECT_THAT(values[0], HasSubstr("Internal debug message: \r\n\r\nTEST E1\r\n\r\nContinue program "));
    EXPECT_EQ(values[1], "dxchild");
    EXPECT_EQ(values[2], "3");
    EXPECT_EQ(values[3], "0");
    TDebugInfo sent = DeserializeDebugInfo(values[4], TDebugInfo{});
    EXPECT_EQ(sent.EnabledClasses.str(), "TEST");
    EXPECT_EQ(sent.DeclaredClasses, "ERR ERROR WAPI INFO PRM LANG");
    EXPECT_EQ(DebugQuestionProcess(std::stoull(values[5])), child->pid()) << values[5];
    const UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, child->pid()));
    EXPECT_EQ(values[6], std::to_string(ProcessStartTime(process.get())));
    EXPECT_EQ(values[7], "<missing>");
    EraseFile(marker_);
    SaveText(answer_, answer);
    DWORD code = 1;
    ASSERT_TRUE(child->Wait(30000, &code)) << child->Output();
    EXPECT_THAT(child->Output(), HasSubstr("E1 skip=0 style=0 info=0\n"));
    EXPECT_THAT(child->Output(), HasSubstr("done"));
    EXPECT_FALSE(IsFile(answer_)) << "the answer is taken";
  }
}

// A peer that knows five values only: the third of its answer is a number nobody reads,
// whatever it holds, and its code and settings are taken. An answer that names the question it
// answers (a sixth value) is taken only for that question.
TEST_F(Exchange, FiveValuePeersAndNumberedAnswers) {
  struct Reply {
    const char* third;
    const char* sixth;  // the question's number: "q" the asker's own, "q+1" another one's; or none
    int32_t code;
  };
  struct Case {
    const char* name;
    std::vector<Reply> replies;  // in turn; each is taken off the disk before the next
    int32_t skip;                // 25 when an "ignore" reached the asker
  } cases[] = {
      {"five values, third 12345", {{"12345", nullptr, daIgnore}}, 25},
      {"five values, third 2^64-1", {{"18446744073709551615", nullptr, daIgnore}}, 25},
      {"five values, third no number", {{"x", nullptr, daIgnore}}, 25},
      {"its own question", {{"0", "q", daIgnore}}, 25},
      {"another question's answer is dropped", {{"0", "q+1", daIgnore}, {"0", "q", daYes}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clean();
    SaveText(marker_, "");
    auto child = StartChild(1);
    const std::vector<std::string> values = TakeRequestValues(request_, 6);
    ASSERT_EQ(values.size(), 6u);
    const uint64_t question = std::stoull(values[5]);
    TDebugInfo settings = DeserializeDebugInfo(values[4], TDebugInfo{});
    settings.EnabledClasses = "*";
    for (const Reply& r : c.replies) {
      std::string text = Quoted({"", "", r.third, std::to_string(r.code), SerializeDebugInfo(settings)});
      if (r.sixth) text = AppendQuoted(text, std::to_string(std::string(r.sixth) == "q" ? question : question + 1));
      ASSERT_TRUE(Answer(answer_, text)) << text << " is not taken\n" << child->Output();
    }
    DWORD code = 1;
    ASSERT_TRUE(child->Wait(30000, &code)) << child->Output();
    EXPECT_THAT(child->Output(), HasSubstr("E1 skip=" + std::to_string(c.skip) + " style=0 info=1\n"));
  }
}

// ---- one question at a time, and no program left waiting ----------------------------------

// Threads of this process asking through the same files at once, against the scripted tool:
// every question reaches the tool exactly once, and each thread gets the answer the tool gave to
// its own question, with its own settings back.
TEST_F(Exchange, ThreadsTakeTurns) {
  const ExchangeFiles files("dxturns");
  const int kThreads = 12;
  const int32_t codes[] = {daCancel, daAbort, daRetry, daIgnore, daYes, daNo};
  std::string answers;
  for (int i = 0; i < kThreads; ++i) answers += (i ? "," : "") + std::to_string(codes[i % 6]);
  Background tool("dbgtool", "dxturns --timeout=30000 --answers=" + answers);
  ASSERT_TRUE(tool.started());
  ASSERT_TRUE(WaitForFile(files.marker, 10000));

  struct Asked {
    std::atomic<bool> done{false};
    int32_t code = -1;
    std::string settings;
  };
  // Shared with the threads, which a hang on the old code leaves behind.
  auto asked = std::make_shared<std::vector<Asked>>(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([asked, files, i] {
      TDebugInfo mine;
      mine.EnabledClasses = "T" + std::to_string(i);
      std::string settings = SerializeDebugInfo(mine);
      Asked& a = (*asked)[i];
      try {
        a.code = ShowDebugMessage(nullptr, "question " + std::to_string(i) + ".", "dxturns", settings, files.answer,
                                  files.request, dmStyleYesNoCancel, files.marker);
      } catch (...) {
      }
      a.settings = settings;
      a.done = true;
    });
  const bool all = WaitUntil(60000, [&] {
    for (const Asked& a : *asked)
      if (!a.done) return false;
    return true;
  });
  for (std::thread& t : threads) all ? t.join() : t.detach();
  ASSERT_TRUE(all) << "a question was lost\n" << tool.Output();
  DWORD toolCode = 1;
  ASSERT_TRUE(tool.Wait(20000, &toolCode));
  EXPECT_EQ(toolCode, 0u);
  std::string out = tool.Output();
  std::erase(out, '\r');
  EXPECT_EQ(Occurrences(out, "== dxturns"), kThreads) << out;
  for (int i = 0; i < kThreads; ++i) {
    SCOPED_TRACE(i);
    const std::string shown = "question " + std::to_string(i) + ".\n-> ";
    ASSERT_EQ(Occurrences(out, shown), 1) << out;
    const size_t at = out.find(shown) + shown.size();
    EXPECT_EQ((*asked)[i].code, std::stoi(out.substr(at, out.find('\n', at) - at)));
    EXPECT_EQ(DeserializeDebugInfo((*asked)[i].settings, TDebugInfo{}).EnabledClasses.str(), "T" + std::to_string(i));
  }
  EXPECT_FALSE(IsFile(files.request));
  EXPECT_FALSE(IsFile(files.answer));
}

// Processes with the same module name asking at once: each question is answered once, and the
// answers given are the answers received (four children skip 25 messages, four go on).
TEST_F(Exchange, ProcessesTakeTurns) {
  const int kChildren = 8;
  Background tool("dbgtool", "dxchild --timeout=30000 --answers=ignore,yes,ignore,yes,ignore,yes,ignore,yes");
  ASSERT_TRUE(WaitForFile(marker_, 10000));
  std::vector<std::unique_ptr<Background>> children;
  for (int i = 0; i < kChildren; ++i) children.push_back(StartChild(1));
  int skipped = 0, went_on = 0;
  for (auto& child : children) {
    DWORD code = 1;
    ASSERT_TRUE(child->Wait(60000, &code)) << "a question was lost\n" << child->Output() << tool.Output();
    EXPECT_EQ(code, 0u);
    const std::string out = child->Output();
    EXPECT_THAT(out, HasSubstr("done"));
    skipped += Occurrences(out, "E1 skip=25 ");
    went_on += Occurrences(out, "E1 skip=0 ");
  }
  DWORD toolCode = 1;
  ASSERT_TRUE(tool.Wait(20000, &toolCode));
  EXPECT_EQ(toolCode, 0u);
  EXPECT_EQ(Occurrences(tool.Output(), "== dxchild"), kChildren) << tool.Output();
  EXPECT_EQ(skipped, kChildren / 2);
  EXPECT_EQ(went_on, kChildren / 2);
}

// An asker that does not watch the marker (another library, or a question written just as the
// tool ends): the tool answers what comes right after its end with code 0.
TEST_F(Exchange, ToolAnswersWhatFollowsItsEnd) {
  const ExchangeFiles files("dxgrace");
  struct Case {
    const char* name;
    const char* toolArgs;
    DWORD pauseBeforeSecond;
    int32_t first, second;
    DWORD toolCode;
  } cases[] = {
      {"after-the-last-answer", "--answers=no", 0, daNo, 0, 0},
      {"after-the-timeout", "--answers=yes,yes --timeout=300", 1000, daYes, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    files.Clean();
    Background tool("dbgtool", std::string("dxgrace ") + c.toolArgs);
    ASSERT_TRUE(WaitForFile(files.marker, 10000));
    auto codes = std::make_shared<std::vector<std::atomic<int32_t>>>(2);
    for (auto& code : *codes) code = -1;
    std::thread asker([codes, files, pause = c.pauseBeforeSecond] {
      std::string settings = SerializeDebugInfo(TDebugInfo{});
      (*codes)[0] = ShowDebugMessage(nullptr, "first", "dxgrace", settings, files.answer, files.request, 3);
      Sleep(pause);
      (*codes)[1] = ShowDebugMessage(nullptr, "second", "dxgrace", settings, files.answer, files.request, 3);
    });
    const bool answered = WaitUntil(20000, [&] { return (*codes)[1] != -1; });
    answered ? asker.join() : asker.detach();
    ASSERT_TRUE(answered) << "the second question waits\n" << tool.Output();
    EXPECT_EQ((*codes)[0], c.first);
    EXPECT_EQ((*codes)[1], c.second);
    DWORD toolCode = 99;
    ASSERT_TRUE(tool.Wait(20000, &toolCode));
    EXPECT_EQ(toolCode, c.toolCode) << tool.Output();
  }
}

// A person at the tool: the program waits for them past any grace period while the tool lives;
// when their input ends, the question left open is answered and the program goes on alone.
TEST_F(Exchange, InteractiveToolToTheEndOfInput) {
  Interactive run;
  ASSERT_NO_FATAL_FAILURE(StartInteractive(run, 3));
  Sleep(7000);
  EXPECT_TRUE(run.child->Running()) << "no time limit while the tool lives";
  run.keys.Type("skip 1\ny\n");
  ASSERT_TRUE(run.WaitPrompts(3)) << run.tool.Output();
  run.keys.End();
  DWORD childCode = 1, toolCode = 1;
  ASSERT_TRUE(run.child->Wait(30000, &childCode)) << run.child->Output() << run.tool.Output();
  ASSERT_TRUE(run.tool.Wait(20000, &toolCode));
  EXPECT_EQ(toolCode, 0u);
  const std::string out = run.child->Output();
  EXPECT_THAT(out, HasSubstr("E1 skip=1 style=0 "));  // the typed settings came with "y"
  EXPECT_THAT(out, HasSubstr("E2 skip=0 style=0 "));  // E2 skipped its question
  EXPECT_THAT(out, HasSubstr("E3 skip=0 style=0 "));  // asked; the end answered 0
  EXPECT_THAT(out, HasSubstr("done"));
  EXPECT_EQ(Occurrences(run.tool.Output(), "== dxchild"), 2) << run.tool.Output();
  EXPECT_FALSE(IsFile(marker_));
}

// The tool killed with a question on screen: its marker goes with it, the waiting program gives
// up the question and goes on, and the next run of the program asks nothing.
TEST_F(Exchange, KilledToolLeavesNoProgramWaiting) {
  Interactive run;
  ASSERT_NO_FATAL_FAILURE(StartInteractive(run, 3));
  ASSERT_TRUE(run.tool.Kill());
  EXPECT_TRUE(WaitUntil(10000, [&] { return !IsFile(marker_); })) << "the marker outlives the tool";
  DWORD code = 1;
  ASSERT_TRUE(run.child->Wait(30000, &code)) << run.child->Output();
  EXPECT_EQ(code, 0u);
  const std::string out = run.child->Output();
  EXPECT_THAT(out, HasSubstr("E1 skip=0 style=0 "));
  EXPECT_THAT(out, HasSubstr("E3 skip=0 style=0 "));
  EXPECT_THAT(out, HasSubstr("done"));
  EXPECT_FALSE(IsFile(request_));

  auto next = StartChild(2);
  ASSERT_TRUE(next->Wait(30000, &code)) << next->Output();
  EXPECT_THAT(next->Output(), HasSubstr("done"));
  EXPECT_FALSE(IsFile(request_)) << "the next run asked nobody";
}

TEST_F(Exchange, SecondToolForTheSameModuleIsRefused) {
  Background first("dbgtool", "dxgrace --answers=yes --timeout=20000");
  ASSERT_TRUE(WaitForFile(ExchangeFiles("dxgrace").marker, 10000));
  Background second("dbgtool", "dxgrace --answers=yes --timeout=20000");
  DWORD code = 0;
  ASSERT_TRUE(second.Wait(20000, &code));
  EXPECT_EQ(code, 1u);
  EXPECT_THAT(second.Output(), HasSubstr("cannot create"));
  // The system's reason comes in the ANSI code page; on the console it is shown in the OEM one
  // (in the test prefix's Russian locale the two differ).
  const std::string reason = SysErrorText(ERROR_SHARING_VIOLATION);
  ASSERT_FALSE(reason.empty());
  EXPECT_THAT(second.Output(), HasSubstr(": " + StrToOem(reason) + " (32)")) << second.Output();
  EXPECT_TRUE(first.Running());
}

// An asker killed while its question is on the prompt: the tool drops that question, the next
// asker's question comes up, and the one answer typed reaches that asker with its own settings
// (the killed one had INFO enabled, the next one has not).
TEST_F(Exchange, KilledAskersAnswerGoesToNobody) {
  Interactive run;
  ASSERT_TRUE(WaitForFile(marker_, 10000));
  run.child = StartChild(1, "\"/DebuggingClasses=TEST INFO\"");
  ASSERT_TRUE(run.WaitPrompts(1)) << run.tool.Output();
  ASSERT_TRUE(run.child->Kill());
  auto next = StartChild(1);
  ASSERT_TRUE(WaitUntil(20000, [&] { return Occurrences(run.tool.Output(), "== dxchild") == 2; }))
      << "the killed asker's question stays on the prompt\n" << run.tool.Output();
  run.keys.Type("skip 2\ny\n");
  DWORD code = 1;
  ASSERT_TRUE(next->Wait(30000, &code)) << next->Output() << run.tool.Output();
  EXPECT_EQ(code, 0u);
  EXPECT_THAT(next->Output(), HasSubstr("E1 skip=2 style=0 info=0\n"));
  EXPECT_THAT(run.tool.Output(), HasSubstr("has gone"));
  run.keys.End();
  ASSERT_TRUE(run.tool.Wait(20000, &code));
  EXPECT_EQ(code, 0u);
}

// A request left by a run that has gone is removed unanswered: the first scripted answer goes to
// the live asker.
TEST_F(Exchange, StaleRequestIsRemovedUnanswered) {
  SaveText(marker_, "");
  auto dead = StartChild(1);
  ASSERT_TRUE(WaitForFile(request_, 20000));
  Sleep(100);  // let the child close the file it has just written
  ASSERT_TRUE(dead->Kill());
  EraseFile(marker_);
  ASSERT_TRUE(IsFile(request_));

  Background tool("dbgtool", "dxchild --answers=ignore --timeout=20000");
  ASSERT_TRUE(WaitForFile(marker_, 10000));
  auto live = StartChild(2);
  DWORD code = 1;
  ASSERT_TRUE(live->Wait(30000, &code)) << live->Output() << tool.Output();
  EXPECT_THAT(live->Output(), HasSubstr("E1 skip=25 "));
  ASSERT_TRUE(tool.Wait(20000, &code));
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(Occurrences(tool.Output(), "== dxchild"), 1) << tool.Output();
  EXPECT_THAT(tool.Output(), HasSubstr("has gone"));
  EXPECT_FALSE(IsFile(request_));
}

// A request names its asker by process id and start time. A request whose id now belongs to
// another process (a live one that started at another time: the id was handed out again) is
// removed unanswered, as a dead asker's is, and the first scripted answer goes to the live
// asker; a request of the live process that has that id and start is answered. The test itself
// is the process named (ids are not reused on demand, so the request names this process with
// another start time).
TEST_F(Exchange, RequestOfAReusedIdIsRemovedUnanswered) {
  const UniqueHandle self(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, GetCurrentProcessId()));
  const uint64_t ownStart = ProcessStartTime(self.get());
  ASSERT_NE(ownStart, 0u);
  const uint64_t question = static_cast<uint64_t>(GetCurrentProcessId()) << 32 | 1;
  struct Case {
    const char* name;
    uint64_t start;
    bool answered;
  } cases[] = {
      {"another process has the id now", ownStart + 1, false},
      {"started earlier", ownStart - 10000000, false},
      {"the process with that id and start", ownStart, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clean();
    SaveText(request_, BuildDebugRequest("a question of long ago", "dxchild", dmStyleYesNoCancel,
                                         SerializeDebugInfo(TDebugInfo{}), question, c.start));
    Background tool("dbgtool", std::string("dxchild --timeout=20000 --answers=") + (c.answered ? "ignore,yes" : "ignore"));
    ASSERT_TRUE(WaitForFile(marker_, 10000));
    if (c.answered) {
      ASSERT_TRUE(WaitForFile(answer_, 10000)) << tool.Output();
      std::string text;
      ASSERT_TRUE(TakeText(answer_, text));
      const DebugAnswer a = ParseDebugAnswer(text);
      EXPECT_EQ(a.code, daIgnore);
      EXPECT_TRUE(a.numbered);
      EXPECT_EQ(a.question, question);
    } else {
      ASSERT_TRUE(WaitUntil(10000, [&] { return !IsFile(request_); })) << tool.Output();
    }
    auto live = StartChild(1);
    DWORD code = 1;
    ASSERT_TRUE(live->Wait(30000, &code)) << live->Output() << tool.Output();
    EXPECT_THAT(live->Output(), HasSubstr(c.answered ? "E1 skip=0 " : "E1 skip=25 "));
    ASSERT_TRUE(tool.Wait(20000, &code));
    EXPECT_EQ(code, 0u) << tool.Output();
    EXPECT_EQ(Occurrences(tool.Output(), "== dxchild"), c.answered ? 2 : 1) << tool.Output();
    EXPECT_EQ(Occurrences(tool.Output(), "has gone"), c.answered ? 0 : 1) << tool.Output();
    EXPECT_FALSE(IsFile(answer_));
  }
}

// At the prompt, the tool ends at the end of its input even while no question is shown, and
// --timeout bounds its wait for a request as it does when scripted.
TEST_F(Exchange, InteractiveToolEndsWithoutAQuestion) {
  {
    Interactive run;
    ASSERT_TRUE(WaitForFile(marker_, 10000));
    run.keys.End();
    DWORD code = 1;
    ASSERT_TRUE(run.tool.Wait(20000, &code)) << "the tool waits on after its input ended";
    EXPECT_EQ(code, 0u);
    EXPECT_FALSE(IsFile(marker_));
  }
  Keyboard keys;
  Background tool("dbgtool", "dxchild --timeout=300", keys.read.get());
  DWORD code = 0;
  ASSERT_TRUE(tool.Wait(20000, &code)) << "the tool ignores --timeout at the prompt";
  EXPECT_EQ(code, 2u);
  EXPECT_THAT(tool.Output(), HasSubstr("no request within 300 ms"));
  EXPECT_FALSE(IsFile(marker_));
}

// What a program of this area prints on standard output and on standard error, each on its
// own and without CRs.
ChildResult RunSplit(const std::string& exe, const std::string& params) {
  const std::string app = TestBinDir() + exe + ".exe";
  ChildResult r = RunChild(app, "\"" + app + "\" " + params, {.timeoutMs = 20000, .separateError = true});
  std::erase(r.output, '\r');
  std::erase(r.error, '\r');
  return r;
}

TEST(DebugToolCommandLine, HelpAndRefusedArguments) {
  const std::string usage = DebugToolUsage();
  struct Case {
    const char* params;
    DWORD code;
    std::string out, err;
  } cases[] = {
      {"--help", 0, usage, ""},
      {"-h", 0, usage, ""},
      {"/?", 0, usage, ""},
      {"dxnone --verbose", 3, "", "dbgtool: --verbose: unknown option\n" + usage},
      {"dxnone --count=x", 3, "", "dbgtool: --count=x: not a number\n" + usage},
      {"", 3, "", "dbgtool: no module named\n" + usage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    const ChildResult r = RunSplit("dbgtool", c.params);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exitCode, c.code);
    EXPECT_EQ(r.output, c.out);
    EXPECT_EQ(r.error, c.err);
  }
  EXPECT_FALSE(IsFile(TmpDir() + "dxnone.$w$"));
}

// ---- the serialised settings ---------------------------------------------------------------

TEST(DebugSettings, RoundTripAndFieldDefaults) {
  TDebugInfo d;
  d.Disabled = 1;
  d.OutputFlags = 0x1F;
  d.StyleFlags = 0x80;
  d.NameFlags = 9;
  d.OwnerWindow = 0x12345678;
  d.Caption = "Cap 'tion'";
  d.LogFileName = std::string("C:\\x\0y.log", 10);
  d.SkipCount = -7;
  d.DeclaredClasses = "A B";
  d.EnabledClasses = "*";
  const std::string s = SerializeDebugInfo(d);
  EXPECT_EQ(s.substr(0, 5), std::string("\x01\x00\x00\x00\x01", 5));
  EXPECT_EQ(s.substr(20, 8), std::string("\x04\x00\x00\x00\x78\x56\x34\x12", 8));
  EXPECT_EQ(DeserializeDebugInfo(s, TDebugInfo{}), d);

  // Only the first four fields present: the rest keeps the current values.
  TDebugInfo cur;
  cur.Caption = "kept";
  cur.SkipCount = 5;
  TDebugInfo partial = DeserializeDebugInfo(s.substr(0, 20), cur);
  EXPECT_EQ(partial.Disabled, 1);
  EXPECT_EQ(partial.NameFlags, 9);
  EXPECT_EQ(partial.Caption, "kept");
  EXPECT_EQ(partial.SkipCount, 5);
  // An empty one-byte field reads as 0; a lying length keeps the current value.
  std::string list = AppendField("", "");
  list += std::string("\xFF\x00\x00\x00", 4);
  cur.OutputFlags = 3;
  cur.Disabled = 2;
  TDebugInfo odd = DeserializeDebugInfo(list, cur);
  EXPECT_EQ(odd.Disabled, 0);
  EXPECT_EQ(odd.OutputFlags, 3);
}

TEST(DebugSettings, AnswerValues) {
  struct Case {
    const char* text;
    DebugAnswer want;
  } cases[] = {
      // Five values: the third is read by nobody.
      {"'a' 'b' '123456789012' '4' 'xy'", {4, true, "xy"}},
      {"'' '' '12345' '6' ''", {6, true, ""}},
      {"'' '' '18446744073709551615' '6' 's'", {6, true, "s"}},
      {"'' '' '-5' '6' ''", {6, true, ""}},
      {"'a' 'b' '1' '7'", {7, false, ""}},
      {"'a' 'b' '1' 'seven' ''", {0, true, ""}},
      {"'a' 'b' '1' '6' 'cut", {6, false, ""}},
      {"'a' 'b' '1' '6", {0, false, ""}},
      {"", {}},
      {"'it''s' 'b' '1' ' 2 ' 'q''q'", {2, true, "q'q"}},
      // A sixth value names the question answered.
      {"'' '' '0' '6' 's' '180388626439'", {6, true, "s", true, 180388626439ull}},
      {"'' '' '99' '6' '' '18446744073709551615'", {6, true, "", true, UINT64_MAX}},
      {"'' '' '0' '6' '' '18446744073709551616'", {6, true, "", true, 0}},
      {"'' '' '0' '6' '' 'x'", {6, true, "", true, 0}},
      {"'' '' '0' '6' '' '12", {6, true, ""}},  // cut off: as if it were not there
      {"'' '' '0' '6' 's' '7' 'more'", {6, true, "s", true, 7}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseDebugAnswer(c.text), c.want) << c.text;
  EXPECT_EQ(BuildDebugAnswer(7, "a'b"), "'' '' '0' '7' 'a''b'");
  EXPECT_EQ(BuildDebugAnswer(7, "", 180388626439ull), "'' '' '0' '7' '' '180388626439'");
  EXPECT_EQ(DebugQuestionProcess(180388626439ull), 42u);
}

TEST(DebugSettings, RequestValues) {
  struct Case {
    const char* text;
    DebugRequest want;
  } cases[] = {
      {"'t''x' 'c' '3' '0' 's'", {"t'x", "c", 3, "s"}},
      {"'t' 'c' '3' '0' 's' '180388626439' '133000000000000000'", {"t", "c", 3, "s", 180388626439ull, 133000000000000000ull}},
      {"'t' 'c' '3' '180388626439' 's'", {"t", "c", 3, "s"}},  // the fourth value is read by nobody
      {"'t' 'c' '3' '0' 's' 'x7' '5'", {"t", "c", 3, "s", 0, 5}},
      {"'t' 'c' '3' '0' 's' '7'", {"t", "c", 3, "s", 7, 0}},
      {"'t' 'c' ' 0 ' '0'", {"t", "c", 0, ""}},
      {"'t' 'c' 'three' '0' 's'", {"t", "c", 0, "s"}},
      {"'t' 'c' '3' '0' 'cut", {"t", "c", 3, ""}},
      {"'t' 'c", {"t", "", 0, ""}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseDebugRequest(c.text), c.want) << c.text;
  EXPECT_EQ(BuildDebugRequest("t'x", "c", 3, "s"), "'t''x' 'c' '3' '0' 's'");
  EXPECT_EQ(BuildDebugRequest("t", "c", 3, "s", 0x0000002A00000007ull, 133000000000000000ull),
            "'t' 'c' '3' '0' 's' '180388626439' '133000000000000000'");
}

// ---- the answering tool's options and prompt ------------------------------------------------

TEST(DebugToolOptions, ParsedAndBuilt) {
  const char* const kAnswerWords = "not a list of answers (yes no cancel abort retry ignore, or codes)";
  struct Case {
    std::vector<std::string> args;
    bool ok;
    DebugToolOptions want;
    std::string problem;
  } cases[] = {
      {{"mod"}, true, {"mod", {}, {}, {}, false, {}}, ""},
      {{"mod", "--answers=y,NO,Cancel,a,r,i,6"}, true, {"mod", {6, 7, 2, 3, 4, 5, 6}, {}, {}, false, {}}, ""},
      {{"--answers=yes", "mod", "--answers=no"}, true, {"mod", {6, 7}, {}, {}, false, {}}, ""},
      {{"mod", "--set-classes=", "--count=-2", "--stop", "--timeout=0"}, true, {"mod", {}, "", -2, true, 0}, ""},
      {{"mod", "--timeout=300"}, true, {"mod", {}, {}, {}, false, 300}, ""},
      {{"--help"}, true, {"", {}, {}, {}, false, {}, true}, ""},
      {{"-h"}, true, {"", {}, {}, {}, false, {}, true}, ""},
      {{"/?"}, true, {"", {}, {}, {}, false, {}, true}, ""},
      {{"mod", "/?"}, true, {"mod", {}, {}, {}, false, {}, true}, ""},
      {{"mod", "--answers=yes,"}, false, {}, std::string("--answers=yes,: ") + kAnswerWords},
      {{"mod", "--answers=maybe"}, false, {}, std::string("--answers=maybe: ") + kAnswerWords},
      {{"mod", "--answers=-1"}, false, {}, std::string("--answers=-1: ") + kAnswerWords},
      {{"mod", "--timeout=-1"}, false, {}, "--timeout=-1: not a number of milliseconds"},
      {{"mod", "--count=x"}, false, {}, "--count=x: not a number"},
      {{"mod", "other"}, false, {}, "other: a second module name"},
      {{"mod", "--verbose"}, false, {}, "--verbose: unknown option"},
      {{"mod", "-x"}, false, {}, "-x: unknown option"},
      {{"mod", ""}, false, {}, "\"\": an empty module name"},
      {{"--stop"}, false, {}, "no module named"},
      {{}, false, {}, "no module named"},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const std::string& a : c.args) name += a + " ";
    SCOPED_TRACE(name);
    DebugToolOptions o;
    std::string problem;
    ASSERT_EQ(ParseDebugToolOptions(c.args, o, &problem), c.ok);
    if (!c.ok) {
      EXPECT_EQ(problem, c.problem);
      continue;
    }
    EXPECT_EQ(o, c.want);
    DebugToolOptions again;
    ASSERT_TRUE(ParseDebugToolOptions(DebugToolArgs(o), again));
    EXPECT_EQ(again, o);
  }
}

TEST(DebugToolOptions, PromptCommands) {
  TDebugInfo info;
  info.SkipCount = 4;
  EXPECT_EQ(ApplyDebugToolCommand("classes WAPI INFO", info), -1);
  EXPECT_EQ(info.EnabledClasses.str(), "WAPI INFO");
  EXPECT_EQ(ApplyDebugToolCommand("skip x", info), -1);
  EXPECT_EQ(info.SkipCount, 4);
  EXPECT_EQ(ApplyDebugToolCommand("skip 25", info), -1);
  EXPECT_EQ(info.SkipCount, 25);
  EXPECT_EQ(ApplyDebugToolCommand("stop", info), -1);
  EXPECT_EQ(info.StyleFlags, dsMessagesStopped);
  EXPECT_EQ(ApplyDebugToolCommand("N", info), daNo);
  EXPECT_EQ(ApplyDebugToolCommand("retry now", info), daRetry);
  EXPECT_EQ(ApplyDebugToolCommand("", info), -1);
  EXPECT_EQ(ApplyDebugToolCommand("what", info), -1);
}

}  // namespace
