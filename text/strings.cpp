#include "text/strings.h"

bool CharInRanges(char c, std::string_view ranges) {
  const unsigned char u = static_cast<unsigned char>(c);
  const size_t n = ranges.size();
  size_t i = 0;
  for (; i + 1 < n; i += 2) {
    if (static_cast<unsigned char>(ranges[i]) <= u && u <= static_cast<unsigned char>(ranges[i + 1]))
      return true;
  }
  return i < n && static_cast<unsigned char>(ranges[i]) == u;
}
