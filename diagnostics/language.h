/// \file
/// Language selection and the library's bilingual messages.
///
/// One language identifier holds for the whole process; it is read once, on first use, from the
/// command-line option "LangIdValue" and is Russian (1049) without it. A program may choose
/// another default with SetLanguageId; the option, when given, still decides. The 32 messages live in
/// the string-table resource of the module that carries the library: English under their ids,
/// Russian under id + 32, delivered as ANSI text.
#pragma once
#include "base/version.h"
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace winutil {

inline constexpr int32_t kLangRussian = 1049;  ///< The Russian language identifier, the default.
inline constexpr int32_t kLangEnglish = 1033;  ///< The English language identifier.
/// The distance of a Russian message's id from its English id.
inline constexpr uint32_t kRussianIdOffset = 32;

/// The messages by their English ids.
enum class Msg : uint32_t {
  ErrStopService = 65440,             ///< "Error stopping service '%s'"
  ErrPauseService = 65441,            ///< "Error pausing service '%s'"
  ErrContinueService = 65442,         ///< "Error continuing service '%s'"
  ErrQueryServiceStatus = 65443,      ///< "Error retrieving service statur '%s'"
  ErrQueryServiceConfig = 65444,      ///< "Error retrieving service parameters"
  ErrEnumServices = 65445,            ///< "Error retrieving services list"
  ErrEnumDependentServices = 65446,   ///< "Error retrieving dependent services for '%s'"
  ErrStartServiceTimeout = 65447,     ///< "Error running service '%s': timeout expired"
  ErrStopServiceTimeout = 65448,      ///< "Error stopping service '%s': timeout expired"
  ErrPauseServiceTimeout = 65449,     ///< "Error pausing service '%s': timeout expired"
  ErrContinueServiceTimeout = 65450,  ///< "Error continuing service '%s': timeout expired"
  ErrLoadApplication = 65456,         ///< "Error loading application '%s'"
  ErrOpenDocument = 65457,            ///< "Error opening document '%s'"
  ErrLoadLibrary = 65458,             ///< "Error loading '%s' library"
  ErrUnloadLibrary = 65459,           ///< "Error unloading '%s' library"
  ErrProcNotFound = 65460,            ///< "Procedure '%s' of library '%s' not found"
  ErrRegisterActiveX = 65461,         ///< "Error registering '%s' ActiveX Library"
  ErrUnregisterActiveX = 65462,       ///< "Error unregistering '%s' ActiveX Library"
  ErrCreateWindow = 65463,            ///< "Error creating window"
  ErrEnclosedWait = 65464,            ///< "Enclosed wait request"
  ErrWaitCanceled = 65465,            ///< "Waiting canceled"
  ErrOpenSCManager = 65466,           ///< "Error opening service manager"
  ErrOpenSCManagerOfMachine = 65467,  ///< "Error opening service manager of machine '%s'"
  ErrOpenService = 65468,             ///< "Error opening service '%s'"
  ErrCloseServiceHandle = 65469,      ///< "Error closing service handle"
  ErrStartService = 65470,            ///< "Error running service '%s'"
  ErrControlService = 65471,          ///< "Error sending control code %s to service '%s'"
  ErrInvalidDataType = 65483,         ///< "Invalid data type for '%s'"
  ErrUnknown = 65484,                 ///< "Unknown error"
  ErrError = 65485,                   ///< "Error"
  ErrUnknownWinAPI = 65486,           ///< "Unknown Windows API error"
  ErrGetData = 65487,                 ///< "Failed to get data for '%s'"
  /// Beyond the table: the note after a failed restart. Its Russian twin at +32 fills the
  /// free slot beside the service messages.
  ErrNotRestarted = 65423,  ///< "Not restarted:"
  /// Beyond the table: ending the process of a service stuck in STOP_PENDING. The Russian
  /// twins fill the free slots beside the service messages, as "Not restarted:" does.
  ErrSharedServiceProcess = 65419,      ///< "Error stopping service '%s': its process %s is shared with %s"
  ErrEndServiceProcess = 65420,         ///< "Error ending process %s of service '%s'"
  ErrEndServiceProcessTimeout = 65421,  ///< "Error ending process %s of service '%s': timeout expired"
  ErrEndRemoteServiceProcess = 65422,   ///< "Error ending the process of service '%s': it runs on machine '%s'"
  /// Beyond the table: what the library refuses before it calls Windows. The Russian twins lie
  /// 32 above, in the free slots below the service messages.
  ErrNotServiceProcess = 65392,    ///< "Error ending process %s of service '%s': it is no longer the service's process"
  ErrDocumentNameTooLong = 65393,  ///< "Error opening document '%s': the name is %s characters long, ..."
  ErrCommandLineTooLong = 65394,   ///< "Error loading application '%s': the command line is %s characters long, ..."
  ErrIniEntryTooLong = 65395,      ///< "Error writing key '%s': a section, key or value of more than %s characters ..."
};

/// The process language identifier, read from the command line on first use.
int32_t GetLanguageId();
/// Sets the process language identifier, as "/LangIdValue=<id>" on the command line would, for
/// every message from now on (kLangEnglish, kLangRussian, or any identifier: only 1049 is
/// Russian). The command line keeps the last word: when it carries a usable "LangIdValue",
/// that value stays in force whenever this is called, before or after the first message.
void SetLanguageId(int32_t languageId);
/// The message in the process language: Russian for 1049, English for every other identifier.
std::string MessageText(Msg message);
/// A message with each "%s" replaced by the next argument (the table's texts use "%s").
std::string FormatMessageArgs(std::string_view pattern, std::initializer_list<std::string_view> args);
/// The text under a string-table id of the library's module; empty when there is none.
std::string LoadMessageResource(uint32_t id);

// The "LangIdValue" rules, over an explicit argument list (index 0 is the program).
/// The value text of the first "LangIdValue" argument; false when there is none.
bool FindLangOption(const std::string* args, int32_t count, std::string& value);
/// The identifier a value gives: ENG or EN 1033, RUS or RU 1049, else the number; current for
/// an empty value or one that is not a number.
int32_t ApplyLangValue(std::string_view value, int32_t current);

// One accessor per message; callers format the result themselves.
///@{
/// The message in the process language.
inline std::string SErrStopService() { return MessageText(Msg::ErrStopService); }
inline std::string SErrPauseService() { return MessageText(Msg::ErrPauseService); }
inline std::string SErrContinueService() { return MessageText(Msg::ErrContinueService); }
inline std::string SErrQueryServiceStatus() { return MessageText(Msg::ErrQueryServiceStatus); }
inline std::string SErrQueryServiceConfig() { return MessageText(Msg::ErrQueryServiceConfig); }
inline std::string SErrEnumServices() { return MessageText(Msg::ErrEnumServices); }
inline std::string SErrEnumDependentServices() { return MessageText(Msg::ErrEnumDependentServices); }
inline std::string SErrStartServiceTimeout() { return MessageText(Msg::ErrStartServiceTimeout); }
inline std::string SErrStopServiceTimeout() { return MessageText(Msg::ErrStopServiceTimeout); }
inline std::string SErrPauseServiceTimeout() { return MessageText(Msg::ErrPauseServiceTimeout); }
inline std::string SErrContinueServiceTimeout() { return MessageText(Msg::ErrContinueServiceTimeout); }
inline std::string SErrLoadApplication() { return MessageText(Msg::ErrLoadApplication); }
inline std::string SErrOpenDocument() { return MessageText(Msg::ErrOpenDocument); }
inline std::string SErrLoadLibrary() { return MessageText(Msg::ErrLoadLibrary); }
inline std::string SErrUnloadLibrary() { return MessageText(Msg::ErrUnloadLibrary); }
inline std::string SErrProcNotFound() { return MessageText(Msg::ErrProcNotFound); }
inline std::string SErrRegisterActiveX() { return MessageText(Msg::ErrRegisterActiveX); }
inline std::string SErrUnregisterActiveX() { return MessageText(Msg::ErrUnregisterActiveX); }
inline std::string SErrCreateWindow() { return MessageText(Msg::ErrCreateWindow); }
inline std::string SErrEnclosedWait() { return MessageText(Msg::ErrEnclosedWait); }
inline std::string SErrWaitCanceled() { return MessageText(Msg::ErrWaitCanceled); }
inline std::string SErrOpenSCManager() { return MessageText(Msg::ErrOpenSCManager); }
inline std::string SErrOpenSCManagerOfMachine() { return MessageText(Msg::ErrOpenSCManagerOfMachine); }
inline std::string SErrOpenService() { return MessageText(Msg::ErrOpenService); }
inline std::string SErrCloseServiceHandle() { return MessageText(Msg::ErrCloseServiceHandle); }
inline std::string SErrStartService() { return MessageText(Msg::ErrStartService); }
inline std::string SErrControlService() { return MessageText(Msg::ErrControlService); }
inline std::string SErrInvalidDataType() { return MessageText(Msg::ErrInvalidDataType); }
inline std::string SErrUnknown() { return MessageText(Msg::ErrUnknown); }
inline std::string SErrError() { return MessageText(Msg::ErrError); }
inline std::string SErrUnknownWinAPI() { return MessageText(Msg::ErrUnknownWinAPI); }
inline std::string SErrGetData() { return MessageText(Msg::ErrGetData); }
inline std::string SErrNotRestarted() { return MessageText(Msg::ErrNotRestarted); }
inline std::string SErrSharedServiceProcess() { return MessageText(Msg::ErrSharedServiceProcess); }
inline std::string SErrEndServiceProcess() { return MessageText(Msg::ErrEndServiceProcess); }
inline std::string SErrEndServiceProcessTimeout() { return MessageText(Msg::ErrEndServiceProcessTimeout); }
inline std::string SErrEndRemoteServiceProcess() { return MessageText(Msg::ErrEndRemoteServiceProcess); }
inline std::string SErrNotServiceProcess() { return MessageText(Msg::ErrNotServiceProcess); }
inline std::string SErrDocumentNameTooLong() { return MessageText(Msg::ErrDocumentNameTooLong); }
inline std::string SErrCommandLineTooLong() { return MessageText(Msg::ErrCommandLineTooLong); }
inline std::string SErrIniEntryTooLong() { return MessageText(Msg::ErrIniEntryTooLong); }
///@}

}  // namespace winutil
