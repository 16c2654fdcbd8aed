#include "plugin/simpleurltext.h"

namespace {

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

std::string_view SimplifyUrl(std::string_view text, std::string_view upper) {
  if (StartsWith(upper, "HTTP://")) {
    text.remove_prefix(7);
    upper.remove_prefix(7);
  }
  if (size_t slash = text.find('/'); slash != std::string_view::npos) text = text.substr(0, slash);
  // The prefix test reads the uncut upper-case text; a "WWW." there lies before any slash.
  if (StartsWith(upper, "WWW.")) text.remove_prefix(4);
  return text;
}
