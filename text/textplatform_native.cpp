// The text layer's platform services outside Windows. They answer as Windows does for the
// library's home setting: ANSI code page 1251, OEM code page 866 and the Russian locale, whose
// decimal separator is ",".
#include "text/textplatform.h"

#include <chrono>
#include <cstring>

namespace winutil {

namespace textplatform {
namespace {

// Unicode of the bytes 0x80..0xBF of code page 1251; 0x98, which names no character, stands for
// the control code of the same value.
constexpr char16_t kCp1251High[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
};

char16_t Cp1251ToUnicode(unsigned char c) {
  if (c < 0x80) return c;
  if (c >= 0xC0) return static_cast<char16_t>(c + 848);
  return kCp1251High[c - 0x80];
}

bool UnicodeToCp1251(char16_t w, unsigned char& out) {
  if (w < 0x80) {
    out = static_cast<unsigned char>(w);
    return true;
  }
  if (w >= 0x0410 && w <= 0x044F) {
    out = static_cast<unsigned char>(w - 848);
    return true;
  }
  for (int i = 0; i < 64; ++i)
    if (kCp1251High[i] == w && w != 0) {
      out = static_cast<unsigned char>(0x80 + i);
      return true;
    }
  return false;
}

// Upper case of a 1251 character: Latin a-z, Cyrillic а-я (0xE0..0xFF) and the letters of the
// 0x80..0xBF block whose capitals stand elsewhere in it.
unsigned char UpperCp1251(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 32);
  if (c >= 0xE0) return static_cast<unsigned char>(c - 32);
  switch (c) {
    case 0x83: return 0x81;  // ѓ
    case 0x90: return 0x80;  // ђ
    case 0x9A: return 0x8A;  // љ
    case 0x9C: return 0x8C;  // њ
    case 0x9D: return 0x8D;  // ќ
    case 0x9E: return 0x8E;  // ћ
    case 0x9F: return 0x8F;  // џ
    case 0xA2: return 0xA1;  // ў
    case 0xB3: return 0xB2;  // і
    case 0xB4: return 0xA5;  // ґ
    case 0xB8: return 0xA8;  // ё
    case 0xBA: return 0xAA;  // є
    case 0xBC: return 0xA3;  // ј
    case 0xBE: return 0xBD;  // ѕ
    case 0xBF: return 0xAF;  // ї
    default: return c;
  }
}

// Primary sort weight for the comparison: letters in alphabetical order after the digits, Latin
// before Cyrillic, everything else by its Unicode value below them. Ё sorts as Е and differs from
// it only by its diacritic, which decides only between texts that are otherwise equal.
uint32_t SortWeight(unsigned char c, bool ignoreCase) {
  if (ignoreCase) c = UpperCp1251(c);
  char16_t u = Cp1251ToUnicode(c);
  if (u == 0x0401) u = 0x0415;
  if (u == 0x0451) u = 0x0435;
  if (u >= 0x0410 && u <= 0x044F) return 0x20000 + (u - 0x0410);
  if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z')) return 0x10000 + u;
  return u;
}

bool HasDiacritic(unsigned char c) { return c == 0xA8 || c == 0xB8; }

}  // namespace

void CharUpperBuff(char* buf, uint32_t len) {
  for (uint32_t i = 0; i < len; ++i) buf[i] = static_cast<char>(UpperCp1251(static_cast<unsigned char>(buf[i])));
}

int CompareString(uint32_t, uint32_t flags, const char* p1, int len1, const char* p2, int len2) {
  if (!p1 || !p2) return 0;
  if (len1 < 0) len1 = static_cast<int>(std::strlen(p1));
  if (len2 < 0) len2 = static_cast<int>(std::strlen(p2));
  const bool ignoreCase = (flags & 1) != 0;
  const int n = len1 < len2 ? len1 : len2;
  for (int i = 0; i < n; ++i) {
    const uint32_t a = SortWeight(static_cast<unsigned char>(p1[i]), ignoreCase);
    const uint32_t b = SortWeight(static_cast<unsigned char>(p2[i]), ignoreCase);
    if (a != b) return a < b ? 1 : 3;
  }
  if (len1 != len2) return len1 < len2 ? 1 : 3;
  for (int i = 0; i < n; ++i) {
    const bool a = HasDiacritic(static_cast<unsigned char>(p1[i]));
    const bool b = HasDiacritic(static_cast<unsigned char>(p2[i]));
    if (a != b) return b ? 1 : 3;
  }
  return 2;
}

void CharToOemBuff(const char* src, char* dst, uint32_t len) {
  for (uint32_t i = 0; i < len; ++i) {
    const unsigned char c = static_cast<unsigned char>(src[i]);
    unsigned char o;
    if (c < 0x80)
      o = c;
    else if (c >= 0xC0 && c <= 0xEF)
      o = static_cast<unsigned char>(c - 0x40);  // А..п
    else if (c >= 0xF0)
      o = static_cast<unsigned char>(c - 0x10);  // р..я
    else {
      switch (c) {
        case 0xA8: o = 0xF0; break;  // Ё
        case 0xB8: o = 0xF1; break;  // ё
        case 0xAA: o = 0xF2; break;  // Є
        case 0xBA: o = 0xF3; break;  // є
        case 0xAF: o = 0xF4; break;  // Ї
        case 0xBF: o = 0xF5; break;  // ї
        case 0xA1: o = 0xF6; break;  // Ў
        case 0xA2: o = 0xF7; break;  // ў
        case 0xB0: o = 0xF8; break;  // °
        case 0xB7: o = 0xFA; break;  // ·
        case 0xB9: o = 0xFC; break;  // №
        case 0xA4: o = 0xFD; break;  // ¤
        case 0xA0: o = 0xFF; break;  // no-break space
        // Characters 866 lacks go to their closest look-alike, as the system's best fit does.
        case 0x82: case 0x91: case 0x92: o = '\''; break;  // low and curly single quotes
        case 0x84: case 0x93: case 0x94: o = '"'; break;   // low and curly double quotes
        case 0x85: o = ':'; break;                         // ellipsis
        case 0x86: o = 0xC5; break;                        // dagger: box cross
        case 0x87: o = 0xD8; break;                        // double dagger: box double cross
        case 0x89: o = '%'; break;                         // per mille
        case 0x8B: case 0xAB: o = '<'; break;              // angle quotes
        case 0x9B: case 0xBB: o = '>'; break;
        case 0x95: o = 0x07; break;                        // bullet
        case 0x96: case 0x97: case 0xAD: o = '-'; break;   // dashes, soft hyphen
        case 0x99: o = 'T'; break;                         // trade mark
        case 0xA6: o = 0xB3; break;                        // broken bar: box vertical
        case 0xA7: o = 0x15; break;                        // section sign
        case 0xA9: o = 'c'; break;                         // copyright
        case 0xAC: o = 0xBF; break;                        // not sign: box corner
        case 0xAE: o = 'R'; break;                         // registered
        case 0xB1: o = '+'; break;                         // plus-minus
        case 0xB5: o = 0xE7; break;                        // micro sign: Greek tau
        case 0xB6: o = 0x14; break;                        // pilcrow
        default: o = '?'; break;
      }
    }
    dst[i] = static_cast<char>(o);
  }
}

int LocaleDecimalSeparator(char* buf, int size) {
  if (size < 2) return 0;
  buf[0] = ',';
  buf[1] = '\0';
  return 2;
}

int WideCharToAnsi(char16_t w, char* out, int size) {
  if (size < 1) return 0;
  unsigned char b;
  out[0] = UnicodeToCp1251(w, b) ? static_cast<char>(b) : '?';
  return 1;
}

uint32_t ClockSeed() {
  const auto t = std::chrono::steady_clock::now().time_since_epoch().count();
  return static_cast<uint32_t>(t) ^ static_cast<uint32_t>(static_cast<uint64_t>(t) >> 32);
}

uint32_t AnsiCodePage() { return 1251; }

uint32_t OemCodePage() { return 866; }

}  // namespace textplatform

}  // namespace winutil
