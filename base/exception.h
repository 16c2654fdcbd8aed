/// \file
/// The root of every exception the library raises: a message and a help context. The library's
/// exception tree (diagnostics/exceptions.h) stands on it, and so do the errors of the layers
/// below the diagnostics (EInOutError of the files, EVariantConversionError of the text,
/// EListError of the runtime's string list); a catch clause for it catches every one of them.
#pragma once
#include "base/version.h"
#include <cstdint>
#include <exception>
#include <string>

namespace winutil {

/// A message and a help context: the base of every library exception.
class Exception : public std::exception {
 public:
  /// The message and an optional help context.
  explicit Exception(std::string message, int32_t helpContext = 0)
      : message_(std::move(message)), helpContext_(helpContext) {}
  /// The message.
  const std::string& Message() const { return message_; }
  /// Replaces the message.
  void SetMessage(std::string message) { message_ = std::move(message); }
  /// The help context; 0 when none was given.
  int32_t HelpContext() const { return helpContext_; }
  /// The message, for std::exception handlers.
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
  int32_t helpContext_;
};

}  // namespace winutil
