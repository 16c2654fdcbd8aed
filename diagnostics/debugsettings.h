/// \file
/// The thread's debug settings as a plain record, their serialised form (length-prefixed
/// fields) and the five-value request and answer texts of the debug-message file exchange.
/// Nothing here calls Windows, so the reader of answer files (outside input) is built and
/// fuzzed natively too.
#pragma once
#include "base/version.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace winutil {

/// A text field that notes its assignments. It reads as a std::string (or a string_view) and
/// is assigned like one, but hands out no mutable access, so every change goes through an
/// assignment and raises its flag. The one reader that keeps something derived from the text
/// (the class test's summary of the enabled classes) sees a change by testing one byte instead
/// of comparing the text, and lowers the flag once it has caught up, leaving a mark of its own
/// (what its summary serves) that every assignment wipes out. A new text starts raised and
/// unmarked; flag and mark are not copied with the text and take no part in comparisons.
class ChangeFlaggedText {
 public:
  /// Empty, flag raised.
  ChangeFlaggedText() = default;
  /// @{
  /// A text of the given value, flag raised.
  ChangeFlaggedText(std::string text) : text_(std::move(text)) {}
  ChangeFlaggedText(std::string_view text) : text_(text) {}
  ChangeFlaggedText(const char* text) : text_(text) {}
  ChangeFlaggedText(const ChangeFlaggedText& other) : text_(other.text_) {}
  ChangeFlaggedText(ChangeFlaggedText&& other) noexcept : text_(std::move(other.text_)) {}
  /// @}
  /// @{
  /// Takes the other text and raises the flag.
  ChangeFlaggedText& operator=(const ChangeFlaggedText& other) {
    text_ = other.text_;
    Raise();
    return *this;
  }
  ChangeFlaggedText& operator=(ChangeFlaggedText&& other) noexcept {
    text_ = std::move(other.text_);
    Raise();
    return *this;
  }
  /// @}
  /// @{
  /// The text, read only.
  operator const std::string&() const { return text_; }
  operator std::string_view() const { return text_; }
  const std::string& str() const { return text_; }
  /// @}
  /// The text's length.
  size_t size() const { return text_.size(); }
  /// Whether the text is empty.
  bool empty() const { return text_.empty(); }
  /// Whether it was assigned since MarkSeen.
  bool Changed() const { return changed_; }
  /// Lowers the flag: the reader has caught up with the text. It may leave a mark of its own
  /// with it, which reads 0 again from the next assignment on.
  void MarkSeen(uint8_t mark = 0) {
    changed_ = false;
    mark_ = mark;
  }
  /// The reader's mark: 0 until MarkSeen leaves one, and again after every assignment.
  uint8_t Mark() const { return mark_; }
  /// Where the mark lies in the object, for a reader that reads it without a call.
  static constexpr size_t MarkOffset();
  ///@{
  /// Compares the text alone. A std::string or a C string has an exact match of its own: it
  /// would otherwise convert as well to a string_view as to a ChangeFlaggedText.
  friend bool operator==(const ChangeFlaggedText& a, std::string_view b) { return a.text_ == b; }
  friend bool operator==(const ChangeFlaggedText& a, const std::string& b) { return a.text_ == b; }
  friend bool operator==(const ChangeFlaggedText& a, const char* b) { return a.text_ == b; }
  friend bool operator==(const ChangeFlaggedText& a, const ChangeFlaggedText& b) {
    return a.text_ == b.text_;
  }
  ///@}

 private:
  void Raise() {
    changed_ = true;
    mark_ = 0;
  }
  std::string text_;
  bool changed_ = true;
  uint8_t mark_ = 0;
};

constexpr size_t ChangeFlaggedText::MarkOffset() { return offsetof(ChangeFlaggedText, mark_); }

