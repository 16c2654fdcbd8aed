// Test helpers: the calling thread's "INFO" entries captured in a file of their own, and the
// BIOS image the tests place in memory.
#pragma once
#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/debuglog.h"
#include "sysinfo/biosscan.h"
#include "text/quoting.h"

// While alive, the thread logs only "INFO", to `path`, one entry per line with the arguments
// separated by tabs and no time stamp. The previous settings come back at the end.
class InfoLogCapture {
 public:
  explicit InfoLogCapture(std::string path) : path_(std::move(path)) {
    DebugClassEnabled("INFO");  // reads the command line once, before we override it
    TDebugInfo* info = GetDebugInfo();
    saved_ = *info;
    info->EnabledClasses = "INFO";
    info->OutputFlags = doNoConsole | doNoWaitMarker;
    info->StyleFlags = dsNoStamp | dsNoElapsed;
    info->LogFileName = path_;
    DeleteFileA(path_.c_str());
  }
  ~InfoLogCapture() {
    *GetDebugInfo() = saved_;
    DeleteFileA(path_.c_str());
  }
  InfoLogCapture(const InfoLogCapture&) = delete;
  InfoLogCapture& operator=(const InfoLogCapture&) = delete;

  const std::string& Path() const { return path_; }
  std::vector<std::vector<std::string>> Entries() const { return ReadEntries(path_); }

  static std::vector<std::vector<std::string>> ReadEntries(const std::string& path) {
    std::vector<std::vector<std::string>> entries;
    HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    if (f == INVALID_HANDLE_VALUE) return entries;
    std::string text;
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(f, buf, sizeof buf, &got, nullptr) && got > 0) text.append(buf, got);
    CloseHandle(f);
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find("\r\n", start);
      if (end == std::string::npos) end = text.size();
      std::vector<std::string> fields;
      std::string_view line(text.data() + start, end - start);
      for (size_t p = 0;;) {
        size_t tab = line.find('\t', p);
        std::string_view field = line.substr(p, tab == std::string_view::npos ? std::string_view::npos : tab - p);
        // The log writes each value escaped, in double quotes when it has blanks.
        if (field.size() >= 2 && field.front() == '"' && field.back() == '"') field = field.substr(1, field.size() - 2);
        fields.push_back(UnescapeC(field));
        if (tab == std::string_view::npos) break;
        p = tab + 1;
      }
      entries.push_back(std::move(fields));
      start = end + 2;
    }
    return entries;
  }

 private:
  std::string path_;
  TDebugInfo saved_;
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
