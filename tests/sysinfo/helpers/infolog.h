// Test helpers: the calling thread's "INFO" entries captured in a file of their own, and the
// BIOS image the tests place in memory.
#pragma once
#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/debuglog.h"
#include "tests/common/logcapture.h"
#include "sysinfo/biosscan.h"
#include "text/quoting.h"

namespace winutil::test {

// While alive, the thread logs only "INFO", to `path` (see LogCapture).
class InfoLogCapture : public LogCapture {
 public:
  explicit InfoLogCapture(std::string path) : LogCapture(std::move(path), "INFO") {}
  static std::vector<std::vector<std::string>> ReadEntries(const std::string& path) { return ReadLogEntries(path); }
};

// The entries with a given tag (second field), in order.
inline std::vector<std::vector<std::string>> EntriesTagged(const std::vector<std::vector<std::string>>& all,
                                                           std::string_view tag) {
  std::vector<std::vector<std::string>> r;
  for (const auto& e : all)
    if (e.size() >= 2 && e[1] == tag) r.push_back(e);
  return r;
}

// The first value of any entry that starts with key, or "<missing>".
inline std::string ValueOf(const std::vector<std::vector<std::string>>& all, std::string_view key) {
  for (const auto& e : all)
    for (size_t i = 2; i < e.size(); ++i)
      if (e[i].rfind(key, 0) == 0) return e[i].substr(key.size());
  return "<missing>";
}

// A BIOS image with a date, a version, a copyright and an identifier at their standard places.
inline std::string MakeTestBIOSImage() {
  std::string image(kBIOSImageSize, '\0');
  auto put = [&](int offset, std::string_view s) { image.replace(static_cast<size_t>(offset), s.size(), s); };
  put(kBIOSVersionOffset, "TESTBIOS 4.51PG");
  put(kBIOSCopyrightOffset, "Copyright (C) 1998 Example Systems Inc.");
  put(kBIOSSerialOffset, "XK2-19A7-BB34-77Q1");
  put(kBIOSDateOffset, "07/15/98");
  return image;
}

}  // namespace winutil::test
