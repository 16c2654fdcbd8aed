/// \file
/// <windows.h> for the library's headers, as the includer set it up: they neither define nor
/// undefine any of the SDK's settings or macros, and work with or without WIN32_LEAN_AND_MEAN
/// and NOMINMAX. They need Windows XP's declarations, so a lower _WIN32_WINNT stops here with one
/// sentence instead of a page of undeclared names.
#pragma once
#include "base/version.h"
#include <windows.h>

#if defined(_WIN32_WINNT) && _WIN32_WINNT < 0x0501
#error "winutil needs _WIN32_WINNT 0x0501 (Windows XP) or later; this translation unit sets a lower value."
#endif
