// Appends under contention: who holds a file's turn or the file itself, and what an append does
// about it. The holders are real: processes made for the purpose, and handles of this process
// opened as another program would.
#include "files/append.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>

#include "base/owners.h"
#include "files/fileops.h"
#include "files/fileops_test.h"
#include "tests/common/expectraises.h"

using namespace winutil;
using namespace winutil::test;

namespace {

uint64_t CreationTime(HANDLE process) {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  return static_cast<uint64_t>(created.dwHighDateTime) << 32 | created.dwLowDateTime;
}

// A process that lives and does nothing (made suspended) until it is ended.
class StandIn {
 public:
  StandIn() {
    char system[MAX_PATH];
    const std::string cmd = std::string(system, GetSystemDirectoryA(system, MAX_PATH)) + "\\cmd.exe";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    std::string line = "cmd.exe /c exit";
    PROCESS_INFORMATION pi{};
    started_ = CreateProcessA(cmd.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr,
                              &si, &pi) != 0;
    if (!started_) return;
    process_.reset(pi.hProcess);
    thread_.reset(pi.hThread);
    pid_ = pi.dwProcessId;
    created_ = CreationTime(process_.get());
  }
  ~StandIn() {
    if (started_) End();
  }
  bool started() const { return started_; }
  uint64_t Id() const { return AppendHolderId(pid_, created_); }
  // Its id with another creation time: the id as a later process that was given it would have it.
  uint64_t IdReused() const { return AppendHolderId(pid_, created_ + 10000000); }
  void End() {
    TerminateProcess(process_.get(), 0);
    WaitForSingleObject(process_.get(), 10000);
  }

 private:
  UniqueHandle process_, thread_;
  DWORD pid_ = 0;
  uint64_t created_ = 0;
  bool started_ = false;
};

// The lock word of a file's appenders, set by hand as another appender would hold it.
class TurnWord {
 public:
  explicit TurnWord(const std::string& file)
      : section_(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 8, AppendLockName(file).c_str())),
        view_(section_ ? MapViewOfFile(section_.get(), FILE_MAP_ALL_ACCESS, 0, 0, 8) : nullptr) {}
  bool valid() const { return view_.valid(); }
  std::atomic<uint64_t>& word() { return *static_cast<std::atomic<uint64_t>*>(view_.get()); }

 private:
  UniqueHandle section_;
  UniqueView view_;
};

class Append : public FileOps {};

// A turn held under the name of a process that has ended, or of one whose id has since been
// given to another process, is passed over: the append lands at once, and frees the turn.
TEST_F(Append, TurnOfAGoneHolderIsPassedOver) {
  StandIn ended, living;
  ASSERT_TRUE(ended.started() && living.started());
  ended.End();
  const struct {
    const char* name;
    uint64_t holder;
  } cases[] = {{"no holder", 0}, {"a process that has ended", ended.Id()}, {"an id given again", living.IdReused()}};
  const std::string f = dir_ + "gone.log";
  TurnWord turn(f);
  ASSERT_TRUE(turn.valid());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SaveText(f, "first\r\n");
    turn.word().store(c.holder);
    EXPECT_NO_THROW(AppendText(f, "second\r\n"));
    EXPECT_EQ(LoadText(f, false), "first\r\nsecond\r\n");
    EXPECT_EQ(turn.word().load(), 0u) << "the turn is free again";
  }
}

