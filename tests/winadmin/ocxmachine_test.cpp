// The machine type of a library, read from its PE header, and what ActiveX registration does
// with a 64-bit library on 32-bit Windows (this prefix). The 64-bit side runs in test_wow64.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "diagnostics/exceptions.h"
#include "diagnostics/language.h"
#include "files/fileops.h"
#include "tests/common/childrun.h"
#include "tests/common/testfiles.h"
#include "winadmin/processes.h"
#include "winadmin_test.h"

using namespace winutil;
using namespace winutil::test;

namespace {

// An image of size bytes: "MZ", e_lfanew at 0x3C pointing to peAt, "PE\0\0" and the machine
// there (as far as size reaches).
std::string Image(size_t size, uint32_t peAt, uint16_t machine, const char* signature = "PE") {
  std::string full(std::max<size_t>(size, 0x100), '\0');
  full[0] = 'M';
  full[1] = 'Z';
  for (int i = 0; i < 4; ++i) full[0x3C + i] = static_cast<char>(peAt >> (8 * i));
  if (uint64_t{peAt} + 6 <= full.size()) {
    full.replace(peAt, 2, signature);
    full[peAt + 4] = static_cast<char>(machine & 0xFF);
    full[peAt + 5] = static_cast<char>(machine >> 8);
  }
  full.resize(size);
  return full;
}

TEST(ImageMachine, DecodesTheFileHeadersMachine) {
  const struct {
    const char* name;
    std::string bytes;
    ImageMachine machine;
  } cases[] = {
      {"i386", Image(0x100, 0x80, 0x014C), ImageMachine::X86},
      {"amd64", Image(0x100, 0x80, 0x8664), ImageMachine::X64},
      {"arm64", Image(0x100, 0xC0, 0xAA64), ImageMachine::Other},
      {"header at the very end", Image(0x86, 0x80, 0x8664), ImageMachine::X64},
      {"machine field cut short", Image(0x85, 0x80, 0x8664), ImageMachine::Unknown},
      {"e_lfanew past the end", Image(0x100, 0x200, 0x8664), ImageMachine::Unknown},
      {"e_lfanew that wraps a sum", Image(0x100, 0xFFFFFFFEu, 0x8664), ImageMachine::Unknown},
      {"no PE signature", Image(0x100, 0x80, 0x8664, "NE"), ImageMachine::Unknown},
      {"no MZ", std::string(0x100, 'x'), ImageMachine::Unknown},
      {"shorter than the DOS header", std::string("MZ", 2), ImageMachine::Unknown},
      {"empty", std::string(), ImageMachine::Unknown},
  };
  for (const auto& c : cases) EXPECT_EQ(ImageMachineOfImage(c.bytes), c.machine) << c.name;
}

TEST(ImageMachine, ReadsFiles) {
  const std::string empty = GetTmpDir() + "pk_empty.dll";
  const std::string text = GetTmpDir() + "pk_text.dll";
  ASSERT_NO_THROW(SaveText(empty, ""));
  ASSERT_NO_THROW(SaveText(text, "MZ but no more"));
  const struct {
    std::string path;
    ImageMachine machine;
  } cases[] = {
      {TestBinDir() + "pk_ocx_zero.dll", ImageMachine::X86},
      {TestBinDir() + "pk_bitnessocx64.dll", ImageMachine::X64},
      {TestBinDir() + "pk_regread64.exe", ImageMachine::X64},
      {empty, ImageMachine::Unknown},
      {text, ImageMachine::Unknown},
      {GetTmpDir() + "pk_not_there.dll", ImageMachine::Unknown},
  };
  for (const auto& c : cases) EXPECT_EQ(ImageMachineOfFile(c.path), c.machine) << c.path;
  DeleteFileA(empty.c_str());
  DeleteFileA(text.c_str());
}

// 32-bit Windows cannot run a 64-bit library at all: the registration names the mismatch and
// neither loads the library nor starts a registrar (the library would write this key).
TEST(ActiveX, SixtyFourBitLibraryIsRefusedOn32BitWindows) {
  ASSERT_FALSE(IsWindows64Bit(IsWow64ProcessEntry())) << "this prefix is 32-bit";
  const std::string key = "Software\\PkOcxMachineTest\\" + std::to_string(GetCurrentProcessId());
  SetEnvironmentVariableA("PK_OCX_KEY", key.c_str());
  const std::string full = TestBinDir() + "pk_bitnessocx64.dll";
  // The bare name is found as LoadLibrary finds it: beside the program.
  for (const std::string& file : {full, std::string("pk_bitnessocx64.dll")}) {
    for (bool unregister : {false, true}) {
      SCOPED_TRACE(file + (unregister ? " unregister" : " register"));
      auto e = ExpectRaises<EDLLLoadError>([&] { unregister ? UnregisterOCX(file) : RegisterOCX(file); }, "64-bit");
      EXPECT_EQ(e.CallerMessage, Fmt(SErrLoadLibrary(), {file}));
      EXPECT_EQ(e.ErrorCode, static_cast<uint32_t>(ERROR_EXE_MACHINE_TYPE_MISMATCH));
      EXPECT_EQ(e.APIName, "LoadLibrary");
      EXPECT_EQ(GetModuleHandleA(full.c_str()), nullptr);
    }
  }
  HKEY opened = nullptr;
  EXPECT_NE(RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &opened), ERROR_SUCCESS)
      << "the library's entry point never ran";
  if (opened) RegCloseKey(opened);

  const ChildResult r = RunChild(TestBinDir() + "portakit.exe",
                                 "portakit.exe REGOCX \"" + full + "\" /LangIdValue=en /ErrorExitCode=9");
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.exitCode, 9u) << r.output;
  EXPECT_NE(r.output.find("Error loading '" + full + "' library"), std::string::npos) << r.output;
  SetEnvironmentVariableA("PK_OCX_KEY", nullptr);
  DeleteKeyTree(HKEY_LOCAL_MACHINE, "Software\\PkOcxMachineTest");
}

}  // namespace
