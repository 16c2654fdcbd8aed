/// \file
/// Reduces a web address to its bare host name, for the host.
#pragma once
#include "plugin/cTypes.h"

/// Reduces a web address to its bare host name ("http://www.Example.com/index.html" gives
/// "Example.com").
/// url: the address as any variant with a text; result: assigned a byte-string variant. A value
/// without a text raises the runtime's EVariantError and leaves result as it was.
extern "C" void PK_REGISTER ConvertToSimpleUrl(const VARIANT* url, VARIANT* result);
