#include "diagnostics/language.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "tests/common/childrun.h"
#include "text/strings.h"

using namespace winutil;
using namespace winutil::test;

namespace {

// The message table, Russian in UTF-8 here and compared as code page 1251 bytes.
struct Message {
  // Identifier of the English text; the Russian one is 32 higher, so 65485 pairs with 65517. A new
  // entry must keep both numbers free: 65423 already takes 65455 for its Russian text, and 65483
  // to 65487 lie where the Russian texts of 65451 to 65455 would go.
  uint32_t id;
  const char* english;
  // Both texts of a pair hold the same number of %s, in the same order, so one set of arguments
  // fits either language.
  const char* russianUtf8;
} const kTable[] = {
    {65440, "Error stopping service '%s'", "Ошибка при остановке сервиса \"%s\""},
    {65441, "Error pausing service '%s'", "Ошибка при прерывании работы сервиса \"%s\""},
    {65442, "Error continuing service '%s'", "Ошибка при возобновлении работы сервиса \"%s\""},
    {65443, "Error retrieving service statur '%s'", "Ошибка при запросе состояния сервиса \"%s\""},
    {65444, "Error retrieving service parameters", "Ошибка при запросе параметров сервиса"},
    {65445, "Error retrieving services list", "Ошибка при получении списка сервисов"},
    {65446, "Error retrieving dependent services for '%s'", "Ошибка при получении списка подчиненных сервисов для \"%s\""},
    {65447, "Error running service '%s': timeout expired", "Ошибка запуска сервиса \"%s\": время ожидания истекло"},
    {65448, "Error stopping service '%s': timeout expired", "Ошибка остановки сервиса \"%s\": время ожидания истекло"},
    {65449, "Error pausing service '%s': timeout expired", "Ошибка прерывания работы сервиса \"%s\": время ожидания истекло"},
    {65450, "Error continuing service '%s': timeout expired", "Ошибка возобновления работы сервиса \"%s\": время ожидания истекло"},
    {65456, "Error loading application '%s'", "Ошибка загрузки приложения \"%s\""},
    {65457, "Error opening document '%s'", "Ошибка открытия документа \"%s\""},
    {65458, "Error loading '%s' library", "Ошибка загрузки библиотеки \"%s\""},
    {65459, "Error unloading '%s' library", "Ошибка выгрузки библиотеки \"%s\""},
    {65460, "Procedure '%s' of library '%s' not found", "Процедура \"%s\" в библиотеке \"%s\" не найдена"},
    {65461, "Error registering '%s' ActiveX Library", "Ошибка при регистрации ActiveX библиотеки \"%s\""},
    {65462, "Error unregistering '%s' ActiveX Library", "Ошибка при удаления из списка зарегистрированных ActiveX-компонентов библиотеки \"%s\""},
    {65463, "Error creating window", "Ошибка при создании окна"},
    {65464, "Enclosed wait request", "Вложенный запрос ожидания"},
    {65465, "Waiting canceled", "Ожидание прервано"},
    {65466, "Error opening service manager", "Ошибка при открытии менеджера сервисов"},
    {65467, "Error opening service manager of machine '%s'", "Ошибка при открытии менеджера сервисов машины \"%s\""},
    {65468, "Error opening service '%s'", "Ошибка при открытии сервиса \"%s\""},
    {65469, "Error closing service handle", "Ошибка при освобождении дескриптора сервиса"},
    {65470, "Error running service '%s'", "Ошибка при запуске сервиса \"%s\""},
    {65471, "Error sending control code %s to service '%s'", "Ошибка при посылке управляющего кода %s сервису \"%s\""},
    {65483, "Invalid data type for '%s'", "Неверный тип данных для \"%s\""},
    {65484, "Unknown error", "Неизвестная ошибка"},
    {65485, "Error", "Ошибка"},
    {65486, "Unknown Windows API error", "Неизвестная ошибка Windows API"},
    {65487, "Failed to get data for '%s'", "Ошибка при получении данных их \"%s\""},
    {65423, "Not restarted:", "Не перезапущены:"},
    {65419, "Error stopping service '%s': its process %s is shared with %s",
     "Ошибка остановки сервиса \"%s\": его процесс %s используют также %s"},
    {65420, "Error ending process %s of service '%s'", "Ошибка завершения процесса %s сервиса \"%s\""},
    {65421, "Error ending process %s of service '%s': timeout expired",
     "Ошибка завершения процесса %s сервиса \"%s\": время ожидания истекло"},
    {65422, "Error ending the process of service '%s': it runs on machine '%s'",
     "Ошибка завершения процесса сервиса \"%s\": он работает на машине \"%s\""},
    {65392, "Error ending process %s of service '%s': it is no longer the service's process",
     "Ошибка завершения процесса %s сервиса \"%s\": это уже не процесс сервиса"},
    {65393, "Error opening document '%s': the name is %s characters long, the shell takes at most %s",
     "Ошибка открытия документа \"%s\": длина имени %s символов, оболочка принимает не более %s"},
    {65394, "Error loading application '%s': the command line is %s characters long, at most %s are accepted",
     "Ошибка загрузки приложения \"%s\": длина командной строки %s символов, допускается не более %s"},
    {65395, "Error writing key '%s': a section, key or value of more than %s characters cannot be written",
     "Ошибка записи ключа \"%s\": раздел, ключ или значение длиннее %s символов записать нельзя"},
};

// Converts by way of UTF-16. Neither buffer can be too small: UTF-8 never has fewer bytes than
// UTF-16 has units, and 1251 needs one byte a character. The word for "Error" goes from 12 bytes
// to 6 units to 6 bytes, and each resize cuts the string to the count returned.
std::string Utf8To1251(const std::string& s) {
  std::wstring w(s.size(), L'\0');
  w.resize(MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), w.data(), int(w.size())));
  std::string out(w.size() * 2, '\0');
  out.resize(WideCharToMultiByte(1251, 0, w.data(), int(w.size()), out.data(), int(out.size()), nullptr, nullptr));
  return out;
}

