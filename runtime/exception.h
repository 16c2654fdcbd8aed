// The runtime's exception class: a message and a help context. The library's exception tree
// (diagnostics/exceptions.h) stands on it; catch clauses for it, or for std::exception, catch
// every library exception.
#pragma once
#include <cstdint>
#include <exception>
#include <string>

class Exception : public std::exception {
 public:
  explicit Exception(std::string message, int32_t helpContext = 0)
      : message_(std::move(message)), helpContext_(helpContext) {}
  const std::string& Message() const { return message_; }
  void SetMessage(std::string message) { message_ = std::move(message); }
  int32_t HelpContext() const { return helpContext_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
  int32_t helpContext_;
};
