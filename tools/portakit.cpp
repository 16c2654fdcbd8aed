// portakit.exe: the library's command processor on the console.
#include "cmdproc/cmdproc.h"

using namespace winutil;

int main() { return ExecuteConsoleCommand(); }
