// Host-name extraction from web addresses, through the module's export.
#include <gtest/gtest.h>

#include "plugin/module.h"

#include <string>

namespace {

// Passes addresses to ConvertToSimpleUrl as variants and compares the string variant that comes
// back. The fixture gives each test its own module, and Convert wraps the round trip for byte
// strings: build the argument, call, copy the text out, release the result. Tests that need
// another argument type, an already filled result or a rejected value build their variants by
// hand. Reference counts are compared around calls, so a leaked or doubly released string shows
// up.
class SimpleUrl : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test calls into an incomplete
  // module.
  void SetUp() override { ASSERT_TRUE(module.Complete()); }
  // Converts text given as a byte-string variant; checks the argument keeps its reference.
  std::string Convert(const std::string& url) {
    RtlString text(url);
    RtlVariant arg, result;
    RtlVarFromStr(arg.get(), text.get());
    // Counted after arg has taken its reference, so only a reference the conversion adds or drops
    // can change it.
    const int32_t before = RtlStrRefCount(text.get());
    module.ConvertToSimpleUrl(arg.get(), result.get());
    EXPECT_EQ(V_BYREF(arg.get()), text.get()) << url;
    EXPECT_EQ(result.type(), varString) << url;
    const char* out = static_cast<const char*>(V_BYREF(result.get()));
    // A null pointer is read as empty text. The copy must come before the result is cleared, which
    // may free the buffer.
    std::string host(out ? out : "", RtlStrLength(out));
    // The result may share the argument's string; once it is gone the count is as before.
    RtlVarClear(result.get());
    EXPECT_EQ(RtlStrRefCount(text.get()), before) << url;
    return host;
  }
  PluginModule module;
};

struct UrlCase {
  const char* url;
  const char* host;
};

TEST_F(SimpleUrl, ReducesAddressesToTheHostName) {
  const UrlCase cases[] = {
      {"http://www.Example.com/path/page.html", "Example.com"},
      {"HTTP://WWW.Example.com/P", "Example.com"},
      {"HtTp://wWw.Example.com/", "Example.com"},
      {"hTTP://Site.ORG", "Site.ORG"},
      {"WwW.Example.com", "Example.com"},
      {"www.example.com", "example.com"},
      {"example.com/a/b", "example.com"},
      {"https://example.com/p", "https:"},
      {"ftp://example.com/p", "ftp:"},
      {"http://", ""},
      {"", ""},
      {"/leading", ""},
      {"www.www.example.com", "www.example.com"},
      {"http://www.www.example.com/x", "www.example.com"},
      {"example.www.com", "example.www.com"},
      {"http://example.com:8080/p", "example.com:8080"},
      {"http://user@example.com?q=1", "user@example.com?q=1"},
      {"example.com?q=a/b", "example.com?q=a"},
      {"http://Host Name/x", "Host Name"},
      {"www.", ""},
      {"http://www./x", ""},
      {"http:/www.example.com", "http:"},
      {"http://http://example.com", "http:"},
  };
  for (const auto& c : cases) EXPECT_EQ(Convert(c.url), c.host) << "url: \"" << c.url << '"';
}

TEST_F(SimpleUrl, UpperCasesAnsiLettersForThePrefixTestOnly) {
  // Cyrillic letters survive in their own case (the prefix test uses an upper-cased copy).
  EXPECT_EQ(Convert("http://www.\xEF\xF0\xE8\xEC\xE5\xF0.\xF0\xF4/"), "\xEF\xF0\xE8\xEC\xE5\xF0.\xF0\xF4");
}

TEST_F(SimpleUrl, NumbersAndWideTextConvertToTheirText) {
  RtlVariant result;
  RtlVariant arg;
  V_VT(arg.get()) = VT_I4;
  V_I4(arg.get()) = 8080;
  module.ConvertToSimpleUrl(arg.get(), result.get());
  ASSERT_EQ(result.type(), varString);
  EXPECT_STREQ(static_cast<const char*>(V_BYREF(result.get())), "8080");

  RtlVariant wide;
  V_VT(wide.get()) = VT_BSTR;
  V_BSTR(wide.get()) = SysAllocString(L"http://www.Wide.net/index");
  // The result still holds "8080", so this call also replaces an earlier string.
  module.ConvertToSimpleUrl(wide.get(), result.get());
  EXPECT_STREQ(static_cast<const char*>(V_BYREF(result.get())), "Wide.net");
  EXPECT_EQ(wide.type(), VT_BSTR);
}

TEST_F(SimpleUrl, ReleasesThePreviousResult) {
  RtlString previous("previous result");
  RtlVariant result;
  RtlVarFromStr(result.get(), previous.get());
  // One reference belongs to previous, the other to result.
  ASSERT_EQ(RtlStrRefCount(previous.get()), 2);
  RtlString text("http://www.example.com/");
  RtlVariant arg;
  RtlVarFromStr(arg.get(), text.get());
  module.ConvertToSimpleUrl(arg.get(), result.get());
  EXPECT_EQ(RtlStrRefCount(previous.get()), 1);
  EXPECT_STREQ(static_cast<const char*>(V_BYREF(result.get())), "example.com");
}

TEST_F(SimpleUrl, RejectedValueRaisesAndKeepsTheResult) {
  RtlString previous("kept");
  RtlVariant result;
  RtlVarFromStr(result.get(), previous.get());
  RtlVariant null;
  V_VT(null.get()) = VT_NULL;
  // The throw must come before the result is touched: its type, pointer and count of 2 stay as
  // they were.
  EXPECT_THROW(module.ConvertToSimpleUrl(null.get(), result.get()), EVariantError);
  EXPECT_EQ(result.type(), varString);
  EXPECT_EQ(V_BYREF(result.get()), previous.get());
  EXPECT_EQ(RtlStrRefCount(previous.get()), 2);
  EXPECT_EQ(null.type(), VT_NULL);
}

}  // namespace
