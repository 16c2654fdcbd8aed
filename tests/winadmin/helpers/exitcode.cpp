// Test peer: exits with the code given as its only argument (decimal or 0x hexadecimal).
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 2) return 0;
  return static_cast<int>(std::strtoul(argv[1], nullptr, 0));
}
