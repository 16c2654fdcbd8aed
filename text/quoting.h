/// \file
/// Embedding values in other text and byte strings, and getting them back: conditional quoting,
/// C-style backslash escapes, lists of single-quoted values, and length-prefixed fields.
///
/// Quoted value list: `'value' 'it''s' ...` (each single quote inside doubled, one blank between
/// values when written; text outside the quotes is ignored when reading).
/// Field list: each field is a signed 32-bit little-endian length n >= 0 and n raw bytes.
#pragma once
#include "base/version.h"
#include <cstdint>
#include <string>
#include <string_view>

namespace winutil {

/// The value, or q + value + q when it needs quoting: when force is set, or when a character is
/// q (unless noDoubling), is outside the printable range list, is in the special range list, or
/// is first or last and in the edge range list. Inside the quotes q is doubled unless noDoubling.
std::string QuoteIfNeeded(std::string_view value, char q, std::string_view printable,
                          std::string_view special, std::string_view edge, bool noDoubling, bool force);
/// How the debug log writes a string value: escaped, and in double quotes when it has blanks.
std::string QuoteForLog(std::string_view value);

/// C-style escapes: TAB, LF, CR as `\t \n \r`; backslash and the characters of backslashSet as
/// `\c`; other control characters, 127 and the characters of hexSet as `\xHH`. The two sets are
/// plain character sets. With keepCRLF a CR LF pair stays as it is.
std::string EscapeC(std::string_view value, std::string_view backslashSet, std::string_view hexSet,
                    bool keepCRLF);
/// Reads C-style escapes: `\a \b \f \n \r \t \v` (either case), octal `\ooo`, `\xHH`; any other
/// escaped character stands for itself. Never longer than the text.
std::string UnescapeC(std::string_view text);

/// Appends value to a quoted value list: a blank after a non-empty prefix, then the value in
/// single quotes with its own single quotes doubled.
std::string AppendQuoted(std::string_view prefix, std::string_view value);
/// Reads the quoted value at or after position (1-based) and moves position to the next quoted
/// value, or to Length + 1. False, with an empty value, when there is no quote left.
bool FindQuoted(std::string_view text, int32_t& position, std::string& value);
/// The first quoted value, or def when there is none; text keeps what starts at the next one.
std::string TakeQuoted(std::string& text, std::string_view def);

/// Appends value to a field list as one length-prefixed field.
std::string AppendField(std::string_view list, std::string_view value);
/// Takes the first field off the list and returns its value.
/// Failures (too short, a length below 0 or beyond the bytes present) give def, leave the input
/// as it was and set *failed when failed is given. Nothing outside the given bytes is read.
std::string TakeField(std::string& list, std::string_view def, bool* failed = nullptr);
/// TakeField over raw memory: p and remaining advance past the field on success. With
/// lengthOnly the value is the field's 4 length bytes instead of its contents.
std::string TakeFieldFromMemory(const char*& p, int32_t& remaining, std::string_view def,
                                bool* failed = nullptr, bool lengthOnly = false);

}  // namespace winutil
