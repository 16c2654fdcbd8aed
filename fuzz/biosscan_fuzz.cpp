// Runs every BIOS scanner on an arbitrary image. The image is the input itself (cut to the
// image size), copied into a heap block of exactly that size, so ASan reports any read past the
// image's end. A short input is a short image, which the scanners must take as well; the
// corpus holds full-size images for the fixed places near the end. Nothing is padded: padding
// every input to the full size made each run scan 8 KB of zeros.
//
// The date and the serial number are compared with a plain reference written here from the
// scanning rules: every check walks its bytes one by one, and the searches try the offsets one
// by one in the order the rules give (the fixed places, then the upper half from its end, the
// lower half from its start, strict before relaxed). The library reads the same outcome from
// tables built once per image; a wrong order or a wrong boundary shows as a different result.
// The version and copyright texts are compared the same way: the whole-text form at the two
// fixed places, the makers' copyright places with their signatures standing in for the version,
// then the copyright markers tried at every offset, strict ones before loose ones.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "sysinfo/biosscan.h"

using namespace winutil;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// --- The reference ---

struct Image {
  std::string_view s;
  int Avail(int p) const { return p >= 0 && p < static_cast<int>(s.size()) ? static_cast<int>(s.size()) - p : 0; }
  unsigned char At(int p) const { return static_cast<unsigned char>(s[static_cast<size_t>(p)]); }
  std::string Bytes(int p, int n) const { return std::string(s.substr(static_cast<size_t>(p), static_cast<size_t>(n))); }
};

