// The library and portakit as 32-bit programs on 64-bit Windows (WOW64). This program runs in a
// 64-bit prefix of its own (cmake/wine-wow64-prefix.sh), never in the tree's 32-bit one.
//
// The self-registering test library writes its own bitness under HKLM\<PK_OCX_KEY>: a 64-bit
// process writes the 64-bit registry, a 32-bit one the 32-bit registry (WOW6432Node). So where
// the value lands shows which process ran the entry point, and its value which build it was.
#include <gtest/gtest.h>

// GCC does not pair a class's operator new with its destroying delete and warns wrongly.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <string>

#include "diagnostics/exceptions.h"
#include "diagnostics/language.h"
#include "files/paths.h"
#include "sysinfo/winver.h"
#include "tests/common/childrun.h"
#include "tests/common/logcapture.h"
#include "tests/common/testfiles.h"
#include "winadmin/processes.h"
#include "winadmin/registry.h"
#include "winadmin/winadmin_test.h"

using namespace winutil;
using namespace winutil::test;

namespace {

const std::string kTestRoot = "Software\\PkWow64Test";

std::string Bin(const char* file) { return TestBinDir() + file; }

// A key of this process's own below kTestRoot, removed from both views before and after.
class Wow64Keys : public ::testing::Test {
 protected:
  void SetUp() override {
    StartDesktopDetached();
    key_ = kTestRoot + "\\" + std::to_string(GetCurrentProcessId()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    RemoveBoth();
    SetEnvironmentVariableA("PK_OCX_KEY", key_.c_str());
  }
  void TearDown() override {
    SetEnvironmentVariableA("PK_OCX_KEY", nullptr);
    RemoveBoth();
  }
  void RemoveBoth() const {
    DeleteKeyTree64(HKEY_LOCAL_MACHINE, key_);
    DeleteKeyTree64(HKEY_LOCAL_MACHINE, Redirected(key_));
  }
  // Deletes a key of the 64-bit view with everything below it; a missing key is fine.
  static void DeleteKeyTree64(HKEY root, const std::string& path) {
    HKEY key;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) return;
    for (;;) {
      char name[256];
      DWORD len = sizeof name;
      if (RegEnumKeyExA(key, 0, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      DeleteKeyTree64(key, name);
    }
    RegCloseKey(key);
    RegDeleteKeyExA(root, path.c_str(), KEY_WOW64_64KEY, 0);
  }
  // Where a 32-bit program's HKLM\Software\<path> is, seen from the 64-bit side.
  static std::string Redirected(const std::string& softwarePath) {
    return "Software\\WOW6432Node\\" + softwarePath.substr(std::string("Software\\").size());
  }

  // The "Bitness" value the test library wrote, read through the library in a view; 0 when the
  // key is not there.
  int32_t BitnessIn(RegistryView view) const {
    std::unique_ptr<TRegistryStd> reg(new TRegistryStd(view));
    reg->SetRootKey(HKEY_LOCAL_MACHINE);
    if (!reg->OpenKeyReadOnly(key_)) return 0;
    return reg->ReadInteger("Bitness");
  }

  static ChildResult Portakit(const std::string& args) {
    return RunChild(TestBinDir() + "portakit.exe", "portakit.exe " + args + " /LangIdValue=en /ErrorExitCode=9");
  }

  std::string key_;
};

TEST(Wow64Bitness, ThisProcessRunsUnderWow64OnA64BitWindows) {
  const WindowsBitness b = QueryWindowsBitness();
  EXPECT_TRUE(b.Windows64);
  EXPECT_TRUE(b.Wow64Process);
  EXPECT_NE(IsWow64ProcessEntry(), nullptr);
  EXPECT_EQ(ImageMachineOfFile(Bin("test_wow64.exe")), ImageMachine::X86);
  EXPECT_EQ(ImageMachineOfFile(Bin("pk_bitnessocx64.dll")), ImageMachine::X64);

  LogCapture log(LogCapturePath("W6"), "INFO");
  QueryWindowsVersion("ReadPhysicalMemory-mid");
  const auto entries = log.Entries();
  ASSERT_EQ(entries.size(), 1u);
  ASSERT_EQ(entries[0].size(), 9u);
  EXPECT_EQ(entries[0][7], "Windows64=1");
  EXPECT_EQ(entries[0][8], "Wow64Process=1");
}

TEST_F(Wow64Keys, SixtyFourBitControlIsRegisteredInTheSixtyFourBitView) {
  const std::string file = Bin("pk_bitnessocx64.dll");
  ASSERT_NO_THROW(RegisterOCX(file));
  EXPECT_EQ(BitnessIn(RegistryView::Registry64), 64) << "registered by a 64-bit process";
  EXPECT_EQ(BitnessIn(RegistryView::Registry32), 0) << "nothing in WOW6432Node";
  EXPECT_EQ(BitnessIn(RegistryView::Default), 0) << "this process's own view is the 32-bit one";
  ASSERT_NO_THROW(UnregisterOCX(file));
  EXPECT_EQ(BitnessIn(RegistryView::Registry64), 0) << "unregistered";
}

TEST_F(Wow64Keys, PortakitRegistersAndUnregistersBothBitnesses) {
  const struct {
    const char* file;
    RegistryView lands;
    RegistryView notIn;
    int32_t bitness;
  } cases[] = {
      {"pk_bitnessocx64.dll", RegistryView::Registry64, RegistryView::Registry32, 64},
      {"pk_bitnessocx32.dll", RegistryView::Registry32, RegistryView::Registry64, 32},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // A path with a blank, quoted as one argument, as a script would pass it.
    const std::string dir = GetTmpDir() + "with blank\\";
    CreateDirectoryA(dir.c_str(), nullptr);
    const std::string file = dir + c.file;
    ASSERT_TRUE(CopyFileA(Bin(c.file).c_str(), file.c_str(), FALSE));
    ChildResult r = Portakit("REGOCX \"" + file + "\"");
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exitCode, 0u) << r.output;
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(BitnessIn(c.lands), c.bitness);
    EXPECT_EQ(BitnessIn(c.notIn), 0);
    r = Portakit("UNREGOCX \"" + file + "\"");
    EXPECT_EQ(r.exitCode, 0u) << r.output;
    EXPECT_EQ(BitnessIn(c.lands), 0) << "unregistered";
    DeleteFileA(file.c_str());
  }
}

// 64-bit controls are installed in the 64-bit System32, which this process sees only as
// Sysnative: named by its System32 path or by its bare name, such a control is registered
// there, by the registrar, with its System32 path.
TEST_F(Wow64Keys, SixtyFourBitControlInTheSystemFolderIsFoundThere) {
  const std::string name = "pk_bitnessocx64_" + std::to_string(GetCurrentProcessId()) + ".dll";
  const std::string native = Wow64NativeSystemDir() + name;
  ASSERT_TRUE(CopyFileA(Bin("pk_bitnessocx64.dll").c_str(), native.c_str(), FALSE)) << native;
  const std::string inSystem = GetSystemDirPath() + name;
  EXPECT_EQ(GetFileAttributesA(inSystem.c_str()), INVALID_FILE_ATTRIBUTES) << "redirected to the 32-bit folder";
  for (const std::string& file : {inSystem, name}) {
    SCOPED_TRACE(file);
    ASSERT_NO_THROW(RegisterOCX(file));
    EXPECT_EQ(BitnessIn(RegistryView::Registry64), 64);
    ASSERT_NO_THROW(UnregisterOCX(file));
    EXPECT_EQ(BitnessIn(RegistryView::Registry64), 0);
  }
  DeleteFileA(native.c_str());
}

TEST_F(Wow64Keys, RegistrarFailuresBecomeTheLibrarysExceptions) {
  const std::string fail = Bin("pk_bitnessocx64_fail.dll");
  const std::string noEntry = Bin("pk_bitnessocx64_noentry.dll");
  const std::string initFails = Bin("pk_bitnessocx64_initfails.dll");
  for (bool unregister : {false, true}) {
    SCOPED_TRACE(unregister ? "unregister" : "register");
    auto run = [&](const std::string& f) { unregister ? UnregisterOCX(f) : RegisterOCX(f); };
    const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";

    auto ocx = ExpectRaises<EOCXError>([&] { run(fail); }, "entry point fails");
    EXPECT_EQ(ocx.CallerMessage, Fmt(unregister ? SErrUnregisterActiveX() : SErrRegisterActiveX(), {fail}));
    EXPECT_EQ(ocx.ErrorCode, static_cast<uint32_t>(E_FAIL));
    EXPECT_EQ(ocx.APIName, entry);
    // The failing variant does its work before it answers: it ran in the 64-bit registrar.
    EXPECT_EQ(BitnessIn(RegistryView::Registry64), unregister ? 0 : 64);

    auto proc = ExpectRaises<EDLLProcError>([&] { run(noEntry); }, "no entry point");
    EXPECT_EQ(proc.CallerMessage, Fmt(SErrProcNotFound(), {entry, noEntry}));
    EXPECT_EQ(proc.ErrorCode, static_cast<uint32_t>(ERROR_PROC_NOT_FOUND));
    EXPECT_EQ(proc.APIName, "GetProcAddress");

    auto load = ExpectRaises<EDLLLoadError>([&] { run(initFails); }, "load refused");
    EXPECT_EQ(load.CallerMessage, Fmt(SErrLoadLibrary(), {initFails}));
    EXPECT_EQ(load.APIName, "LoadLibrary");
  }
}

TEST_F(Wow64Keys, MissingLibraryFailsAsBefore) {
  auto e = ExpectRaises<EDLLLoadError>([] { RegisterOCX("pk_no_such_library64.dll"); }, "missing");
  EXPECT_EQ(e.CallerMessage, Fmt(SErrLoadLibrary(), {"pk_no_such_library64.dll"}));
  EXPECT_EQ(e.ErrorCode, static_cast<uint32_t>(ERROR_MOD_NOT_FOUND)) << "LoadLibrary's own error";
}

// A value written in the 64-bit view is the one a 64-bit program reads; one written by default
// (this 32-bit process's view) lands in WOW6432Node. The library reads either through its views,
// by key and by full path.
TEST_F(Wow64Keys, RegistryViewsReachBothRegistries) {
  const struct {
    const char* name;
    REGSAM writeView;
    DWORD value;
    bool seenBy64BitProgram;
    RegistryView readableIn;
    RegistryView absentFrom;
  } cases[] = {
      {"written in the 64-bit view", KEY_WOW64_64KEY, 4242, true, RegistryView::Registry64, RegistryView::Default},
      {"written by default", 0, 4343, false, RegistryView::Registry32, RegistryView::Registry64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key_.c_str(), 0, nullptr, 0, KEY_SET_VALUE | c.writeView, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, "Value", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&c.value), sizeof c.value),
              ERROR_SUCCESS);
    RegCloseKey(key);

