/// \file
/// The library's exception tree and the Windows-error factory.
///
/// Every library exception derives from ExceptionDbg, whose construction and destruction are
/// traced like TObjectDbg's (kind 4, tag "KDIFEXCP", the plain class name and instance size).
/// Exceptions are thrown by value and caught by reference; a copy made by the throw is traced
/// as an object of its own. The factories return the object unraised; a failure is raised in
/// one line with the Raise... helper beside each factory, which throws the object made by the
/// factory as its own class.
#pragma once
#include "base/version.h"
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/exception.h"

namespace winutil {

/// The traced base of the library's exceptions: its class name and instance size go into the trace
/// and the descriptions.
class ExceptionDbg : public Exception {
 public:
  /// An ExceptionDbg with the message, traced.
  explicit ExceptionDbg(std::string message);
  /// A copy (as a throw makes), traced as an object of its own.
  ExceptionDbg(const ExceptionDbg& other);
  ExceptionDbg& operator=(const ExceptionDbg&) = delete;
  ~ExceptionDbg() override;

  static constexpr const char* kClassName = "ExceptionDbg";  ///< The plain class name.
  /// The plain name of the object's class.
  const char* ClassName() const { return className_; }
  /// The object's instance size.
  int32_t InstanceSize() const { return instanceSize_; }
  /// Throws the object as its own class.
  [[noreturn]] virtual void Raise() const;

 protected:
  /// Derived classes pass their own name and size, so records and descriptions carry them.
  ExceptionDbg(const char* className, int32_t instanceSize, std::string message);

