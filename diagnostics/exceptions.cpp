#include "diagnostics/exceptions.h"

#include <windows.h>

#include <typeinfo>

#include "diagnostics/debuglog.h"
#include "diagnostics/language.h"
#include "diagnostics/objectdbg.h"
#include "base/owners.h"
#include "text/inttext.h"
#include "text/strings.h"
#include "text/valuetext.h"

namespace winutil {

namespace {

constexpr const char* kExceptionTraceTag = "KDIFEXCP";

void TraceException(const ExceptionDbg* e, bool isFree) {
  if (ObjectTracingEnabled()) TraceRecord(tkObjc, isFree, kExceptionTraceTag, e->InstanceSize(), e, e->ClassName());
}

// The plain name of a class that is not one of the library's (the runtime's Exception, the
// standard exceptions).
std::string PlainClassName(const std::exception& e) {
  // The exact type is compared, so a descendant of Exception gets its own C++ name instead.
  if (dynamic_cast<const Exception*>(&e) && typeid(e) == typeid(Exception)) return "Exception";
  return DemangledName(typeid(e));
}

}  // namespace

std::string ExceptionClassName(const std::exception& e) {
  if (auto* d = dynamic_cast<const ExceptionDbg*>(&e)) return d->ClassName();
  return PlainClassName(e);
}

namespace {

// In full form "x" from EDLLError becomes "Error EDLLError: x". The unknown-error text replaces a
// result that is still empty, as for an empty message in short form.
std::string Describe(std::string text, std::string_view className, bool shortForm) {
  if (!shortForm) text = JoinNonEmpty(JoinNonEmpty(SErrError(), " ", className), ": ", text);
  if (text.empty()) text = SErrUnknown();
  return text;
}

}  // namespace

ExceptionDbg::ExceptionDbg(std::string message)
    : ExceptionDbg(kClassName, sizeof(ExceptionDbg), std::move(message)) {}

// The name is kept as a pointer, not copied, so it must outlive the object and its copies; the
// exception classes pass their static kClassName.
ExceptionDbg::ExceptionDbg(const char* className, int32_t instanceSize, std::string message)
    : Exception(std::move(message)), className_(className), instanceSize_(instanceSize) {
  TraceException(this, false);
}

// Traced as a creation because the copy's destructor writes a free record of its own. Name and
// size come from the source, so a copied descendant keeps its own.
ExceptionDbg::ExceptionDbg(const ExceptionDbg& other)
    : Exception(other), className_(other.className_), instanceSize_(other.instanceSize_) {
  TraceException(this, false);
}

// The derived part is already gone here, but the name and size are fields of this class, so the
// record still shows the derived ones.
ExceptionDbg::~ExceptionDbg() { TraceException(this, true); }

// throw uses the static type, so a descendant that does not override this would be sliced to
// ExceptionDbg.
void ExceptionDbg::Raise() const { throw *this; }

std::string SysErrorText(uint32_t code) {
  // Declared before the buffer so that it is destroyed after it, and freeing the buffer cannot
  // disturb the kept last error.
  LastErrorKeeper keep;
  std::string text;
  UniqueLocalMem buffer;
  DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code,
                           0x0400, reinterpret_cast<char*>(buffer.put()), 0, nullptr);
  if (n != 0 && buffer) {
    // "Access is denied." with its line break becomes "Access is denied". A text that trims away
    // to nothing becomes one space, which keeps the empty result for codes without a text.
    std::string_view t(static_cast<const char*>(buffer.get()), n);
    while (!t.empty() && static_cast<unsigned char>(t.back()) <= 32) t.remove_suffix(1);
    // One final period goes; an ellipsis or a text of a single period stays.
    if (t.size() >= 2 && t.back() == '.' && t[t.size() - 2] != '.') t.remove_suffix(1);
    text = t.empty() ? std::string(" ") : std::string(t);
  }
  return text;
}

std::string WinAPIErrorText(std::string_view message, uint32_t code, std::string_view apiName,
                            bool noFormat, std::string* systemText) {
  std::string text = message.empty() ? SErrUnknownWinAPI() : std::string(message);
  std::string sys = code != 0 ? SysErrorText(code) : std::string();
  // Composed before sys is moved out below. The caller gets the system text even with noFormat.
  if (!noFormat) text = ComposeMessage(text, sys, apiName, static_cast<int32_t>(code), true);
  if (systemText) *systemText = std::move(sys);
  return text;
}

void InitWinAPIError(ENumProcError& e, std::string_view message, uint32_t code, std::string_view apiName,
                     const std::string& systemText) {
  e.CallerMessage = std::string(message);
  e.ErrorCode = code;
  e.APIName = std::string(apiName);
  // A plain ENumProcError has no field for the system text; there it goes into the log entry
  // alone.
  if (auto* w = dynamic_cast<EWinAPIError*>(&e)) w->SystemText = systemText;
  if (DebugClassEnabled("ERR"))
    DebugLog({"ERR", "WinAPIErrorCreate", e.ClassName(), e.CallerMessage, UIntToDec(static_cast<int32_t>(code)),
              e.APIName, systemText});
}

void LogExceptionCreate(const ExceptionDbg& e) {
  if (DebugClassEnabled("ERR")) DebugLog({"ERR", "ExceptionCreate", e.ClassName(), e.Message()});
}

uint32_t LastErrorForRaise() { return GetLastError(); }

std::string ExceptionText(const ExceptionDbg* e, bool shortForm) {
  if (!e) return Describe({}, {}, shortForm);
  return Describe(e->Message(), e->ClassName(), shortForm);
}

std::string ExceptionText(const std::exception* e, bool shortForm) {
  if (!e) return Describe({}, {}, shortForm);
  if (auto* d = dynamic_cast<const ExceptionDbg*>(e)) return ExceptionText(d, shortForm);
  return Describe(e->what(), ExceptionClassName(*e), shortForm);
}

std::string ExceptionTextOfObject(std::string_view className, bool shortForm) {
  return Describe({}, className, shortForm);
}

std::string CurrentExceptionText() {
  try {
    // Rethrows the exception being handled to learn its type. With none being handled, this ends
    // the program through std::terminate.
    throw;
  } catch (const std::exception& e) {
    return ExceptionText(&e, false);
  } catch (...) {
    // The cast picks the overload; a bare nullptr would fit both.
    return ExceptionText(static_cast<const std::exception*>(nullptr), false);
  }
}

}  // namespace winutil