    const ChildResult reader =
        RunChild(Bin("pk_regread64.exe"), "pk_regread64.exe \"" + key_ + "\" Value");
    ASSERT_TRUE(reader.started);
    EXPECT_EQ(reader.exitCode, c.seenBy64BitProgram ? c.value : 1u) << "the 64-bit program's read";

    if (!c.seenBy64BitProgram) {
      // The redirected key, seen from the 64-bit side.
      HKEY seen = nullptr;
      ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, Redirected(key_).c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &seen),
                ERROR_SUCCESS);
      DWORD v = 0, size = sizeof v;
      EXPECT_EQ(RegQueryValueExA(seen, "Value", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size), ERROR_SUCCESS);
      RegCloseKey(seen);
      EXPECT_EQ(v, c.value);
    }

    const std::string fullPath = "HKEY_LOCAL_MACHINE\\" + key_ + "\\Value";
    std::string text;
    ReadRegistryValue(fullPath, "none", nullptr, text, c.readableIn);
    EXPECT_EQ(text, std::to_string(c.value));
    ReadRegistryValue(fullPath, "none", nullptr, text, c.absentFrom);
    EXPECT_EQ(text, "none");

    // A reader keeps its view for relative opens below an open key.
    std::unique_ptr<TRegistryStd> reg(new TRegistryStd(c.readableIn));
    reg->SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg->OpenKeyReadOnly(kTestRoot));
    ASSERT_TRUE(reg->OpenKeyReadOnly(key_.substr(kTestRoot.size() + 1)));
    EXPECT_EQ(reg->CurrentPath(), key_);
    EXPECT_EQ(reg->ReadInteger("Value"), static_cast<int32_t>(c.value));
    reg->SetView(c.absentFrom);
    EXPECT_EQ(reg->CurrentKey(), nullptr) << "a change of view closes the key";
    EXPECT_FALSE(reg->OpenKeyReadOnly("\\" + key_));
    RemoveBoth();
  }
}

}  // namespace