 private:
  const char* className_;
  int32_t instanceSize_;
};

/// Declares the constructor, the plain name and Raise() of an exception class.
#define PK_EXCEPTION_CLASS(Name, Base)                                            \
 public:                                                                          \
  static constexpr const char* kClassName = #Name;                                \
  explicit Name(std::string message) : Base(kClassName, sizeof(Name), std::move(message)) {} \
  [[noreturn]] void Raise() const override { throw *this; }                       \
                                                                                  \
 protected:                                                                       \
  Name(const char* className, int32_t instanceSize, std::string message)          \
      : Base(className, instanceSize, std::move(message)) {}                      \
                                                                                  \
 private:

/// A failure with an error code and the failing call's name.
class ENumProcError : public ExceptionDbg {
  PK_EXCEPTION_CLASS(ENumProcError, ExceptionDbg)
 public:
  std::string CallerMessage;  ///< The caller's message, before composition.
  uint32_t ErrorCode = 0;  ///< The error code.
  std::string APIName;  ///< The failing call's name.
};

/// A failed Windows call, with the system's text for its code.
class EWinAPIError : public ENumProcError {
  PK_EXCEPTION_CLASS(EWinAPIError, ENumProcError)
 public:
  std::string SystemText;  ///< The system's text for the code.
};

/// A failed service-control operation.
class EWindowsAPIError : public EWinAPIError { PK_EXCEPTION_CLASS(EWindowsAPIError, EWinAPIError) };
/// A program that could not be started.
class EProcessError : public EWinAPIError { PK_EXCEPTION_CLASS(EProcessError, EWinAPIError) };
/// A document the shell could not open.
class EDocumentError : public EWinAPIError { PK_EXCEPTION_CLASS(EDocumentError, EWinAPIError) };
/// A library that could not be unloaded; base of the library errors.
class EDLLError : public EWinAPIError { PK_EXCEPTION_CLASS(EDLLError, EWinAPIError) };
/// A library that could not be loaded.
class EDLLLoadError : public EDLLError { PK_EXCEPTION_CLASS(EDLLLoadError, EDLLError) };
/// An entry point a library lacks.
class EDLLProcError : public EDLLError { PK_EXCEPTION_CLASS(EDLLProcError, EDLLError) };
/// A failed ActiveX registration or unregistration.
class EOCXError : public EDLLError { PK_EXCEPTION_CLASS(EOCXError, EDLLError) };
/// A registry value of the wrong kind, or one that could not be read.
class ERegistryExceptionStd : public ExceptionDbg { PK_EXCEPTION_CLASS(ERegistryExceptionStd, ExceptionDbg) };
/// A wait-window failure: a nested wait or a cancelled one.
class EWaitWndError : public ExceptionDbg { PK_EXCEPTION_CLASS(EWaitWndError, ExceptionDbg) };

/// The factory's text: the message (or "Unknown Windows API error"), composed with the system
/// text, the code in hexadecimal and the API name unless noFormat.
std::string WinAPIErrorText(std::string_view message, uint32_t code, std::string_view apiName,
                            bool noFormat, std::string* systemText);
/// Fills the fields and writes the "ERR" "WinAPIErrorCreate" entry.
void InitWinAPIError(ENumProcError& e, std::string_view message, uint32_t code,
                     std::string_view apiName, const std::string& systemText);

/// CreateWinAPIError<E>(message, code, API name, noFormat): a new E (EWinAPIError by default;
/// E is ENumProcError or a descendant), not yet raised.
template <class E = EWinAPIError>
std::unique_ptr<E> CreateWinAPIError(std::string_view message, uint32_t code, std::string_view apiName,
                                     bool noFormat = false) {
  static_assert(std::is_base_of_v<ENumProcError, E>);
  std::string systemText;
  auto e = std::make_unique<E>(WinAPIErrorText(message, code, apiName, noFormat, &systemText));
  InitWinAPIError(*e, message, code, apiName, systemText);
  return e;
}

/// Raises CreateWinAPIError<E>(message, code, API name, noFormat).
template <class E = EWinAPIError>
[[noreturn]] void RaiseWinAPIError(std::string_view message, uint32_t code, std::string_view apiName,
                                   bool noFormat = false) {
  throw *CreateWinAPIError<E>(message, code, apiName, noFormat);
}

/// Raises CreateWinAPIError<E>(message, GetLastError(), API name, false). The message is made
/// before the last error is read: build it only from calls that keep the last error.
template <class E = EWinAPIError>
[[noreturn]] void RaiseLastWinAPIError(std::string_view message, std::string_view apiName);

/// Writes the "ERR" "ExceptionCreate" entry of a new exception.
void LogExceptionCreate(const ExceptionDbg& e);
/// CreateException<E>(message): a new E, with the "ERR" "ExceptionCreate" entry.
template <class E>
std::unique_ptr<E> CreateException(std::string message) {
  auto e = std::make_unique<E>(std::move(message));
  LogExceptionCreate(*e);
  return e;
}
/// Raises CreateException<E>(message).
template <class E>
[[noreturn]] void RaiseLibraryException(std::string message) {
  throw *CreateException<E>(std::move(message));
}

/// The description of a caught object: its message, and unless shortForm "Error <class>: "
/// before it; "Unknown error" when empty. Pass nullptr for an object that is not an exception.
std::string ExceptionText(const ExceptionDbg* e, bool shortForm);
/// For any caught std::exception (a library exception is described with its own class name).
std::string ExceptionText(const std::exception* e, bool shortForm);
/// For a caught object that is not an exception (ABORTED_BY_USER): "Error <class>" in full form,
/// "Unknown error" in short form.
std::string ExceptionTextOfObject(std::string_view className, bool shortForm);

/// The plain class name of a caught exception: a library exception's own name, otherwise the
/// C++ class name.
std::string ExceptionClassName(const std::exception& e);

/// The full description of the exception being handled; call it only inside a catch block.
std::string CurrentExceptionText();

/// The system's text for a Windows error code; empty when it has none. Keeps the last error.
std::string SysErrorText(uint32_t code);

// ---- implementation of the templates ----
/// The calling thread's last error, read by RaiseLastWinAPIError.
uint32_t LastErrorForRaise();
template <class E>
[[noreturn]] void RaiseLastWinAPIError(std::string_view message, std::string_view apiName) {
  RaiseWinAPIError<E>(message, LastErrorForRaise(), apiName, false);
}

}  // namespace winutil