TEST(MessageResources, HoldEveryTextInBothLanguages) {
  ASSERT_EQ(GetACP(), 1251u) << "the Russian texts arrive as 1251 bytes under the Russian locale";
  for (const auto& m : kTable) {
    EXPECT_EQ(LoadMessageResource(m.id), m.english) << m.id;
    // Compared as hexadecimal so that a failure shows readable digits instead of raw 1251 bytes.
    EXPECT_EQ(StrToHexDump(LoadMessageResource(m.id + 32)), StrToHexDump(Utf8To1251(m.russianUtf8)))
        << m.id + 32;
  }
  // The "Error" message, letter for letter in 1251: О ш и б к а.
  EXPECT_EQ(StrToHexDump(LoadMessageResource(65485 + 32)), "CEF8E8E1EAE0");
}

TEST(MessageText, RussianWithoutTheOption) {
  // The test program's own command line carries no LangIdValue.
  EXPECT_EQ(GetLanguageId(), kLangRussian);
  EXPECT_EQ(MessageText(Msg::ErrError), Utf8To1251("Ошибка"));
  EXPECT_EQ(SErrWaitCanceled(), Utf8To1251("Ожидание прервано"));
}

TEST(MessageText, KeepsTheCallersLastError) {
  // Messages are read while a failure is reported; the failure's code must survive them, also
  // when the resources lack a text (the system then sets its own error).
  for (Msg m : {Msg::ErrLoadLibrary, static_cast<Msg>(999)}) {
    // Set anew in each pass, so that the second message is not judged by what the first left
    // behind.
    SetLastError(ERROR_MOD_NOT_FOUND);
    // The text is stored first, so that the last error is read before any check on the text can
    // disturb it.
    const std::string text = MessageText(m);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND)) << static_cast<int>(m);
    EXPECT_EQ(text.empty(), m != Msg::ErrLoadLibrary);
  }
}

// Names match in any letter case and with blanks around them. Numbers are taken without asking
// whether such a language exists, and $ marks hexadecimal: $409 is 4 * 256 + 9 = 1033. $FFFFFFFF
// fills all 32 bits and becomes -1, whereas decimal 2147483648 is one too large and gives the
// fallback passed in, 1049.
TEST(ApplyLangValue, ValueForms) {
  struct Case { std::string value; int32_t id; } cases[] = {
      {"en", 1033},  {"ENG", 1033}, {" eng ", 1033}, {"ru", 1049},   {"Rus", 1049},
      {"1031", 1031}, {"$409", 1033}, {"+7", 7},      {"-5", -5},     {"$FFFFFFFF", -1},
      {"xyz", 1049}, {"", 1049},    {"X=1", 1049},   {"$", 1049},    {"12a", 1049},
      {"4294967296", 1049}, {"2147483648", 1049}, {"-2147483648", INT32_MIN},
  };
  for (const auto& c : cases) EXPECT_EQ(ApplyLangValue(c.value, 1049), c.id) << c.value;
}

