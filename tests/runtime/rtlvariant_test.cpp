// The runtime's variant: byte-string payloads, assignment, clear and the text conversion.
#include "runtime/rtlvariant.h"

#include <gtest/gtest.h>


namespace {

// Watches a byte string's reference count while variants take, copy and drop it. RtlVarFromStr
// stores the string's own pointer and adds a reference, RtlVarCopy releases what the target held
// before, and RtlVarClear gives the reference back. RtlVarToStr replaces the target's string on
// success and leaves it alone when it throws.
TEST(RtlVariant, ByteStringPayloadIsCountedByCopyAndClear) {
  RtlString text("payload");
  RtlVariant a;
  RtlVarFromStr(a.get(), text.get());
  EXPECT_EQ(a.type(), varString);
  EXPECT_EQ(V_BYREF(a.get()), text.get());
  EXPECT_EQ(RtlStrRefCount(text.get()), 2);
  {
    RtlVariant b = a;
    EXPECT_EQ(RtlStrRefCount(text.get()), 3);
    RtlVarCopy(b.get(), b.get());
    EXPECT_EQ(RtlStrRefCount(text.get()), 3);
    EXPECT_EQ(b.type(), varString);
  }
  EXPECT_EQ(RtlStrRefCount(text.get()), 2);
  RtlVarClear(a.get());
  EXPECT_EQ(a.type(), VT_EMPTY);
  EXPECT_EQ(RtlStrRefCount(text.get()), 1);
}

TEST(RtlVariant, AssignmentReleasesThePreviousValue) {
  RtlString first("first");
  RtlVariant dest, src;
  RtlVarFromStr(dest.get(), first.get());
  V_VT(src.get()) = VT_I4;
  V_I4(src.get()) = 42;
  RtlVarCopy(dest.get(), src.get());
  EXPECT_EQ(RtlStrRefCount(first.get()), 1);
  EXPECT_EQ(dest.type(), VT_I4);
  EXPECT_EQ(V_I4(dest.get()), 42);
}

struct ToTextCase {
  const char* name;
  VARTYPE vt;
  LONG value;
  const char* text;
};

TEST(RtlVariant, ToTextConvertsThroughOle) {
  const ToTextCase cases[] = {
      {"int", VT_I4, 12345, "12345"},
      {"negative", VT_I4, -7, "-7"},
      {"byte", VT_UI1, 255, "255"},
      {"short", VT_I2, -300, "-300"},
      {"empty", VT_EMPTY, 0, ""},
  };
  for (const auto& c : cases) {
    RtlVariant v;
    V_VT(v.get()) = c.vt;
    // Only the union member that belongs to the type is set, and the table's values fit it: 255 a
    // BYTE, -300 a SHORT. VT_EMPTY has no value to set.
    if (c.vt == VT_UI1) V_UI1(v.get()) = static_cast<BYTE>(c.value);
    else if (c.vt == VT_I2) V_I2(v.get()) = static_cast<SHORT>(c.value);
    else if (c.vt == VT_I4) V_I4(v.get()) = c.value;
    // Starts filled, so the empty row proves that the old text is really replaced.
    RtlString out("previous");
    RtlVarToStr(v.get(), out.field());
    EXPECT_EQ(out.view(), c.text) << c.name;
  }
}

TEST(RtlVariant, ToTextOfBstrAndByteString) {
  RtlVariant w;
  V_VT(w.get()) = VT_BSTR;
  V_BSTR(w.get()) = SysAllocString(L"Host.Example");
  RtlString out;
  RtlVarToStr(w.get(), out.field());
  EXPECT_EQ(out.view(), "Host.Example");

  RtlString text("direct");
  RtlVariant s;
  RtlVarFromStr(s.get(), text.get());
  RtlVarToStr(s.get(), out.field());
  EXPECT_EQ(out.get(), text.get()) << "a byte string converts without a copy";
}

TEST(RtlVariant, ToTextRejectsNullAndLeavesTheTarget) {
  RtlVariant v;
  V_VT(v.get()) = VT_NULL;
  RtlString out("kept");
  // Comparing the pointer as well shows that the target was not released and filled again with
  // equal text.
  const char* before = out.get();
  try {
    RtlVarToStr(v.get(), out.field());
    FAIL() << "null converted";
  } catch (const EVariantError& e) {
    EXPECT_EQ(e.SourceType(), VT_NULL);
    EXPECT_NE(std::string(e.what()).find("String"), std::string::npos);
  }
  EXPECT_EQ(out.get(), before);
  EXPECT_EQ(out.view(), "kept");
}

}  // namespace