bool Digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool Alnum(unsigned char c) { return Digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
unsigned char Folded(unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c; }

bool Signature(const Image& im, int p, std::string_view sig) {
  if (im.Avail(p) < static_cast<int>(sig.size())) return false;
  for (size_t i = 0; i < sig.size(); ++i)
    if (Folded(im.At(p + static_cast<int>(i))) != Folded(static_cast<unsigned char>(sig[i]))) return false;
  return true;
}

bool DateSeparator(unsigned char c, bool relaxed) {
  return c == '/' || (relaxed && (c == '-' || c == '.' || c == '\\'));
}

std::string RefCheckDate(const Image& im, int p, bool relaxed, std::string& fallback) {
  if (im.Avail(p) < 8) return "";
  auto c = [&](int i) { return im.At(p + i); };
  auto num = [&](int i) { return (c(i) - '0') * 10 + (c(i + 1) - '0'); };
  if (!Digit(c(0)) || !Digit(c(1)) || !DateSeparator(c(2), relaxed) || !Digit(c(3)) || !Digit(c(4)) ||
      c(5) != c(2) || !Digit(c(6)) || !Digit(c(7)))
    return "";
  int month = num(0), day = num(3);
  if (month > 12) std::swap(month, day);
  if (month < 1 || month > 12 || day < 1 || day > 31) return "";
  int year = num(6), length = 8;
  if (year >= 10 && year < 30 && im.Avail(p) >= 10 && Digit(c(8)) && Digit(c(9))) {
    year = year * 100 + num(8);
    length = 10;
  }
  if (day == 31 && month == 12 && year == 99) {
    if (fallback.empty()) fallback = im.Bytes(p, 8);
    return "";
  }
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  const int lengths[12] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (day > lengths[month - 1]) return "";
  return im.Bytes(p, length);
}

std::string RefDate(const Image& im) {
  std::string fallback;
  std::string r = RefCheckDate(im, 0x1FF5, true, fallback);
  const bool ami = Signature(im, 0x1400, "AMIBIOS");
  if (r.empty() && ami) r = RefCheckDate(im, 0x1410, true, fallback);
  if (r.empty() && !ami && Signature(im, 0x1FEA, "COMPAQ")) r = RefCheckDate(im, 0x1FCA, true, fallback);
  for (const bool relaxed : {false, true}) {
    for (int p = 0x1FFF; r.empty() && p >= 0x1000; --p) r = RefCheckDate(im, p, relaxed, fallback);
    for (int p = 0x0000; r.empty() && p <= 0x0FFF; ++p) r = RefCheckDate(im, p, relaxed, fallback);
  }
  return r.empty() ? fallback : r;
}

bool Blank(unsigned char c) { return c <= 32; }

// The serial number at its fixed place: the clean-text rule with minimum length 3, the letters,
// digits and / - . \ kept, and at least half of the text kept.
std::string RefCleanSerial(std::string text) {
  auto trimRight = [](std::string& t) {
    while (!t.empty() && Blank(static_cast<unsigned char>(t.back()))) t.pop_back();
  };
  if (text.size() < 3) return "";
  size_t b = 0;
  while (b < text.size() && Blank(static_cast<unsigned char>(text[b]))) ++b;
  text.erase(0, b);
  trimRight(text);
  if (text.size() < 3) return "";
  for (size_t i = 0; i < text.size(); ++i)
    if (static_cast<unsigned char>(text[i]) < 32) {
      text.resize(i);
      if (text.size() < 3) return "";
      trimRight(text);
      if (text.size() < 3) return "";
      break;
    }
  std::string kept;
  for (const char ch : text) {
    const unsigned char u = static_cast<unsigned char>(ch);
    if (Alnum(u) || ch == '/' || ch == '-' || ch == '.' || ch == '\\') kept += ch;
  }
  if (kept.size() < 3 || text.size() > kept.size() * 100 / 50) return "";
  if (kept.size() < text.size()) {
    trimRight(kept);
    if (kept.size() < 3) return "";
  }
  return kept;
}

std::string RefSerialCandidate(const Image& im, int p, bool fixedPlace, bool relaxed) {
  int n = im.Avail(p);
  if (n <= 3) return "";
  n = std::min(n, 128);
  if (fixedPlace) {
    std::string text = im.Bytes(p, n);
    return RefCleanSerial(text.substr(0, text.find('\0')));
  }
  if (n < 16 || !Alnum(im.At(p))) return "";
  bool nonZero = false;
  int last = 0, longestRun = 0, finishedRuns = 0, run = 0, previousDiff = 0;
  for (int i = 1; i < n; ++i) {
    const unsigned char c = im.At(p + i);
    if (Alnum(c)) {
      if (c != '0') nonZero = true;
      last = i;
      longestRun = std::max({longestRun, finishedRuns, run});
    } else if (!(c == '/' || c == '-' || c == '_' || (relaxed && (c == '.' || c == '\\' || c == ':')))) {
      break;
    }
    const int d = std::abs(static_cast<int>(c) - static_cast<int>(im.At(p + i - 1)));
    if (d == previousDiff) {
      ++run;
    } else {
      finishedRuns = std::max(finishedRuns, run);
      run = 1;
      previousDiff = d;
    }
  }
  const int m = last + 1;
  if (!nonZero || m < 16 || m <= 2 * longestRun) return "";
  return im.Bytes(p, m);
}

std::string RefSerial(const Image& im) {
  std::string r = RefSerialCandidate(im, 0x0C71, true, false);
  const bool ami = Signature(im, 0x1400, "AMIBIOS");
  if (r.empty() && ami) r = RefSerialCandidate(im, 0x1478, false, true);
  if (r.empty() && !ami && Signature(im, 0x1FEA, "COMPAQ")) r = RefSerialCandidate(im, 0x0000, false, true);
  for (const bool relaxed : {false, true})
    for (int p = 0; r.empty() && p <= 0x1FFF; ++p) r = RefSerialCandidate(im, p, false, relaxed);
  return r;
}

// The bytes from p to lastOffset, at most 255 and never past the image.
std::string_view RefWindow(const Image& im, int p, int lastOffset) {
  const int n = std::min({lastOffset - p + 1, 255, im.Avail(p)});
  return n <= 3 ? std::string_view() : im.s.substr(static_cast<size_t>(p), static_cast<size_t>(n));
}

std::string_view RefTrim(std::string_view t) {
  while (!t.empty() && Blank(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
  while (!t.empty() && Blank(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
  return t;
}

std::string RefWholeText(std::string_view w) {
  const size_t zero = w.find('\0');
  if (w.empty() || zero == std::string_view::npos) return "";
  const std::string_view t = RefTrim(w.substr(0, zero));
  if (t.size() <= 3) return "";
  size_t high = 0;
  bool control = false;
  for (const char ch : t) {
    high += static_cast<unsigned char>(ch) >= 127;
    control = control || static_cast<unsigned char>(ch) < 32;
  }
  if (control) high = t.size();
  return t.size() > 4 * high ? std::string(t) : "";
}

// The marker at pos, letters in either case, then the blanks after it.
bool RefMarker(std::string_view w, std::string_view marker, size_t& pos) {
  if (pos + marker.size() > w.size()) return false;
  for (size_t i = 0; i < marker.size(); ++i)
    if (Folded(static_cast<unsigned char>(w[pos + i])) != Folded(static_cast<unsigned char>(marker[i]))) return false;
  pos += marker.size();
  while (pos < w.size() && w[pos] == ' ') ++pos;
  return true;
}

std::string RefMarkedText(std::string_view w, bool loose, bool afterMarker) {
  if (w.empty()) return "";
  size_t pos = 0;
  if (loose) {
    const bool sign = RefMarker(w, "(C)", pos);
    if (RefMarker(w, "Copyright", pos) && !sign) RefMarker(w, "(C)", pos);
  } else {
    for (const char* marker : {"Copyright (C)", "(C) Copyright", "Copyright(C)", "(C)Copyright"})
      if (RefMarker(w, marker, pos)) break;
  }
  if (pos == 0) return "";
  size_t end = pos;
  for (; end < w.size(); ++end) {
    const unsigned char c = static_cast<unsigned char>(w[end]);
    if (c < 32 || c == '*' || c == '=' || c >= 127) break;
    if (c == '.') {
      ++end;
      break;
    }
  }
  if (end - pos <= 3) return "";
  const std::string_view t = RefTrim(afterMarker ? w.substr(pos, end - pos) : w.substr(0, end));
  return t.size() > 3 ? std::string(t) : "";
}

void RefVersionAndCopyright(const Image& im, std::string& v, std::string& c) {
  const int last = static_cast<int>(im.s.size()) - 1;
  v = RefWholeText(RefWindow(im, 0x0061, 0x0090));
  c = RefWholeText(RefWindow(im, 0x0091, last));
  const bool ami = Signature(im, 0x1400, "AMIBIOS");
  if (v.empty() || c.empty()) {
    if (ami || Signature(im, 0x1FEA, "COMPAQ")) {
      const std::string t = RefMarkedText(RefWindow(im, ami ? 0x00CB : 0x005E, last), true, false);
      if (!t.empty()) {
        v = ami ? im.Bytes(0x1400, 7) : im.Bytes(0x1FEA, 6);
        c = t;
      }
    }
  }
  if (!v.empty() && !c.empty()) return;
  for (const bool loose : {false, true}) {
    for (int k = 0; k <= last; ++k) {
      const std::string t = RefMarkedText(RefWindow(im, k, last), loose, false);
      if (t.empty()) continue;
      const std::string u = RefMarkedText(RefWindow(im, k, last), loose, true);
      if (!u.empty()) v = u;
      c = t;
      return;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t n = size < static_cast<size_t>(kBIOSImageSize) ? size : static_cast<size_t>(kBIOSImageSize);
  const std::vector<char> image(data, data + n);
  const std::string_view view(image.data(), image.size());
  const Image im{view};

  Check(ScanBIOSDate(view) == RefDate(im));
  Check(ScanBIOSSerialNumber(view) == RefSerial(im));
  std::string version, copyright;
  ScanBIOSVersionAndCopyright(view, version, copyright);
  Check(version.size() <= 255 && copyright.size() <= 255);
  std::string refVersion, refCopyright;
  RefVersionAndCopyright(im, refVersion, refCopyright);
  Check(version == refVersion && copyright == refCopyright);
  return 0;
}
