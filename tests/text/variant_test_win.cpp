#include <gtest/gtest.h>

#include <windows.h>
#include <oleauto.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "text/textplatform.h"
#include "text/variant_win.h"

using namespace winutil;

using namespace std::string_literals;

namespace {

// A runtime byte string: reference count, length, the characters and a NUL.
class ByteStringBlock {
 public:
  // The count goes to offset 0, the length to 4 and the characters to 8; the vector's zero filling
  // supplies the final NUL. For "abc" that is 8 + 3 + 1 = 12 bytes.
  explicit ByteStringBlock(const std::string& s) : block_(8 + s.size() + 1, '\0') {
    const int32_t constant = -1, len = static_cast<int32_t>(s.size());
    std::memcpy(block_.data(), &constant, 4);
    std::memcpy(block_.data() + 4, &len, 4);
    std::memcpy(block_.data() + 8, s.data(), s.size());
  }
  VARIANT Variant() {
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = varByteString;
    // The variant points at the characters, with the header just before them. It does not own the
    // block, so the ByteStringBlock must outlive it.
    V_BYREF(&v) = block_.data() + 8;
    return v;
  }

 private:
  std::vector<char> block_;
};

VARIANT Empty() {
  VARIANT v;
  VariantInit(&v);
  return v;
}
VARIANT Null() {
  VARIANT v = Empty();
  V_VT(&v) = VT_NULL;
  return v;
}
VARIANT Bool(bool b) {
  VARIANT v = Empty();
  V_VT(&v) = VT_BOOL;
  V_BOOL(&v) = b ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}
VARIANT I4(int32_t i) {
  VARIANT v = Empty();
  V_VT(&v) = VT_I4;
  V_I4(&v) = i;
  return v;
}
VARIANT R8(double d, VARTYPE vt = VT_R8) {
  VARIANT v = Empty();
  V_VT(&v) = vt;
  // VT_DATE keeps a double in the same place as VT_R8, so one helper serves both types.
  V_R8(&v) = d;
  return v;
}
VARIANT Cy(int64_t units) {
  VARIANT v = Empty();
  V_VT(&v) = VT_CY;
  // The integer counts ten-thousandths, so 125000 units are 12.5.
  V_CY(&v).int64 = units;
  return v;
}
VARIANT Error(SCODE code) {
  VARIANT v = Empty();
  V_VT(&v) = VT_ERROR;
  V_ERROR(&v) = code;
  return v;
}

// Owns the BSTR variants a test makes.
class VariantTest : public ::testing::Test {
 protected:
  ~VariantTest() override {
    for (auto& v : owned_) VariantClear(&v);
  }
  VARIANT Wide(const wchar_t* s) {
    VARIANT v = Empty();
    V_VT(&v) = VT_BSTR;
    V_BSTR(&v) = SysAllocString(s);
    // The returned copy shares its BSTR with the stored one, so a test must not clear it: the
    // destructor would free the string a second time.
    owned_.push_back(v);
    return v;
  }
  VARIANT Bytes(const std::string& s) {
    SAFEARRAY* a = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(s.size()));
    void* data = nullptr;
    SafeArrayAccessData(a, &data);
    std::memcpy(data, s.data(), s.size());
    // Releases the lock taken by SafeArrayAccessData; an array still locked could not be destroyed
    // by the destructor.
    SafeArrayUnaccessData(a);
    VARIANT v = Empty();
    V_VT(&v) = VT_ARRAY | VT_UI1;
    V_ARRAY(&v) = a;
    owned_.push_back(v);
    return v;
  }
  std::vector<VARIANT> owned_;
};

TEST_F(VariantTest, TypeCodesAndKinds) {
  LONG i = 5;
  VARIANT byRef = Empty();
  V_VT(&byRef) = VT_I4 | VT_BYREF;
  V_I4REF(&byRef) = &i;
  ByteStringBlock bs("abc");
  const struct {
    VARIANT v;
    int32_t code;
    bool emptyOrNull;
    int kind;
  } cases[] = {
      {Empty(), 0, true, vkNone},
      {Null(), 1, true, vkNone},
      {Bool(true), VT_BOOL, false, vkBoolean},
      {I4(1), VT_I4, false, vkInteger},
      {byRef, VT_I4, false, vkInteger},  // the by-reference flag is dropped
      {R8(1), VT_R8, false, vkFloat},
      {R8(1, VT_DATE), VT_DATE, false, vkDateTime},
      {Cy(1), VT_CY, false, vkCurrency},
      {Wide(L"x"), VT_BSTR, false, vkText},
      {bs.Variant(), varByteString, false, vkText},
      {Bytes("ab"), VT_ARRAY | VT_UI1, false, vkText},
      {Error(1), VT_ERROR, false, vkNone},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VariantTypeCode(c.v), c.code) << c.code;
    EXPECT_EQ(IsEmptyOrNull(c.v), c.emptyOrNull) << c.code;
    EXPECT_EQ(VariantKind(c.v), c.kind) << c.code;
  }
}

