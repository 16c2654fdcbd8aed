// The text layer's platform services on Windows: the ANSI entry points themselves.
#include "text/textplatform.h"

#include <windows.h>

namespace winutil {

// <windows.h> maps these names to their A/W variants; the seam's own names must stay as declared.
#undef CharUpperBuff
#undef CompareString
#undef CharToOemBuff

namespace textplatform {

void CharUpperBuff(char* buf, uint32_t len) { ::CharUpperBuffA(buf, len); }

int CompareString(uint32_t locale, uint32_t flags, const char* p1, int len1, const char* p2, int len2) {
  return ::CompareStringA(locale, flags, p1, len1, p2, len2);
}

void CharToOemBuff(const char* src, char* dst, uint32_t len) { ::CharToOemBuffA(src, dst, len); }

int LocaleDecimalSeparator(char* buf, int size) {
  return ::GetLocaleInfoA(::GetThreadLocale(), LOCALE_SDECIMAL, buf, size);
}

int WideCharToAnsi(char16_t w, char* out, int size) {
  const wchar_t wc = static_cast<wchar_t>(w);
  return ::WideCharToMultiByte(CP_ACP, 0, &wc, 1, out, size, nullptr, nullptr);
}

uint32_t ClockSeed() {
  LARGE_INTEGER t;
  if (::QueryPerformanceCounter(&t)) return static_cast<uint32_t>(t.LowPart ^ static_cast<uint32_t>(t.HighPart));
  return ::GetTickCount();
}

uint32_t AnsiCodePage() { return ::GetACP(); }

uint32_t OemCodePage() { return ::GetOEMCP(); }

}  // namespace textplatform

}  // namespace winutil
