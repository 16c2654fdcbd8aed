/// \file
/// BIOS identification strings found in an image of the top 8 KB of the first megabyte.
///
/// The image holds physical memory 0xFE000..0xFFFFF: image offset k is physical 0xFE000 + k.
/// Everything here is a pure function of the image (no Windows calls, no state), so the same
/// code runs on a freshly read image and on one a test or a fuzzer made up. Offsets are image
/// offsets, 0-based. The image is passed as a byte view; it is meant to be kBIOSImageSize bytes,
/// and a shorter one simply ends earlier: no function reads a byte outside the view.
#pragma once
#include "base/version.h"
#include <string>
#include <string_view>

namespace winutil {

inline constexpr int kBIOSImageSize = 8192;  ///< The image's size: the top 8 KB of the first megabyte.
inline constexpr unsigned kBIOSImagePhysicalBase = 0xFE000;  ///< The physical address of image offset 0.

// Fixed places of the image.
inline constexpr int kBIOSDateOffset = 0x1FF5;         ///< Standard BIOS date, 8 characters.
inline constexpr int kAMISignatureOffset = 0x1400;     ///< "AMIBIOS"
inline constexpr int kAMIDateOffset = 0x1410;          ///< AMI: the date.
inline constexpr int kAMISerialOffset = 0x1478;        ///< AMI: the serial number.
inline constexpr int kAMICopyrightOffset = 0x00CB;     ///< AMI: the copyright text.
inline constexpr int kCompaqSignatureOffset = 0x1FEA;  ///< "COMPAQ"
inline constexpr int kCompaqDateOffset = 0x1FCA;       ///< Compaq: the date.
inline constexpr int kCompaqSerialOffset = 0x0000;     ///< Compaq: the serial number.
inline constexpr int kCompaqCopyrightOffset = 0x005E;  ///< Compaq: the copyright text.
inline constexpr int kBIOSVersionOffset = 0x0061;      ///< Version window up to 0x0090.
inline constexpr int kBIOSVersionLastOffset = 0x0090;  ///< The version window's last offset.
inline constexpr int kBIOSCopyrightOffset = 0x0091;    ///< The standard copyright text.
inline constexpr int kBIOSSerialOffset = 0x0C71;       ///< The standard serial number.

inline constexpr std::string_view kAMISignature = "AMIBIOS";    ///< The AMI signature.
inline constexpr std::string_view kCompaqSignature = "COMPAQ";  ///< The Compaq signature.

// The two makers recognised by signature. The Compaq case holds only without the AMI one.
/// True when the image carries "AMIBIOS" at its fixed place.
bool HasAMISignature(std::string_view image);
/// True when the image carries "COMPAQ" at its fixed place and no AMI signature.
bool IsCompaqCase(std::string_view image);

// The scanners: each looks at its fixed places first, then searches the whole image. An empty
// result means nothing was found.
/// The BIOS date: 8 (MM/DD/YY) or 10 characters.
std::string ScanBIOSDate(std::string_view image);
/// A serial-number-like identifier.
std::string ScanBIOSSerialNumber(std::string_view image);
/// The version and the copyright texts.
void ScanBIOSVersionAndCopyright(std::string_view image, std::string& version, std::string& copyright);

// Building blocks.

/// A date at p: two digits, separator, two digits, the same separator, a two-digit year,
/// optionally widened to four digits (10xx..29xx). relaxed admits "-", "." and "\" beside "/".
/// The placeholder 12/31/99 is never a result; the first one seen is kept in fallback (when it is
/// still empty) for a caller that finds nothing better.
std::string CheckBIOSDate(std::string_view image, int p, bool relaxed, std::string& fallback);

/// A serial-number-like identifier at p. fixedPlace cleans the zero-terminated text there;
/// otherwise the bytes at p must form a run of letters, digits and separators ("/", "-", "_";
/// relaxed also ".", "\", ":") of at least 16 characters that is not a ramp or a repetition.
std::string CheckSerialCandidate(std::string_view image, int p, bool fixedPlace, bool relaxed);

/// Matches marker at text[pos..] ignoring ASCII case; on a match pos moves past the marker and
/// the blanks after it.
bool MatchMarker(std::string_view marker, std::string_view text, int& pos);

/// A text starting at p and lying within p..lastOffset (at most 255 bytes). wholeText takes a
/// zero-terminated, mostly printable text; otherwise the text must start with a copyright marker
/// (strict spellings, or looseMarkers) and runs to the first control or high byte, "*", "=" or
/// just past the first ".". afterMarker returns only the part after the marker.
std::string ExtractBIOSText(std::string_view image, int p, int lastOffset, bool wholeText, bool looseMarkers,
                            bool afterMarker);

}  // namespace winutil
