/// \file
/// The few platform services the portable text layer needs. On Windows they are the real calls
/// (textplatform_win.cpp); the native build answers with tables for the library's home code
/// pages, 1251 (ANSI) and 866 (OEM), and the Russian locale's "," separator
/// (textplatform_native.cpp).
#pragma once
#include "base/version.h"
#include <cstdint>

namespace winutil {

/// The platform seam of the text layer.
namespace textplatform {
void CharUpperBuff(char* buf, uint32_t len);                        ///< CharUpperBuffA
int CompareString(uint32_t locale, uint32_t flags, const char* p1, int len1, const char* p2, int len2);  ///< CompareStringA
void CharToOemBuff(const char* src, char* dst, uint32_t len);       ///< CharToOemBuffA
int LocaleDecimalSeparator(char* buf, int size);                    ///< GetLocaleInfoA(GetThreadLocale(), LOCALE_SDECIMAL)
int WideCharToAnsi(char16_t w, char* out, int size);                ///< WideCharToMultiByte(CP_ACP)
uint32_t ClockSeed();                                               ///< A clock reading for seeding.
uint32_t AnsiCodePage();                                            ///< GetACP
uint32_t OemCodePage();                                             ///< GetOEMCP
}  // namespace textplatform

}  // namespace winutil
