// Test DLL built from the library: the name GetOwnFileName gives inside a DLL.
#include <cstring>
#include <string>

#include "files/paths.h"

using namespace winutil;

// Copies the name (cut to the buffer, always terminated) and returns its full length.
extern "C" __declspec(dllexport) int OwnFileName(char* buffer, int size) {
  const std::string name = GetOwnFileName();
  if (size > 0) {
    const size_t n = name.size() < static_cast<size_t>(size - 1) ? name.size() : static_cast<size_t>(size - 1);
    std::memcpy(buffer, name.data(), n);
    buffer[n] = '\0';
  }
  return static_cast<int>(name.size());
}
