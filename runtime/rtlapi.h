// Export marker of the runtime DLL (rtl.dll). The host and the module both import from it, so a
// string or variant made on one side can be released by the other through the same functions.
#pragma once

#ifdef RTL_BUILD
#define RTL_API __declspec(dllexport)
#else
#define RTL_API __declspec(dllimport)
#endif
