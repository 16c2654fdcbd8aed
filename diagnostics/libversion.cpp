#include "diagnostics/libversion.h"

#include <string_view>

namespace winutil {

namespace {

// The text of the version, made from its numbers, so that the string macro cannot drift from
// them unnoticed.
constexpr bool TextMatchesNumbers() {
  constexpr int32_t numbers[] = {WINUTIL_VERSION_MAJOR, WINUTIL_VERSION_MINOR, WINUTIL_VERSION_PATCH,
                                 WINUTIL_VERSION_TWEAK};
  char text[48] = {};
  int length = 0;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) text[length++] = '.';
    char digits[12] = {};
    int n = 0;
    int32_t v = numbers[i];
    do {
      digits[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v > 0);
    while (n > 0) text[length++] = digits[--n];
  }
  return std::string_view(text, static_cast<size_t>(length)) == std::string_view(WINUTIL_VERSION_STRING);
}
static_assert(TextMatchesNumbers(), "WINUTIL_VERSION_STRING differs from the version numbers");

}  // namespace

LibraryVersion GetLibraryVersion() {
  return {WINUTIL_VERSION_MAJOR, WINUTIL_VERSION_MINOR, WINUTIL_VERSION_PATCH, WINUTIL_VERSION_TWEAK,
          WINUTIL_VERSION_STRING};
}

}  // namespace winutil
