// For test programs that start children reading their output through a pipe, where a child
// needs the window desktop (OLE does): the first process that needs it starts Wine's desktop
// process, which then keeps that process's output handles open for the rest of the session.
// Started here first, with its output going nowhere, it leaves the children's output pipes to
// the children. Including this header in one source of a test program registers it.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

class DesktopFirst : public ::testing::Environment {
 public:
  void SetUp() override {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE nul = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                             OPEN_EXISTING, 0, nullptr);
    const DWORD ids[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    HANDLE saved[3];
    for (int i = 0; i < 3; ++i) {
      saved[i] = GetStdHandle(ids[i]);
      SetStdHandle(ids[i], nul);
    }
    GetDesktopWindow();
    for (int i = 0; i < 3; ++i) SetStdHandle(ids[i], saved[i]);
    CloseHandle(nul);
  }
};
inline const auto* const kDesktopFirst = ::testing::AddGlobalTestEnvironment(new DesktopFirst);
