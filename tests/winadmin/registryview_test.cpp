// The registry views on 32-bit Windows (this prefix): there is one registry, and every view
// reads it. Their 64-bit side runs in test_wow64.
#include <gtest/gtest.h>

// GCC does not pair a class's operator new with its destroying delete and warns wrongly.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <memory>
#include <string>

#include "winadmin/registry.h"
#include "winadmin_test.h"

using namespace winutil;
using namespace winutil::test;

namespace {

TEST(RegistryViews, EveryViewReadsTheOneRegistryOf32BitWindows) {
  const std::string key = "Software\\PkRegistryViewTest\\" + std::to_string(GetCurrentProcessId());
  HKEY created = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &created, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(created, "Text", 0, REG_SZ, reinterpret_cast<const BYTE*>("seen"), 5), ERROR_SUCCESS);
  RegCloseKey(created);
  for (RegistryView view : {RegistryView::Default, RegistryView::Registry64, RegistryView::Registry32}) {
    SCOPED_TRACE(static_cast<int>(view));
    std::string text;
    ReadRegistryValue("HKEY_LOCAL_MACHINE\\" + key + "\\Text", "none", nullptr, text, view);
    EXPECT_EQ(text, "seen");
    std::unique_ptr<TRegistryStd> reg(new TRegistryStd(view));
    EXPECT_EQ(reg->View(), view);
    reg->SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg->OpenKeyReadOnly(key));
    EXPECT_EQ(reg->ReadString("Text"), "seen");
  }
  DeleteKeyTree(HKEY_LOCAL_MACHINE, "Software\\PkRegistryViewTest");
}

}  // namespace
