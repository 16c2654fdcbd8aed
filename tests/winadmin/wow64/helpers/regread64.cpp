// Test peer, built 64-bit: reads the REG_DWORD value argv[2] of HKEY_LOCAL_MACHINE\argv[1] the
// way a 64-bit program does (its own view, the 64-bit one) and exits with the value read, or
// with 1 when the key or the value is not there (the tests write other values).
#include <windows.h>

int main(int argc, char** argv) {
  if (argc != 3) return 1;
  DWORD value = 0, size = sizeof value, type = REG_NONE;
  if (RegGetValueA(HKEY_LOCAL_MACHINE, argv[1], argv[2], RRF_RT_REG_DWORD, &type, &value, &size) != ERROR_SUCCESS)
    return 1;
  return static_cast<int>(value);
}
