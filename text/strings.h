// String operations on byte strings (std::string; may hold NULs; positions are 1-based).
#pragma once
#include <string>

bool CharInRanges(char c, const std::string& ranges);
