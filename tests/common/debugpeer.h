// Test helper: the answering side of the debug-message file exchange, played by a thread of the
// test for the thread that makes it.
//
// While an AbortingPeer lives, every entry the thread logs asks a question through files of the
// peer's own (the thread's other settings stay as they are, so a LogCapture made before it goes
// on capturing). Questions whose text holds `abortAt` are answered "retry", which aborts the
// operation in progress (DebugLog raises ABORTED_BY_USER); all others "yes", which goes on. It
// answers as a peer that knows only the five values of the exchange does.
#pragma once
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>

#include "diagnostics/debuglog.h"
#include "files/fileops.h"
#include "files/paths.h"
#include "text/quoting.h"

namespace winutil::test {

class AbortingPeer {
 public:
  explicit AbortingPeer(std::string abortAt) : abortAt_(std::move(abortAt)) {
    DebugClassEnabled("ERR");  // reads the command line once, before the settings are changed
    info_ = GetDebugInfo();
    saved_ = *info_;
    const std::string stem = MakeUniqueFileName(GetTmpDir(), "PKPEER", "", 5);
    info_->WaitFileName = stem + ".$w$";
    info_->RequestFileName = stem + ".$r$";
    info_->AnswerFileName = stem + ".$a$";
    info_->OutputFlags = static_cast<uint8_t>(info_->OutputFlags & ~doNoWaitMarker);
    info_->StyleFlags = static_cast<uint8_t>(info_->StyleFlags & ~(dsNoQuestions | dsMessagesStopped));
    info_->SkipCount = 0;
    SaveText(info_->WaitFileName, "");
    thread_ = std::thread([this, request = info_->RequestFileName, answer = info_->AnswerFileName] {
      Serve(request, answer);
    });
  }
  ~AbortingPeer() {
    stop_ = true;
    thread_.join();
    for (const std::string* f : {&info_->WaitFileName, &info_->RequestFileName, &info_->AnswerFileName})
      EraseFile(*f);
    *info_ = saved_;
  }
  AbortingPeer(const AbortingPeer&) = delete;
  AbortingPeer& operator=(const AbortingPeer&) = delete;

  int Questions() const { return questions_; }
  int Aborts() const { return aborts_; }

 private:
  void Serve(const std::string& request, const std::string& answer) {
    while (!stop_) {
      Sleep(10);
      if (!IsFile(request)) continue;
      Sleep(50);  // let the asker finish writing and close the file
      std::string text;
      if (!TakeText(request, text)) continue;
      const std::string question = TakeQuoted(text, "");
      for (int skipped = 0; skipped < 3; ++skipped) TakeQuoted(text, "");  // caption, style, "0"
      const std::string settings = TakeQuoted(text, "");
      const bool abort = question.find(abortAt_) != std::string::npos;
      ++questions_;
      if (abort) ++aborts_;
      // The five values of a peer that numbers nothing: a third that nobody reads (any 64-bit
      // number), the code, and the settings as they came, so the thread's stay as they are.
      // Written whole, then renamed into place, so the asker never takes half an answer.
      const std::string part = answer + ".part";
      SaveText(part, std::string("'' '' '18446744073709551615' '") + (abort ? "4" : "6") + "' " +
                         AppendQuoted("", settings));
      MoveFileExA(part.c_str(), answer.c_str(), MOVEFILE_REPLACE_EXISTING);
    }
  }

  std::string abortAt_;
  TDebugInfo* info_ = nullptr;
  TDebugInfo saved_;
  std::atomic<bool> stop_{false};
  std::atomic<int> questions_{0};
  std::atomic<int> aborts_{0};
  std::thread thread_;
};

}  // namespace winutil::test
