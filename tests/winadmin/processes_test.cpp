// Programs, documents and libraries, with real child processes, a shell association made in the
// prefix's registry and test libraries beside the test program.
#include "winadmin/processes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>
#include <string>

#include "base/handletable_win.h"
#include "base/owners.h"
#include "tests/common/childrun.h"
#include "diagnostics/debuglog.h"
#include "diagnostics/exceptions.h"
#include "diagnostics/language.h"
#include "files/fileops.h"
#include "files/paths.h"
#include "tests/common/logcapture.h"
#include "winadmin_test.h"

using namespace winutil;
using namespace winutil::test;

namespace {

// Paths under the test directory may hold blanks, so the program name is quoted; otherwise the
// command line would split at the first blank.
std::string Quoted(const std::string& s) { return "\"" + s + "\""; }
std::string ExitCodeProgram() { return TestBinDir() + "pk_exitcode.exe"; }

// The number of handles this process holds, from the system's handle table (Wine answers
// GetProcessHandleCount with 0).
DWORD HandleCount() {
  DWORD mine = 0;
  ForEachOwnHandle([&mine](HANDLE) { ++mine; });
  return mine;
}

// The last code, 0x12345, needs more than 16 bits: cut to 8 bits it would come back as 0x45, cut
// to 16 as 0x2345. The case therefore shows that the full exit code is passed on.
TEST(RunProgram, WaitingReturnsTheExitCode) {
  const struct {
    const char* arg;
    uint32_t code;
  } cases[] = {{"0", 0}, {"7", 7}, {"255", 255}, {"0x12345", 0x12345}};
  for (const auto& c : cases)
    EXPECT_EQ(RunProgram(Quoted(ExitCodeProgram()) + " " + c.arg, SW_HIDE, true), c.code) << c.arg;
}

TEST(RunProgram, NotWaitingReturnsZeroAndKeepsNoHandle) {
  RunProgram(Quoted(ExitCodeProgram()) + " 3", SW_HIDE, true);  // any first-use handles now exist
  const DWORD before = HandleCount();
  // HandleCount returns 0 when it can't read the table. Without this check two failed counts would
  // compare equal and the test would pass without having measured anything.
  ASSERT_GT(before, 0u);
  // The child ends with 9, so a result of 0 can't be its exit code. The count that follows would
  // be higher if the process or thread handle of the new child were still open.
  EXPECT_EQ(RunProgram(Quoted(ExitCodeProgram()) + " 9", SW_HIDE, false), 0u);
  EXPECT_EQ(HandleCount(), before);
}

// The expected name is the first token of the command line without leading blanks, quotes or
// arguments. ".exe" is added only if there is no extension: "pk prog" becomes "pk prog.exe", while
// "pk prog.com" stays as it is.
TEST(RunProgram, AMissingProgramIsNamedAsWindowsLooksForIt) {
  const struct {
    std::string line, program;
  } cases[] = {
      {"pk_no_such_program /x", "pk_no_such_program.exe"},
      {"  pk_no_such_program", "pk_no_such_program.exe"},
      {"\"C:\\no such dir\\pk prog\" arg", "C:\\no such dir\\pk prog.exe"},
      {"\"C:\\no such dir\\pk prog.com\"", "C:\\no such dir\\pk prog.com"},
  };
  for (const auto& c : cases) {
    auto e = ExpectRaises<EProcessError>([&] { RunProgram(c.line, SW_HIDE, true); }, c.line.c_str());
    EXPECT_EQ(e.CallerMessage, Fmt(SErrLoadApplication(), {c.program})) << c.line;
    EXPECT_EQ(e.APIName, "CreateProcess");
    EXPECT_NE(e.ErrorCode, 0u);
  }
}

// CreateProcess takes a command line of at most 32766 characters (a longer one fails with
// ERROR_INVALID_PARAMETER): a longer one is refused before the call, naming the limit; the
// longest is handed to CreateProcess, which then looks for the program.
TEST(RunProgram, ACommandLineTooLongIsRefusedBeforeTheCall) {
  const std::string program = "pk_no_such_program";
  for (const size_t length : {kMaxCommandLine, kMaxCommandLine + 1, size_t{100000}}) {
    SCOPED_TRACE(length);
    const std::string line = program + " " + std::string(length - program.size() - 1, 'x');
    auto e = ExpectRaises<EProcessError>([&] { RunProgram(line, SW_HIDE, true); }, "long command line");
    EXPECT_EQ(e.APIName, "CreateProcess");
    if (length <= kMaxCommandLine) {
      EXPECT_EQ(e.CallerMessage, Fmt(SErrLoadApplication(), {program + ".exe"}));
      EXPECT_EQ(e.ErrorCode, static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
    } else {
      EXPECT_EQ(e.CallerMessage, Fmt(SErrCommandLineTooLong(), {program + ".exe", std::to_string(length), "32766"}));
      EXPECT_EQ(e.ErrorCode, static_cast<uint32_t>(ERROR_INVALID_PARAMETER));
    }
  }
}

// Under Wine the shell's "open" faults on a document name of 984 characters or more, whatever
// the document: such a name is refused before the call, naming the limit (the message shows the
// name's start). The longest name the shell takes is handed to it and fails as a missing
// document does.
TEST(OpenDocument, ANameTooLongForTheShellIsRefusedBeforeTheCall) {
  const std::string dir = GetSysTempDirPath();
  for (const size_t length : {kMaxShellDocument, kMaxShellDocument + 1, size_t{2000}, size_t{100000}}) {
    SCOPED_TRACE(length);
    const std::string doc = dir + std::string(length - dir.size() - 4, 'd') + ".txt";
    ASSERT_EQ(doc.size(), length);
    auto e = ExpectRaises<EDocumentError>([&] { OpenDocument(doc, "p"); }, "long document name");
    EXPECT_EQ(e.APIName, "ShellExecute");
    if (length <= kMaxShellDocument) {
      EXPECT_EQ(e.CallerMessage, Fmt(SErrOpenDocument(), {doc + " p"}));
      EXPECT_GT(e.ErrorCode, 0u);
      EXPECT_LE(e.ErrorCode, 32u);
    } else {
      EXPECT_EQ(e.CallerMessage, Fmt(SErrDocumentNameTooLong(), {doc.substr(0, 80) + "...", std::to_string(length), "983"}));
      EXPECT_EQ(e.ErrorCode, static_cast<uint32_t>(ERROR_FILENAME_EXCED_RANGE));
    }
  }
}

// A document type whose "open" runs the argument recorder: .pktest under the machine's classes
// (the shell here reads associations from HKEY_CLASSES_ROOT, which is that key).
class Documents : public ::testing::Test {
 protected:
  // The recorder names its output after its first argument, so "%1" must hand it the document's
  // path as one argument. The path contains blanks, hence the quotes. %* stays unquoted so that
  // parameters arrive as separate arguments.
  void SetUp() override {
    const std::string command = Quoted(TestBinDir() + "pk_recordargs.exe") + " \"%1\" %*";
    ASSERT_EQ(RegSetValueA(HKEY_LOCAL_MACHINE, "Software\\Classes\\.pktest", REG_SZ, "PkTest.Document", 0),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueA(HKEY_LOCAL_MACHINE, "Software\\Classes\\PkTest.Document\\shell\\open\\command", REG_SZ,
                           command.c_str(), 0),
              ERROR_SUCCESS);
    // The process id keeps the documents of test programs running at the same time apart.
    doc_ = GetSysTempDirPath() + "pk doc " + std::to_string(GetCurrentProcessId()) + ".pktest";
    SaveText(doc_, "document");
    // Recorded() takes any existing output file for the answer, so one left by an earlier run with
    // the same process id has to go first.
    DeleteFileA((doc_ + ".out").c_str());
  }
  // GoogleTest calls this even after a failed assertion in SetUp, so some of the keys and files
  // may not exist here.
  void TearDown() override {
    DeleteKeyTree(HKEY_LOCAL_MACHINE, "Software\\Classes\\.pktest");
    DeleteKeyTree(HKEY_LOCAL_MACHINE, "Software\\Classes\\PkTest.Document");
    DeleteFileA(doc_.c_str());
    DeleteFileA((doc_ + ".out").c_str());
  }
  // What the recorder wrote, waiting up to 15 s for it.
  std::string Recorded() {
    // OpenDocument doesn't hand back the program's end, so the output is polled: 300 tries of 50
    // ms make 15 s. The recorder renames its finished file into place, so a file that exists is
    // already complete.
    for (int i = 0; i < 300; ++i) {
      std::string text;
      if (IsFile(doc_ + ".out")) return LoadText(doc_ + ".out", true);
      Sleep(50);
    }
    // This text matches no expected output, so a timeout shows up in the failed comparison with
    // its reason.
    return "(nothing recorded)";
  }
  std::string doc_;
};

// The path has blanks in it, yet must arrive as a single line, which shows that it was passed on
// as one argument.
TEST_F(Documents, OpenRunsTheAssociatedProgram) {
  OpenDocument(doc_, "");
  EXPECT_EQ(Recorded(), doc_ + "\n");
}

TEST_F(Documents, ParametersReachTheProgram) {
  OpenDocument(doc_, "first second");
  EXPECT_EQ(Recorded(), doc_ + "\nfirst\nsecond\n");
}

TEST_F(Documents, FailuresCarryTheShellResult) {
  const std::string missing = GetSysTempDirPath() + "pk no such document.pktest";
  auto e = ExpectRaises<EDocumentError>([&] { OpenDocument(missing, "p"); }, "missing document");
  // The message names document and parameters joined by one blank.
  EXPECT_EQ(e.CallerMessage, Fmt(SErrOpenDocument(), {missing + " p"}));
  EXPECT_EQ(e.APIName, "ShellExecute");
  // ShellExecute reports success with values above 32, so a failure code lies in 1..32. The exact
  // value is left open here.
  EXPECT_GT(e.ErrorCode, 0u);
  EXPECT_LE(e.ErrorCode, 32u);
}

// The blank between document and parameters stays even though the document is empty, so "p q" is
// reported as " p q"; without parameters the text is empty, with no blank. Code 2 is
// ERROR_FILE_NOT_FOUND.
TEST(OpenDocument, AnEmptyDocumentFailsWithCodeTwo) {
  const struct {
    const char *params, *text;
  } cases[] = {{"", ""}, {"p q", " p q"}};
  for (const auto& c : cases) {
    auto e = ExpectRaises<EDocumentError>([&] { OpenDocument("", c.params); }, c.params);
    EXPECT_EQ(e.CallerMessage, Fmt(SErrOpenDocument(), {c.text}));
    EXPECT_EQ(e.ErrorCode, 2u);
    EXPECT_EQ(e.APIName, "ShellExecute");
  }
}

TEST(Libraries, LoadAndEntryPointFailures) {
  auto load = ExpectRaises<EDLLLoadError>([] { LoadLibraryOrRaise("pk_no_such_library.dll"); }, "load");
  EXPECT_EQ(load.CallerMessage, Fmt(SErrLoadLibrary(), {"pk_no_such_library.dll"}));
  EXPECT_EQ(load.ErrorCode, static_cast<uint32_t>(ERROR_MOD_NOT_FOUND));
  EXPECT_EQ(load.APIName, "LoadLibrary");

  HMODULE kernel = LoadLibraryOrRaise("kernel32.dll");
  char name[MAX_PATH];
  // The call fills the buffer and returns the length while the arguments are evaluated, so the
  // string is built from a buffer that is already filled.
  const std::string kernelFile(name, GetModuleFileNameA(kernel, name, MAX_PATH));
  EXPECT_NE(GetProcAddressOrRaise(kernel, "GetTickCount"), nullptr);
  auto proc = ExpectRaises<EDLLProcError>([&] { GetProcAddressOrRaise(kernel, "PkNoSuchEntry"); }, "proc");
  // The message carries the entry's name first and then the library's full file name, although the
  // caller passed only a handle.
  EXPECT_EQ(proc.CallerMessage, Fmt(SErrProcNotFound(), {"PkNoSuchEntry", kernelFile}));
  EXPECT_EQ(proc.ErrorCode, static_cast<uint32_t>(ERROR_PROC_NOT_FOUND));
  EXPECT_EQ(proc.APIName, "GetProcAddress");
  FreeLibraryOrRaise(kernel);
}

TEST(Libraries, FreeLibraryKeepsTheCallersLastError) {
  HMODULE kernel = LoadLibraryA("kernel32.dll");
  // An arbitrary value that the call must leave in place. A successful release may not disturb an
  // error code the caller has yet to read.
  SetLastError(1234);
  FreeLibraryOrRaise(kernel);
  EXPECT_EQ(GetLastError(), 1234u);

  SetLastError(4321);
  // No module is loaded at 0x10, so the release fails. The system's code has to travel in the
  // exception, because the thread's last error is put back to 4321.
  auto e = ExpectRaises<EDLLError>([] { FreeLibraryOrRaise(reinterpret_cast<HMODULE>(0x10)); }, "bad handle");
  EXPECT_EQ(e.APIName, "FreeLibrary");
  EXPECT_NE(e.ErrorCode, 0u);
  EXPECT_EQ(e.CallerMessage, Fmt(SErrUnloadLibrary(), {""})) << "the handle names no module";
  EXPECT_EQ(GetLastError(), 4321u) << "also when it raises";
}

// Sends this thread's "WAPI" entries to a log file of the test's own, to count the calls.
class WapiLog : public ::testing::Test {
 protected:
  // Entries with fewer than two fields are passed over before the fields are indexed.
  int Count(const std::string& tag) const {
    int n = 0;
    for (const std::vector<std::string>& e : capture_.Entries())
      if (e.size() >= 2 && e[0] == "WAPI" && e[1] == tag) ++n;
    return n;
  }
  // GoogleTest builds a new fixture object for each test, so each one has a capture of its own.
  LogCapture capture_{LogCapturePath("pk_wapi"), "WAPI"};
};

TEST_F(WapiLog, FailedBindingsStick) {
  TDLLLoadInfo missing;
  // The first try stores the failure in the binding, and the second must raise the same error from
  // there. The log count of 1 below is what tells the two apart.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto e = ExpectRaises<EDLLLoadError>([&] { LoadLibraryCached("pk_no_such_library.dll", missing); }, "load");
    EXPECT_EQ(e.CallerMessage, Fmt(SErrLoadLibrary(), {"pk_no_such_library.dll"})) << attempt;
    EXPECT_EQ(e.ErrorCode, static_cast<uint32_t>(ERROR_MOD_NOT_FOUND)) << attempt;
    EXPECT_EQ(e.APIName, "LoadLibrary") << attempt;
  }
  EXPECT_EQ(Count("LoadLibrary"), 1) << "the second failure comes from the binding";
  EXPECT_EQ(missing.Handle, nullptr);
  EXPECT_EQ(missing.ErrorCode, static_cast<uint32_t>(ERROR_MOD_NOT_FOUND));

  TDLLLoadInfo kernel;
  TDLLProcInfo entry;
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto e = ExpectRaises<EDLLProcError>(
        [&] { GetLibraryProc("kernel32.dll", "PkNoSuchEntry", kernel, entry); }, "proc");
    EXPECT_EQ(e.ErrorCode, static_cast<uint32_t>(ERROR_PROC_NOT_FOUND)) << attempt;
    EXPECT_EQ(e.APIName, "GetProcAddress") << attempt;
    EXPECT_NE(e.CallerMessage.find("PkNoSuchEntry"), std::string::npos) << attempt;
  }
  // Counts run on through the test: one failed load from the first part plus one for kernel32 make
  // 2. The failed entry lookup is likewise asked of the system only once.
  EXPECT_EQ(Count("LoadLibrary"), 2) << "kernel32 is loaded once for both tries";
  EXPECT_EQ(Count("GetProcAddress"), 1);
  EXPECT_NE(kernel.Handle, nullptr);
  ReleaseDLLLoadInfo(kernel);
  EXPECT_EQ(kernel.Handle, nullptr);
  EXPECT_EQ(Count("FreeLibrary"), 1);
}

