// portakit.exe end to end: each case starts it as a child process and checks the bytes of its
// standard output, its exit code and the side effect of the command.
#include <windows.h>

#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include <string>
#include <vector>

#include "base/owners.h"
#include "tests/common/childrun.h"
#include "sysinfo/cpuinfo.h"
#include "cmdproc/cmdproc.h"
#include "tests/common/desktopfirst.h"
#include "tests/common/speedmeter.h"
#include "tests/common/testfiles.h"
#include "cmdproc/portakit_test.h"

using namespace winutil;
using namespace winutil::test;

namespace {

const std::string kUsage =
    "\r\n"
    "  PORTAKIT.EXE <operation> <parameter> [/MachineName=<computer_name>]\r\n"
    "[/Timeout=<timeout_milliseconds>] [/MHz=<timeout_CPU_speed>]\r\n"
    "where <operation> can be:\r\n"
    "STARTSVC     - start service <parameter>\r\n"
    "STOPSVC      - stop service <parameter>\r\n"
    "RESTARTSVC   - restart service <parameter> with its dependents\r\n"
    "STARTSCAPP   - start Component Services COM-application <parameter>\r\n"
    "STOPSCAPP    - stop Component Services COM-application <parameter>\r\n"
    "REGOCX       - register DLL or OCX <parameter>\r\n"
    "UNREGOCX     - unregister DLL or OCX <parameter>\r\n"
    "WAIT         - wait <parameter> millisecomds\r\n"
    "UPDATEINF    - update OCX <parameter> inf-file\r\n"
    "RUN          - run program (with parameters, C++ string) <parameter>\r\n"
    "OPEN         - open document (with parameters, C++ string) <parameter>\r\n";


// A C-escaped form of a path: every backslash doubled.
std::string Escaped(const std::string& s) {
  std::string r;
  for (char c : s) {
    if (c == '\\') r += '\\';
    r += c;
  }
  return r;
}

std::string BinDirNoSlash() {
  std::string d = TestBinDir();
  d.pop_back();
  return d;
}

// The usage text on standard output, and on standard error one line naming what was refused.
TEST(Portakit, UsageTextForUnknownOperationOrEmptyParameter) {
  struct Case {
    const char* args;
    const char* err;
  } cases[] = {
      {"", "portakit: no operation given\r\n"},
      {"\"  \" x", "portakit: no operation given\r\n"},
      {"FROBNICATE x", "portakit: FROBNICATE: unknown operation\r\n"},
      {"WAITX 10", "portakit: WAITX: unknown operation\r\n"},
      {"STARTSVC", "portakit: STARTSVC: no parameter given\r\n"},
      {"wait \"\"", "portakit: wait: no parameter given\r\n"},
      {"REGOCX \"\" /Timeout=5", "portakit: REGOCX: no parameter given\r\n"},
      // The operation is named before any option.
      {"FROBNICATE x /ErrorExitCode=abc", "portakit: FROBNICATE: unknown operation\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const ChildResult r = PortakitSplit(c.args);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.output, kUsage);
    EXPECT_EQ(r.error, c.err);
    EXPECT_EQ(r.exitCode, 1u);
  }
}

TEST(Portakit, WaitSleepsForTheScaledTime) {
  const double mhz = GetCPUSpeed(100);
  ASSERT_GT(mhz, 0.0);
  const std::string doubled = std::to_string(static_cast<int>(mhz * 2 + 0.5));
  struct Case {
    std::string args;
    int minMs, maxMs;
    std::string output;
  } cases[] = {
      {"WAIT 1200", 1200, 4000, ""},
      {"\"  wait \" 1200", 1200, 4000, ""},  // blanks around the operation, lower case
      {"WAIT 1200 /MHz=1", 100, 1100, ""},   // a far slower reference: the 100 ms measurement only
      // Twice this processor's speed doubles the time; the measurement's 100 ms come off it.
      {"WAIT 600 /MHz=" + doubled, 1200, 4000, ""},
      {"WAIT 600 -mhz:" + doubled, 1200, 4000, ""},
      {"WAIT abc", 0, 4000, kErrorRu},
      {"WAIT abc /LangIdValue=en", 0, 4000, kErrorEn},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const DWORD start = GetTickCount();
    const ChildResult r = Portakit(c.args);
    const int elapsed = static_cast<int>(GetTickCount() - start);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.output, c.output);
    EXPECT_EQ(r.exitCode, 0u);
    EXPECT_GE(elapsed, c.minMs);
    EXPECT_LE(elapsed, c.maxMs);
  }
}

// The time WAIT sleeps, with the speed measurement answering at once: "MHz" scales the
// parameter for the measured speed, and the measurement's 100 ms come off it.
TEST(PortakitWait, ScaledForTheSpeedLessTheMeasurement) {
  const struct {
    int32_t ms, reference;
    double measured;
    int32_t sleep;
  } cases[] = {
      {600, 5192, 2596, 1100},  // a reference twice this speed: twice the time
      {1000, 2000, 1000, 1900},
      {1000, 2000, 3000, 567},  // 666.7 rounds up
      {1200, 1, 2596, 0},       // a far slower reference: the measurement takes it all
      {1200, 0, 2596, 1200},    // no "MHz": no measurement, nothing taken off
      {0, 0, 2596, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("WAIT " + std::to_string(c.ms) + " /MHz=" + std::to_string(c.reference) + ", measured " +
                 std::to_string(c.measured));
    SpeedMeterScope meter(c.measured);
    EXPECT_EQ(WaitMilliseconds(c.ms, c.reference), c.sleep);
    EXPECT_EQ(meter.Measurements(), c.reference > 0 ? 1 : 0);
    if (c.reference > 0) {
      EXPECT_EQ(meter.LastInterval(), 100);
    }
  }
}

using PortakitFiles = ScratchDir;

// Quiet mode, through a program that calls the command processor quietly: nothing is written,
// unknown operations give false, exceptions reach the caller, the directory is kept.
TEST_F(PortakitFiles, QuietModeWritesNothingAndPassesExceptions) {
  struct Case {
    std::string args;
    std::string report;
  } cases[] = {
      {"FROBNICATE x", "result=0\ndir=kept\n"},
      {"WAIT \"\"", "result=0\ndir=kept\n"},
      {"WAIT abc", "result=1\ndir=kept\n"},
      {"WAIT 10", "result=1\ndir=kept\n"},
      {"REGOCX nothere.dll", "exception=EDLLLoadError\ndir=kept\n"},
      {"REGOCX pkocxfail.dll", "exception=EOCXError\ndir=kept\n"},
      {"RUN pkargprobe.exe", "result=1\ndir=kept\n"},
      {"RUN nothere_program.exe", "exception=EProcessError\ndir=kept\n"},
      {"OPEN nothere.pkprobedoc", "exception=EDocumentError\ndir=kept\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    DeleteFileA(probe_.c_str());
    const ChildResult r = RunChild(TestBinDir() + "cmdproc_probe.exe", "cmdproc_probe.exe " + c.args,
                                   {.currentDir = dir_.c_str()});
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(r.exitCode, 0u);
    EXPECT_EQ(Probe(), c.report);
  }
}

// The exit status scripts see: 0 whatever happens without /ErrorExitCode; with it, the given
// code for every command that writes the "Error" line or an exception's message, and the
// program's own code for RUN.
TEST_F(PortakitFiles, ErrorExitCodeForFailingCommands) {
  const std::string probe = Copy("pkargprobe.exe", "probe prog.exe");  // ends with 7
  const std::string runProbe = "RUN \"\\x22" + Escaped(probe) + "\\x22\"";
  struct Case {
    std::string args;
    DWORD plain;       // exit code without the option
    std::string with;  // the option appended
    DWORD coded;       // exit code with it
  } cases[] = {
      {"WAIT abc", 0, "/ErrorExitCode=5", 5},
      {"UPDATEINF \"" + dir_ + "missing.dll\"", 0, "/ErrorExitCode=9", 9},
      {"REGOCX \"" + dir_ + "nothere.dll\"", 0, "/ErrorExitCode=200", 200},
      {"RUN nothere_program.exe", 0, "-errorexitcode:255", 255},
      {"OPEN nothere.pkprobedoc", 0, "/ErrorExitCode=1", 1},
      {runProbe, 0, "/ErrorExitCode=3", 7},  // the program's own code, not the option's
      {"WAIT 10", 0, "/ErrorExitCode=4", 0},  // success stays 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    ChildResult r = Portakit(c.args, dir_.c_str());
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exitCode, c.plain);
    const std::string output = r.output;
    r = Portakit(c.args + " " + c.with, dir_.c_str());
    EXPECT_EQ(r.exitCode, c.coded) << c.with;
    EXPECT_EQ(r.output, output) << "the option changes nothing on the console";
  }
}

// A value an option with a range cannot have is a usage error: the argument is named on
// standard error as written, the usage text follows, and the command is not run.
TEST_F(PortakitFiles, RangeOptionRefusedIsAUsageError) {
  const std::string probe = Copy("pkargprobe.exe", "probe.exe");
  const std::string run = "RUN \"" + Escaped(probe) + "\" ";
  struct Case {
    const char* option;
    const char* err;  // nullptr: accepted, the command runs
  } cases[] = {
      {"/ErrorExitCode=0", "portakit: /ErrorExitCode=0: not a number from 1 to 255\r\n"},
      {"/ErrorExitCode=256", "portakit: /ErrorExitCode=256: not a number from 1 to 255\r\n"},
      {"/ErrorExitCode=-1", "portakit: /ErrorExitCode=-1: not a number from 1 to 255\r\n"},
      {"/ErrorExitCode=abc", "portakit: /ErrorExitCode=abc: not a number from 1 to 255\r\n"},
      {"/ErrorExitCode", "portakit: /ErrorExitCode: not a number from 1 to 255\r\n"},
      {"/ErrorExitCode=", "portakit: /ErrorExitCode=: not a number from 1 to 255\r\n"},
      {"-errorexitcode:300", "portakit: -errorexitcode:300: not a number from 1 to 255\r\n"},
      {"/KillAfter=0", "portakit: /KillAfter=0: not a number from 1 to 3600\r\n"},
      {"/KillAfter=3601", "portakit: /KillAfter=3601: not a number from 1 to 3600\r\n"},
      {"/KillAfter=soon", "portakit: /KillAfter=soon: not a number from 1 to 3600\r\n"},
      {"/KillAfter=", "portakit: /KillAfter=: not a number from 1 to 3600\r\n"},
      {"/ErrorExitCode=7 /KillAfter=-5", "portakit: /KillAfter=-5: not a number from 1 to 3600\r\n"},
      {"/ErrorExitCode=255 /KillAfter=3600", nullptr},
      {"/ErrorExitCode=1 /KillAfter=1", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    DeleteFileA(probe_.c_str());
    const ChildResult r = PortakitSplit(run + c.option, dir_.c_str());
    ASSERT_TRUE(r.started);
    if (c.err) {
      EXPECT_EQ(r.output, kUsage);
      EXPECT_EQ(r.error, c.err);
      EXPECT_EQ(r.exitCode, 1u);
      EXPECT_EQ(Probe(), "") << "not run";
    } else {
      EXPECT_EQ(r.output, "");
      EXPECT_EQ(r.error, "");
      EXPECT_EQ(r.exitCode, 7u) << "the program's own code";
      EXPECT_NE(Probe(), "") << "run";
    }
  }
  // Quiet, a refused /KillAfter is an unknown command: false, nothing written.
  DeleteFileA(probe_.c_str());
  const ChildResult q = RunChild(TestBinDir() + "cmdproc_probe.exe", "cmdproc_probe.exe WAIT 10 /KillAfter=0",
                                 {.currentDir = dir_.c_str()});
  EXPECT_EQ(q.output, "");
  EXPECT_EQ(Probe(), "result=0\ndir=kept\n");
}

TEST_F(PortakitFiles, RegistersAndUnregistersLibraries) {
  const std::string ok = Copy("pkocx.dll", "pkocx.dll");
  const std::string bad = Copy("pkocxfail.dll", "pkocxfail.dll");
  struct Case {
    std::string args;
    std::string log;  // the calls the library saw so far
    bool exception;
    std::string mentions;
  } cases[] = {
      {"REGOCX \"" + ok + "\"", "register\n", false, ""},
      {"unregocx \"" + ok + "\"", "register\nunregister\n", false, ""},
      {"REGOCX \"" + bad + "\"", "register\n", true, "pkocxfail.dll"},
      // The message in the console's code page: "Ошибка" in code page 866.
      {"REGOCX \"" + dir_ + "nothere.dll\"", "", true, "\r\n\x8E\xE8\xA8\xA1\xAA\xA0 "},
      {"REGOCX \"" + dir_ + "nothere.dll\" /LangIdValue=en", "", true, "Error loading '"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const ChildResult r = Portakit(c.args);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exitCode, 0u);
    if (c.exception) {
      EXPECT_TRUE(IsExceptionLine(r.output, c.mentions)) << r.output;
    } else {
      EXPECT_EQ(r.output, "");
    }
  }
  EXPECT_EQ(ReadWholeFile(ok + ".log"), "register\nunregister\n");
  EXPECT_EQ(ReadWholeFile(bad + ".log"), "register\n");
}

TEST_F(PortakitFiles, UpdateInfWritesTheFileVersionOnce) {
  struct Case {
    const char* binFile;
    const char* name;
    const char* version;
  } cases[] = {
      {"pkocx.dll", "pkocx.dll", "3,4,5,6"},
      {"VELDOMirandel.dll", "Mirandel.ocx", "2,1,0,2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string lib = Copy(c.binFile, c.name);
    const std::string inf = dir_ + std::string(c.name).substr(0, std::string(c.name).find('.')) + ".inf";
    WriteFileBytes(inf, std::string("; setup\r\n[other]\r\nFileVersion=9\r\n[") + c.name + "]\r\nFileVersion=1,0,0,0\r\n");
    ChildResult r = Portakit("UPDATEINF \"" + lib + "\"");
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.output, "");
    char value[64] = {};
    GetPrivateProfileStringA(c.name, "FileVersion", "", value, sizeof value, inf.c_str());
    EXPECT_STREQ(value, c.version);
    GetPrivateProfileStringA("other", "FileVersion", "", value, sizeof value, inf.c_str());
    EXPECT_STREQ(value, "9");

    // The same text again: the file is left as it is, byte for byte, and may even be read-only.
    const std::string before = ReadWholeFile(inf);
    SetFileAttributesA(inf.c_str(), FILE_ATTRIBUTE_READONLY);
    r = Portakit("UPDATEINF \"" + lib + "\"");
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(ReadWholeFile(inf), before);
    SetFileAttributesA(inf.c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}

TEST_F(PortakitFiles, UpdateInfRelativeToTheCurrentDirectory) {
  Copy("pkocx.dll", "rel.dll");
  const std::string inf = dir_ + "rel.inf";
  WriteFileBytes(inf, "");
  const ChildResult r = Portakit("UPDATEINF rel.dll", dir_.c_str());
  EXPECT_EQ(r.output, "");
  char value[64] = {};
  GetPrivateProfileStringA("rel.dll", "FileVersion", "", value, sizeof value, inf.c_str());
  EXPECT_STREQ(value, "3,4,5,6");
}

TEST_F(PortakitFiles, UpdateInfFailsWithoutInfFileOrVersion) {
  const std::string lib = Copy("pkocx.dll", "lonely.dll");
  const std::string noVersion = Copy("pkargprobe.exe", "plain.exe");
  WriteFileBytes(dir_ + "plain.inf", "[plain.exe]\r\nFileVersion=1\r\n");
  CreateDirectoryA((dir_ + "dirinf.inf").c_str(), nullptr);
  const std::string dirLib = Copy("pkocx.dll", "dirinf.dll");
  struct Case {
    std::string args;
  } cases[] = {
      {"UPDATEINF \"" + lib + "\""},
      {"UPDATEINF \"" + noVersion + "\""},
      {"UPDATEINF \"" + dirLib + "\""},  // a directory in the INF file's place
      {"UPDATEINF \"" + dir_ + "missing.dll\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const ChildResult r = Portakit(c.args);
    EXPECT_EQ(r.output, kErrorRu);
    EXPECT_EQ(r.exitCode, 0u);
  }
  EXPECT_EQ(GetFileAttributesA((dir_ + "lonely.inf").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(ReadWholeFile(dir_ + "plain.inf"), "[plain.exe]\r\nFileVersion=1\r\n");
  RemoveDirectoryA((dir_ + "dirinf.inf").c_str());
}

TEST_F(PortakitFiles, RunStartsAQuotedProgramInTheExecutablesDirectory) {
  const std::string program = Copy("pkargprobe.exe", "probe prog.exe");
  struct Case {
    std::string parameter;
    std::string args;
  } cases[] = {
      {"\\x22" + Escaped(program) + "\\x22 one two", "arg=one\narg=two\n"},
      {"\\042" + Escaped(program) + "\\042 \\x22a b\\tc\\x22 \\101", "arg=a b\tc\narg=A\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parameter);
    DeleteFileA(probe_.c_str());
    const ChildResult r = Portakit("RUN \"" + c.parameter + "\"", dir_.c_str());
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(r.exitCode, 0u);
    EXPECT_EQ(Probe(), "cwd=" + BinDirNoSlash() + "\n" + c.args);
  }
}

// A document type of the test's own, opened by the probe program.
class DocumentType {
 public:
  DocumentType() {
    const std::string command = "\"" + TestBinDir() + "pkargprobe.exe\" \"%1\" %*";
    Set(".pkprobedoc", "PkProbe.Document");
    Set("PkProbe.Document\\shell\\open\\command", command);
  }
  ~DocumentType() {
    for (const char* k : {"PkProbe.Document\\shell\\open\\command", "PkProbe.Document\\shell\\open",
                          "PkProbe.Document\\shell", "PkProbe.Document", ".pkprobedoc"})
      RegDeleteKeyA(HKEY_CLASSES_ROOT, k);
  }

 private:
  static void Set(const char* key, const std::string& value) {
    UniqueHKey h;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, key, 0, nullptr, 0, KEY_WRITE, nullptr, h.put(), nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(h.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
  }
};

TEST_F(PortakitFiles, OpenHandsTheDocumentToItsAssociation) {
  DocumentType type;
  const std::string doc = dir_ + "my doc.pkprobedoc";
  WriteFileBytes(doc, "x");
  DeleteFileA(probe_.c_str());
  const ChildResult r = Portakit("OPEN \"\\x22" + Escaped(doc) + "\\x22\"", dir_.c_str());
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.output, "");
  // The shell starts the opener without waiting for it.
  for (int i = 0; i < 100 && Probe().empty(); ++i) Sleep(50);
  const std::string probe = Probe();
  EXPECT_NE(probe.find("arg=" + doc + "\n"), std::string::npos) << probe;
  EXPECT_EQ(probe.compare(0, 4 + BinDirNoSlash().size() + 1, "cwd=" + BinDirNoSlash() + "\n"), 0) << probe;
}

// A document name too long for the shell (under Wine it faulted in the shell, and at 2000
// characters portakit ended with exit code 1 and printed nothing) is refused: the exception's
// line names the limit, and /ErrorExitCode gives the failure status.
TEST_F(PortakitFiles, OpenOfANameTooLongForTheShellNamesTheLimit) {
  for (const size_t length : {size_t{984}, size_t{2000}}) {
    SCOPED_TRACE(length);
    const std::string doc(length, 'd');
    const ChildResult r = Portakit("OPEN " + doc + " /LangIdValue=en /ErrorExitCode=4", dir_.c_str());
    ASSERT_TRUE(r.started);
    EXPECT_TRUE(IsExceptionLine(r.output, "Error opening document '" + doc.substr(0, 80) + "...': the name is " +
                                              std::to_string(length) + " characters long, the shell takes at most 983"))
        << r.output;
    EXPECT_EQ(r.exitCode, 4u);
  }
}

// The runner these tests share: a child that outlives its time-out is ended, and the test fails
// naming it instead of waiting on.
TEST(ChildRunner, ChildPastItsTimeOutIsEndedAndTheTestFails) {
  ChildResult r;
  EXPECT_NONFATAL_FAILURE(r = RunChild(TestBinDir() + "portakit.exe", "portakit.exe WAIT 60000", {.timeoutMs = 500}),
                          "portakit.exe WAIT 60000: still running after 500 ms, ended");
  EXPECT_TRUE(r.started);
  EXPECT_FALSE(r.finished);
  EXPECT_EQ(r.exitCode, 99u) << "ended by the runner";
}

}  // namespace
