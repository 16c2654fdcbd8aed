// The native build's answers to the text layer's platform questions, reached from a win32 test
// program through the DLL nativetables.dll: the program links the real calls under the same
// names, so the tables live in a module of their own and come back as plain function pointers.
#pragma once
#include <cstdint>

namespace winutil::test {

struct NativeTextTables {
  void (*CharUpperBuff)(char* buf, uint32_t len);
  int (*CompareString)(uint32_t locale, uint32_t flags, const char* p1, int len1, const char* p2, int len2);
  void (*CharToOemBuff)(const char* src, char* dst, uint32_t len);
  int (*LocaleDecimalSeparator)(char* buf, int size);
  int (*WideCharToAnsi)(char16_t w, char* out, int size);
};

}  // namespace winutil::test

#ifdef PK_NATIVETABLES_BUILD
#define PK_NATIVETABLES_API __declspec(dllexport)
#else
#define PK_NATIVETABLES_API __declspec(dllimport)
#endif

// The only export: the tables of text/textplatform_native.cpp.
extern "C" PK_NATIVETABLES_API const winutil::test::NativeTextTables* PkNativeTextTables();