TEST_F(WapiLog, BoundBindingsAreReused) {
  TDLLLoadInfo lib;
  TDLLProcInfo entry;
  FARPROC first = GetLibraryProc("kernel32.dll", "GetTickCount", lib, entry);
  EXPECT_EQ(first, reinterpret_cast<FARPROC>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetTickCount")));
  // The same two bindings are passed again, so the address comes from them without another system
  // call.
  EXPECT_EQ(GetLibraryProc("kernel32.dll", "GetTickCount", lib, entry), first);
  EXPECT_EQ(Count("LoadLibrary"), 1);
  EXPECT_EQ(Count("GetProcAddress"), 1);
  ReleaseDLLLoadInfo(lib);
  ReleaseDLLLoadInfo(lib);  // a clean binding releases nothing
  EXPECT_EQ(Count("FreeLibrary"), 1);
}

// Self-registering test libraries. The test holds its own reference, so it can read the call
// counter afterwards and see that the registration released its load again.
TEST(ActiveX, RegistrationResults) {
  const struct {
    const char* file;
    bool fails;
    uint32_t code;
  } cases[] = {{"pk_ocx_zero.dll", false, 0}, {"pk_ocx_one.dll", false, 0}, {"pk_ocx_fail.dll", true, 0x80004005u}};
  for (const auto& c : cases) {
    const std::string file = TestBinDir() + c.file;
    UniqueModule held(LoadLibraryA(file.c_str()));
    ASSERT_TRUE(held) << c.file;
    auto* calls = reinterpret_cast<volatile LONG*>(GetProcAddress(held.get(), "PkServerCalls"));
    ASSERT_NE(calls, nullptr);
    const struct {
      std::function<void(const std::string&)> run;
      std::string message;
      const char* api;
    } ops[] = {{RegisterOCX, SErrRegisterActiveX(), "DllRegisterServer"},
               {UnregisterOCX, SErrUnregisterActiveX(), "DllUnregisterServer"}};
    LONG expectedCalls = 0;
    for (const auto& op : ops) {
      if (c.fails) {
        auto e = ExpectRaises<EOCXError>([&] { op.run(file); }, c.file);
        EXPECT_EQ(e.CallerMessage, Fmt(op.message, {file})) << c.file;
        EXPECT_EQ(e.ErrorCode, c.code) << c.file;
        EXPECT_EQ(e.APIName, op.api) << c.file;
      } else {
        EXPECT_NO_THROW(op.run(file)) << c.file << " " << op.api;
      }
      EXPECT_EQ(*calls, ++expectedCalls) << c.file << " " << op.api;
    }
    held.reset();
    EXPECT_EQ(GetModuleHandleA(file.c_str()), nullptr) << c.file << ": every load was released";
  }
}

// These errors keep the types of the library functions and are not turned into EOCXError.
// kernel32.dll loads but has no DllUnregisterServer, so it reaches the second kind of failure.
TEST(ActiveX, LoadAndExportFailuresPassUnchanged) {
  EXPECT_THROW(RegisterOCX("pk_no_such_library.dll"), EDLLLoadError);
  auto e = ExpectRaises<EDLLProcError>([] { UnregisterOCX("kernel32.dll"); }, "no export");
  EXPECT_NE(e.CallerMessage.find("DllUnregisterServer"), std::string::npos);
}

}  // namespace
