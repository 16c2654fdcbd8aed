/// \file
/// Export marker of the runtime DLL (rtl.dll). The host and the module both import from it, so a
/// string or variant made on one side can be released by the other through the same functions.
#pragma once
#include "base/version.h"

#ifdef PK_RTL_BUILD
/// Marks what the runtime DLL exports: exported while it is built, imported by its users.
#define PK_RTL_API __declspec(dllexport)
#else
/// Marks what the runtime DLL exports: exported while it is built, imported by its users.
#define PK_RTL_API __declspec(dllimport)
#endif