std::string ProbeLanguage(const std::string& line, const std::string& mode = "lang") {
  SetEnvironmentVariableA("PK_PROBE", mode.c_str());
  ChildResult r = RunChild(TestBinDir() + "diagprobe.exe", line);
  SetEnvironmentVariableA("PK_PROBE", nullptr);
  EXPECT_TRUE(r.started);
  return r.output;
}

TEST(GetLanguageId, CommandLineFormsInAChild) {
  const std::string english = "1033 " + StrToHexDump("Error");
  const std::string russian = "1049 CEF8E8E1EAE0";
  // The option may follow a slash, a hyphen or nothing, but not a plus sign, and its value an
  // equals sign or a colon. Names match by their beginning, so LangIdValueX=1 counts as the option
  // with the value X=1, which is no language and leaves Russian; the valid option after it is not
  // reached.
  struct Case { std::string line, result; } cases[] = {
      {"p.exe", russian},
      {"p.exe /LangIdValue=en", english},
      {"p.exe -langidvalue:ENG", english},
      {"p.exe LangIdValue=eng", english},
      {"p.exe \"   /LangIdValue=en\"", english},
      {"p.exe /LangIdValue=1031", "1031 " + StrToHexDump("Error")},  // only 1049 is Russian
      {"p.exe /LangIdValue=$409", english},
      {"p.exe /LangIdValue=xyz", russian},
      {"p.exe /LangIdValue=", russian},
      {"p.exe /LangIdValue", russian},
      {"p.exe /LangIdValueX=1 /LangIdValue=en", russian},  // the first match wins, unusable
      {"p.exe x /LangIdValue=ru /LangIdValue=en", russian},
      {"p.exe +LangIdValue=en", russian},
  };
  for (const auto& c : cases) EXPECT_EQ(ProbeLanguage(c.line), c.result) << c.line;
}

TEST(SetLanguageId, ChoosesTheLanguageUnlessTheCommandLineDoes) {
  const std::string errorEn = StrToHexDump("Error");
  const std::string errorRu = "CEF8E8E1EAE0";
  struct Case { std::string mode, line, result; } cases[] = {
      // The program's choice replaces the default, before or after the first message.
      {"lang-set:1033", "p.exe", "1033 " + errorEn},
      {"lang-set:1031", "p.exe", "1031 " + errorEn},
      {"lang-reset:1033", "p.exe", errorRu + " 1033 " + errorEn},
      {"lang-set:1049", "p.exe", "1049 " + errorRu},
      // A usable option keeps the last word, whenever the program sets its own.
      {"lang-set:1033", "p.exe /LangIdValue=ru", "1049 " + errorRu},
      {"lang-reset:1033", "p.exe /LangIdValue=ru", errorRu + " 1049 " + errorRu},
      {"lang-set:1049", "p.exe /LangIdValue=en", "1033 " + errorEn},
      {"lang-reset:1049", "p.exe /LangIdValue=en", errorEn + " 1033 " + errorEn},
      // An option with nothing usable in it leaves the program's choice.
      {"lang-set:1033", "p.exe /LangIdValue=xyz", "1033 " + errorEn},
      {"lang-reset:1033", "p.exe /LangIdValue", errorRu + " 1033 " + errorEn},
  };
  for (const auto& c : cases) EXPECT_EQ(ProbeLanguage(c.line, c.mode), c.result) << c.mode << " " << c.line;
}

TEST(SetLanguageId, ChangesTheMessagesOfThisProcess) {
  // This program's command line carries no option: the call decides, in both directions.
  SetLanguageId(kLangEnglish);
  EXPECT_EQ(GetLanguageId(), kLangEnglish);
  EXPECT_EQ(SErrWaitCanceled(), "Waiting canceled");
  SetLanguageId(kLangRussian);
  EXPECT_EQ(GetLanguageId(), kLangRussian);
  EXPECT_EQ(SErrWaitCanceled(), Utf8To1251("Ожидание прервано"));
}

}  // namespace
