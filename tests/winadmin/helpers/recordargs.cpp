// Test peer: writes its arguments, one per line, to "<first argument>.out", through a
// temporary name so that a reader never sees half a file.
#include <cstdio>
#include <string>

#include <windows.h>

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  const std::string out = std::string(argv[1]) + ".out";
  const std::string tmp = out + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) return 2;
  for (int i = 1; i < argc; ++i) std::fprintf(f, "%s\n", argv[i]);
  std::fclose(f);
  return MoveFileExA(tmp.c_str(), out.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 3;
}