// A holder that lives is waited for, however long it keeps the file: as an appender of another
// process that holds the turn, or as another program that holds the file itself. AppendText
// gives up after the bound and says why; the pieces of AppendPiece wait in the queue (the first
// for the bound, the others after one try), lose nothing, and are written in their order, ahead
// of the piece that finds the file free again.
TEST_F(Append, LiveHolderIsWaitedForAndPiecesWaitInTheQueue) {
  enum Holder { kAppender, kProgram };
  const struct {
    const char* name;
    Holder holder;
  } cases[] = {{"an appender of another process", kAppender}, {"another program", kProgram}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string f = dir_ + "held" + std::to_string(c.holder) + ".log";
    SaveText(f, "first\r\n");
    StandIn appender;
    TurnWord turn(f);
    ASSERT_TRUE(appender.started() && turn.valid());
    UniqueHandle program;
    if (c.holder == kAppender)
      turn.word().store(appender.Id());
    else
      program.reset(CreateFileA(f.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    const uint32_t lost = LostAppendPieces();
    const auto e = ExpectRaises<EInOutError>([&] { AppendText(f, "whole\r\n"); }, "an append while the file is held");
    EXPECT_EQ(e.ErrorCode(), uint32_t(ERROR_SHARING_VIOLATION));
    for (const char* piece : {"1\r\n", "2\r\n", "3\r\n"}) AppendPiece(f, piece, 3);
    EXPECT_EQ(QueuedAppendPieces(), 3u);
    EXPECT_EQ(LoadText(f, false), "first\r\n");

    if (c.holder == kAppender)
      turn.word().store(0);
    else
      program.reset();
    AppendPiece(f, "4\r\n", 3);
    EXPECT_EQ(QueuedAppendPieces(), 0u);
    EXPECT_EQ(LostAppendPieces(), lost);
    EXPECT_EQ(LoadText(f, false), "first\r\n1\r\n2\r\n3\r\n4\r\n");
  }
}

// Another program's hold that ends within the bound costs the append a wait, not the piece.
TEST_F(Append, ShortHoldIsWaitedOut) {
  const std::string f = dir_ + "short.log";
  SaveText(f, "first\r\n");
  UniqueHandle other(CreateFileA(f.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(other);
  std::thread closer([&other] {
    Sleep(100);
    other.reset();
  });
  EXPECT_NO_THROW(AppendText(f, "second\r\n"));
  closer.join();
  EXPECT_EQ(LoadText(f, false), "first\r\nsecond\r\n");
}

// A file that cannot be written at all fails at once: AppendText raises, a piece is lost and
// counted, and nothing stays queued for it. A device takes the text as it comes.
TEST_F(Append, FilesThatCannotBeWrittenFailAtOnce) {
  ASSERT_TRUE(MakeDir(dir_ + "in_the_way"));
  const struct {
    const char* name;
    std::string path;
  } cases[] = {{"a directory", dir_ + "in_the_way"}, {"a missing folder", dir_ + "missing\\f.log"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto e = ExpectRaises<EInOutError>([&] { AppendText(c.path, "x"); }, "AppendText");
    EXPECT_NE(e.ErrorCode(), uint32_t(ERROR_SHARING_VIOLATION));
    const uint32_t lost = LostAppendPieces(), queued = QueuedAppendPieces();
    AppendPiece(c.path, "x", 1);
    EXPECT_EQ(LostAppendPieces(), lost + 1);
    EXPECT_EQ(QueuedAppendPieces(), queued);
  }
  EXPECT_NO_THROW(AppendText("NUL", "x"));
}

// Threads of one process that append at once each land every piece whole and once, in their
// own order; so do more files than the process keeps records for.
TEST_F(Append, ThreadsAndManyFilesLoseNothing) {
  constexpr int kThreads = 8, kPieces = 500, kFiles = 20;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPieces; ++i) {
        const std::string piece = "T" + std::to_string(t) + " " + std::to_string(i) + "\r\n";
        AppendPiece(dir_ + "f" + std::to_string(i % kFiles) + ".log", piece.data(), static_cast<uint32_t>(piece.size()));
      }
    });
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) {
    for (int file = 0; file < kFiles; ++file) {
      const std::string text = LoadText(dir_ + "f" + std::to_string(file) + ".log", false);
      std::string expected;
      for (int i = file; i < kPieces; i += kFiles) expected += "T" + std::to_string(t) + " " + std::to_string(i) + "\r\n";
      // This thread's pieces, picked out of the file in their order.
      std::string mine;
      size_t at = 0;
      const std::string tag = "T" + std::to_string(t) + " ";
      while (at < text.size()) {
        size_t end = text.find("\r\n", at);
        ASSERT_NE(end, std::string::npos) << "a torn piece";
        if (text.compare(at, tag.size(), tag) == 0) mine += text.substr(at, end + 2 - at);
        at = end + 2;
      }
      EXPECT_EQ(mine, expected) << "thread " << t << ", file " << file;
    }
  }
}

}  // namespace