// A date counts days from 30.12.1899, with the fraction as time of day: 45000.5 is noon on
// 15.03.2023. Before that day the fraction still runs forward, so -1.5 is day -1, 29.12.1899, at
// 12:00. The value 2/3 is rounded to 13 decimals, while 1e20 takes the exponent form.
TEST_F(VariantTest, TextOfValues) {
  ByteStringBlock bs("bytes\xA8");
  ByteStringBlock emptyBs("");
  const struct {
    VARIANT v;
    std::string text;
  } cases[] = {
      {Empty(), ""},
      {Null(), ""},
      {Bool(true), "1"},
      {Bool(false), "0"},
      {I4(42), "42"},
      {I4(-2147483647 - 1), "-2147483648"},
      {R8(0.5), "0.5"},
      {R8(2.0 / 3.0), "0.6666666666667"},
      {R8(1e20), "1.00000000000000000E+0020"},
      {R8(45000.5, VT_DATE), "15.03.2023 12:00"},
      {R8(-1.5, VT_DATE), "29.12.1899 12:00"},
      {Cy(125000), "12.5"},
      {Cy(-5000), "-0.5"},
      {Wide(L"plain"), "plain"},
      {Wide(L"\u0401\u0436"), "\xA8\xE6"},  // narrowed by the fixed Cyrillic table
      {bs.Variant(), "bytes\xA8"},
      {emptyBs.Variant(), ""},
      {Bytes("raw"), "raw"},  // the bytes as they are
      {Bytes("\x01\x02\xFF\x00z"s), "\x01\x02\xFF\x00z"s},
  };
  for (const auto& c : cases) EXPECT_EQ(VariantToTextSafe(c.v), c.text) << c.text;
}

TEST_F(VariantTest, ResultFlagAndDefault) {
  std::string text = "stale";
  EXPECT_FALSE(VariantToText(Error(DISP_E_PARAMNOTFOUND), text));
  EXPECT_EQ(text, "");
  EXPECT_EQ(VariantToTextDef(Error(DISP_E_PARAMNOTFOUND), "def"), "def");
  EXPECT_EQ(VariantToTextDef(Empty(), "def"), "def");
  EXPECT_EQ(VariantToTextDef(Null(), "def"), "def");
  // Zero is a value, not an absence, so it succeeds with "0", whereas empty and null give way to
  // the default.
  EXPECT_TRUE(VariantToText(I4(0), text));
  EXPECT_EQ(text, "0");
  EXPECT_EQ(VariantToTextSafe(Error(1)), "");
}

TEST_F(VariantTest, FailedCoercionRaisesUnlessSafe) {
  VARIANT big = Empty();
  V_VT(&big) = VT_I8;
  V_I8(&big) = 1LL << 40;  // an integer kind that does not fit 32 bits
  std::string text;
  EXPECT_THROW(VariantToText(big, text), EVariantConversionError);
  EXPECT_EQ(VariantToTextSafe(big), "");
  const VARIANT word = Wide(L"not a number");
  VARIANT out = I4(7);
  EXPECT_FALSE(ChangeVariantType(word, VT_I4, out));
  EXPECT_EQ(V_VT(&out), VT_EMPTY);  // emptied even on failure
}

TEST_F(VariantTest, ChangeVariantType) {
  VARIANT out = Empty();
  ASSERT_TRUE(ChangeVariantType(Wide(L"123"), VT_I4, out));
  EXPECT_EQ(V_VT(&out), VT_I4);
  EXPECT_EQ(V_I4(&out), 123);

  ByteStringBlock bs("456");
  ASSERT_TRUE(ChangeVariantType(bs.Variant(), VT_I4, out));  // through a wide string
  EXPECT_EQ(V_I4(&out), 456);

  ASSERT_TRUE(ChangeVariantType(I4(-9), VT_BSTR, out));
  EXPECT_EQ(V_VT(&out), VT_BSTR);
  EXPECT_STREQ(V_BSTR(&out), L"-9");
  // This result is not among the fixture's owned variants, so its BSTR has to be freed here.
  VariantClear(&out);
}

TEST_F(VariantTest, ByteStringThroughAnsiCodePage) {
  if (textplatform::AnsiCodePage() != 1251) GTEST_SKIP() << "ANSI code page is not 1251";
  ByteStringBlock bs("\xC0\xC1");
  VARIANT out = Empty();
  ASSERT_TRUE(ChangeVariantType(bs.Variant(), VT_BSTR, out));
  EXPECT_STREQ(V_BSTR(&out), L"\u0410\u0411");
  VariantClear(&out);
}

// An automation object whose default property is a fixed text, or fails.
class TextObject : public IDispatch {
 public:
  explicit TextObject(const wchar_t* text) : text_(text) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (riid == IID_IUnknown || riid == IID_IDispatch) {
      *out = this;
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  // The test objects live on the stack, so Release must not delete them at zero; the count only
  // serves the check for leaked references.
  ULONG STDMETHODCALLTYPE Release() override { return --refs_; }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                                   UINT*) override {
    if (id != DISPID_VALUE || !text_ || !result) return DISP_E_MEMBERNOTFOUND;
    VariantInit(result);
    V_VT(result) = VT_BSTR;
    // The receiver of the result owns this string and has to free it.
    V_BSTR(result) = SysAllocString(text_);
    return S_OK;
  }
  ULONG refs_ = 1;

 private:
  const wchar_t* text_;
};

TEST_F(VariantTest, AutomationObjectByDefaultProperty) {
  TextObject named(L"Name \u0401");
  VARIANT v = Empty();
  V_VT(&v) = VT_DISPATCH;
  // The pointer is stored without AddRef, so v holds no counted reference and must not be cleared;
  // clearing it would release one too many.
  V_DISPATCH(&v) = &named;
  std::string text;
  EXPECT_TRUE(VariantToText(v, text));
  EXPECT_EQ(text, "Name \xA8");

  TextObject failing(nullptr);
  V_DISPATCH(&v) = &failing;
  text = "stale";
  EXPECT_FALSE(VariantToText(v, text));
  EXPECT_EQ(text, "");
  EXPECT_EQ(VariantToTextDef(v, "def"), "def");
  EXPECT_EQ(named.refs_, 1u);  // temporaries released
}

}  // namespace
