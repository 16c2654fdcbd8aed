// Appends on a disk that fills up: a small file system mounted inside the test prefix's drive
// by tests/files/fulldisk_run.sh, which names it in PK_FULLDISK_DIR. An append that does not fit
// is lost whole, and once space returns, the next one starts on a line of its own.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <functional>
#include <set>
#include <string>

#include "diagnostics/debuglog.h"
#include "files/fileops.h"
#include "files/paths.h"

using namespace winutil;

namespace {

struct Writer {
  const char* name;
  // Appends the line (without its line end) to the file; true when it landed.
  std::function<bool(const std::string& file, const std::string& line)> append;
};

bool ByAppendText(const std::string& file, const std::string& line) {
  try {
    AppendText(file, line + "\r\n");
    return true;
  } catch (const EInOutError&) {
    return false;
  }
}

// The debug log never fails towards its caller: its count of lost entries tells.
bool ByDebugLog(const std::string& file, const std::string& line) {
  TDebugInfo* info = GetDebugInfo();
  const TDebugInfo saved = *info;
  info->LogFileName = file;
  info->OutputFlags = doNoConsole | doNoWaitMarker;
  info->StyleFlags = dsNoStamp | dsNoElapsed | dsRawJoin;
  const uint32_t lost = LostDebugEntries();
  DebugLog({line});
  *info = saved;
  return LostDebugEntries() == lost;
}

TEST(FullDisk, AnAppendThatDoesNotFitLeavesTheFileAsItWas) {
  const char* dir = std::getenv("PK_FULLDISK_DIR");
  if (!dir) GTEST_SKIP() << "no small file system mounted (tests/files/fulldisk_run.sh runs this case)";
  const Writer writers[] = {{"AppendText", &ByAppendText}, {"DebugLog", &ByDebugLog}};
  for (const Writer& w : writers) {
    SCOPED_TRACE(w.name);
    const std::string log = IncludeBackslash(dir) + "full.log";
    const std::string spare = IncludeBackslash(dir) + "spare.bin";
    // 16 KB that are given back once the disk is full.
    const std::string room(16 * 1024, 's');
    SaveText(spare, room);
    // Lines of 301 bytes fit no block boundary: the disk fills in the middle of one.
    std::set<std::string> landed;
    int failures = 0, n = 0;
    while (failures < 10 && n < 1000) {
      const std::string line = "L" + std::to_string(1000 + n++) + " " + std::string(290, 'x');
      if (w.append(log, line))
        landed.insert(line);
      else
        ++failures;
    }
    ASSERT_EQ(failures, 10) << "the disk never filled";
    ASSERT_TRUE(EraseFile(spare));
    int after = 0;
    for (int i = 0; i < 40; ++i) {
      const std::string line = "M" + std::to_string(1000 + i) + " " + std::string(290, 'y');
      if (w.append(log, line)) {
        landed.insert(line);
        ++after;
      }
    }
    EXPECT_EQ(after, 40) << "16 KB hold 40 more lines";

    const std::string text = LoadText(log, true);
    std::set<std::string> found;
    size_t pos = 0, torn = 0;
    while (pos < text.size()) {
      size_t end = text.find("\r\n", pos);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(pos, end - pos);
      if (line.size() != 296 || !found.insert(line).second) ++torn;
      pos = end + 2;
    }
    EXPECT_EQ(torn, 0u) << "every line whole, once";
    EXPECT_EQ(found, landed) << "the file holds exactly the appends that reported success";
    EXPECT_EQ(text.size(), landed.size() * 298);
    EraseFile(log);
  }
}

}  // namespace