/// The calling thread's debug settings and state (a per-thread singleton, see debuglog.h).
struct TDebugInfo {
  uint8_t Disabled = 0;  ///< Non-zero: entries are made but sent nowhere.
  /// Where entries go: doBeep 1, doMessageEach 2, doNoConsole 4, doNoFile 8, doNoWaitMarker 16.
  uint8_t OutputFlags = 0;
  /// How entries look: dsRawJoin 1, dsNoStamp 2, dsNoElapsed 4, dsNoQuestions 8,
  /// dsMessagesStopped 16.
  uint8_t StyleFlags = 0;
  /// How the log file is named: dnAddClass 1, dnNoYear 2, dnNoMonth 4, dnAddDay 8.
  uint8_t NameFlags = 0;
  uint32_t OwnerWindow = 0;     ///< The owner window of message boxes.
  std::string Caption;          ///< The caption of debug messages; empty: the module's base name.
  std::string LogFileName;      ///< The log file; empty: the monthly file in the temporary directory.
  std::string WaitFileName;     ///< The wait marker of the file exchange; empty: the default name.
  std::string RequestFileName;  ///< The request file; empty: the default name.
  std::string AnswerFileName;   ///< The answer file; empty: the default name.
  int32_t SkipCount = 0;        ///< Debug messages still to pass without asking.
  std::string DeclaredClasses;  ///< The classes declared, blank-separated.
  /// The classes enabled, blank-separated; "*" for all. Every assignment is seen by the next
  /// class test.
  ChangeFlaggedText EnabledClasses;
  /// Field by field.
  bool operator==(const TDebugInfo&) const = default;
};

/// Bits of TDebugInfo::OutputFlags.
enum : uint8_t { doBeep = 1, doMessageEach = 2, doNoConsole = 4, doNoFile = 8, doNoWaitMarker = 16 };
/// Bits of TDebugInfo::StyleFlags.
enum : uint8_t { dsRawJoin = 1, dsNoStamp = 2, dsNoElapsed = 4, dsNoQuestions = 8, dsMessagesStopped = 16 };
/// Bits of TDebugInfo::NameFlags.
enum : uint8_t { dnAddClass = 1, dnNoYear = 2, dnNoMonth = 4, dnAddDay = 8 };

/// The 13 fields in record order, each a length-prefixed field.
std::string SerializeDebugInfo(const TDebugInfo& info);
/// Reads the fields back into a fresh record; a missing or malformed field keeps the value of
/// `current`. Never reads outside `data`.
TDebugInfo DeserializeDebugInfo(std::string_view data, const TDebugInfo& current);

/// The number that ties an answer to its question: the asker's process id in the high 32 bits,
/// a count of that process's questions in the low ones. 0 is a question of a peer that numbers
/// none.
inline uint32_t DebugQuestionProcess(uint64_t question) { return static_cast<uint32_t>(question >> 32); }

/// Request file: 'text' 'caption' 'style' '0' 'settings', the five values every peer reads.
/// A numbered question (question not 0) adds two values that a reader of five never reaches:
/// 'question' and 'start', the asking process's creation time (see ProcessStartTime), which
/// tells the process from a later one given the same id.
std::string BuildDebugRequest(std::string_view text, std::string_view caption, int32_t style,
                              std::string_view settings, uint64_t question = 0, uint64_t askerStart = 0);
/// The request as the answering tool reads it.
struct DebugRequest {
  std::string text;      ///< The entry's text.
  std::string caption;   ///< The message's caption.
  int32_t style = 0;     ///< The message-box style.
  std::string settings;  ///< The asker's serialised settings.
  uint64_t question = 0;  ///< The question's number (sixth value); 0 when the asker numbers none.
  /// The asking process's creation time (seventh value); 0 when the request does not say.
  uint64_t askerStart = 0;
  /// Field by field.
  bool operator==(const DebugRequest&) const = default;
};
/// Reads a request file's text: a value cut off or missing is empty, a style, question or start
/// that is no number is 0. The fourth value is read by nobody.
DebugRequest ParseDebugRequest(std::string_view text);

/// Answer file: '' '' '0' 'code' 'settings', the five values every peer reads (the third, a
/// number nobody reads, is 0). An answer to a numbered question (question not 0) adds the
/// question's number as a sixth value.
std::string BuildDebugAnswer(int32_t code, std::string_view settings, uint64_t question = 0);
/// The answer as the asker reads it.
struct DebugAnswer {
  int32_t code = 0;          ///< The answer code.
  bool hasSettings = false;  ///< The answer carries settings.
  std::string settings;      ///< The serialised settings to take over.
  /// The answer names the question it answers (a sixth value): a peer that numbers nothing
  /// answers with five values, whatever its third holds.
  bool numbered = false;
  uint64_t question = 0;  ///< The number it names; 0 when it names none or no number.
  /// Field by field.
  bool operator==(const DebugAnswer&) const = default;
};
/// Reads an answer file's text: the fourth value is the answer code (0 when missing or not a
/// number), the fifth the settings (hasSettings false when there is no fifth value), the sixth,
/// when present whole, the question's number. The third value is ignored.
DebugAnswer ParseDebugAnswer(std::string_view text);

}  // namespace winutil
