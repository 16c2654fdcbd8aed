/// \file
/// The text rule of URL simplification, apart from the variants and strings of the host
/// boundary: portable, so the native build can fuzz it.
#pragma once
#include <string_view>

/// The bare host name of a web address, without an "http://" scheme, everything from the first
/// "/" after it on, and one leading "www.". `upper` is the same text upper-cased (the system's
/// ANSI upper-casing, same length); it serves only for the two prefix tests, which ignore letter
/// case. The result is a part of `text`, in its letter case.
std::string_view SimplifyUrl(std::string_view text, std::string_view upper);
