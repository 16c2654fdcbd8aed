// The thread's debug settings as a plain record, their serialised form (length-prefixed
// fields) and the five-value request and answer texts of the debug-message file exchange.
// Nothing here calls Windows, so the reader of answer files (outside input) is built and
// fuzzed natively too.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

// A text field that notes its assignments. It reads as a std::string (or a string_view) and
// is assigned like one, but hands out no mutable access, so every change goes through an
// assignment and raises its flag. The one reader that keeps something derived from the text
// (the class test's summary of the enabled classes) sees a change by testing one byte instead
// of comparing the text, and lowers the flag once it has caught up. A new text starts raised;
// the flag is not copied with the text and takes no part in comparisons.
class ChangeFlaggedText {
 public:
  ChangeFlaggedText() = default;
  ChangeFlaggedText(std::string text) : text_(std::move(text)) {}
  ChangeFlaggedText(std::string_view text) : text_(text) {}
  ChangeFlaggedText(const char* text) : text_(text) {}
  ChangeFlaggedText(const ChangeFlaggedText& other) : text_(other.text_) {}
  ChangeFlaggedText(ChangeFlaggedText&& other) noexcept : text_(std::move(other.text_)) {}
  ChangeFlaggedText& operator=(const ChangeFlaggedText& other) {
    text_ = other.text_;
    changed_ = true;
    return *this;
  }
  ChangeFlaggedText& operator=(ChangeFlaggedText&& other) noexcept {
    text_ = std::move(other.text_);
    changed_ = true;
    return *this;
  }
  operator const std::string&() const { return text_; }
  operator std::string_view() const { return text_; }
  const std::string& str() const { return text_; }
  size_t size() const { return text_.size(); }
  bool empty() const { return text_.empty(); }
  bool Changed() const { return changed_; }  // assigned since MarkSeen
  void MarkSeen() { changed_ = false; }
  friend bool operator==(const ChangeFlaggedText& a, std::string_view b) { return a.text_ == b; }

 private:
  std::string text_;
  bool changed_ = true;
};

// The calling thread's debug settings and state (a per-thread singleton, see debuglog.h).
struct TDebugInfo {
  uint8_t Disabled = 0;
  uint8_t OutputFlags = 0;  // doBeep 1, doMessageEach 2, doNoConsole 4, doNoFile 8, doNoWaitMarker 16
  uint8_t StyleFlags = 0;   // dsRawJoin 1, dsNoStamp 2, dsNoElapsed 4, dsNoQuestions 8, dsMessagesStopped 16
  uint8_t NameFlags = 0;    // dnAddClass 1, dnNoYear 2, dnNoMonth 4, dnAddDay 8
  uint32_t OwnerWindow = 0;
  std::string Caption;
  std::string LogFileName;
  std::string WaitFileName;
  std::string RequestFileName;
  std::string AnswerFileName;
  int32_t SkipCount = 0;
  std::string DeclaredClasses;
  ChangeFlaggedText EnabledClasses;  // every assignment is seen by the next class test
  bool operator==(const TDebugInfo&) const = default;
};

enum : uint8_t { doBeep = 1, doMessageEach = 2, doNoConsole = 4, doNoFile = 8, doNoWaitMarker = 16 };
enum : uint8_t { dsRawJoin = 1, dsNoStamp = 2, dsNoElapsed = 4, dsNoQuestions = 8, dsMessagesStopped = 16 };
enum : uint8_t { dnAddClass = 1, dnNoYear = 2, dnNoMonth = 4, dnAddDay = 8 };

// The 13 fields in record order, each a length-prefixed field.
std::string SerializeDebugInfo(const TDebugInfo& info);
// Reads the fields back into a fresh record; a missing or malformed field keeps the value of
// `current`. Never reads outside `data`.
TDebugInfo DeserializeDebugInfo(std::string_view data, const TDebugInfo& current);

// Request file: 'text' 'caption' 'style' '0' 'settings'.
std::string BuildDebugRequest(std::string_view text, std::string_view caption, int32_t style,
                              std::string_view settings);
// The request as the answering tool reads it: a value cut off or missing is empty, a style that
// is no number is 0.
struct DebugRequest {
  std::string text;
  std::string caption;
  int32_t style = 0;
  std::string settings;
  bool operator==(const DebugRequest&) const = default;
};
DebugRequest ParseDebugRequest(std::string_view text);

// Answer file: '' '' '0' 'code' 'settings'.
std::string BuildDebugAnswer(int32_t code, std::string_view settings);
// The fourth value is the answer code (0 when missing or not a number), the fifth the settings
// (hasSettings false when there is no fifth value).
struct DebugAnswer {
  int32_t code = 0;
  bool hasSettings = false;
  std::string settings;
  bool operator==(const DebugAnswer&) const = default;
};
DebugAnswer ParseDebugAnswer(std::string_view text);
