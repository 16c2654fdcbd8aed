#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "base/owners.h"
#include "files/fileops.h"
#include "files/paths.h"
#include "diagnostics/debugmsg.h"
#include "helpers/infolog.h"
#include "sysinfo/biosscan.h"
#include "sysinfo/physmem.h"
#include "testenv.h"
#include "tests/common/debugpeer.h"
#include "winadmin/processes.h"

using namespace winutil;
using namespace winutil::test;

namespace {

using Entries = std::vector<std::vector<std::string>>;

// DOSBox, which Wine starts for the memory-dump program, inherits this and opens no window.
[[maybe_unused]] const bool kHeadlessDOSBox = SetEnvironmentVariableA("SDL_VIDEODRIVER", "dummy") != 0;

// Takes the second field of each entry. An entry with fewer than two fields yields an empty string
// instead of being dropped, so the list keeps one item per log line and an exact comparison still
// notices a malformed entry.
std::vector<std::string> Tags(const Entries& entries) {
  std::vector<std::string> tags;
  for (const auto& e : entries) tags.push_back(e.size() > 1 ? e[1] : "");
  return tags;
}

// What the memory-dump step may leave in the temporary directory: its program and its outputs,
// also under names cut short.
std::set<std::string> DumpFiles() {
  // A set makes the before and after snapshots comparable whatever order the files are listed in.
  // The patterns cover the program (MMD...) and blocks 0 to 19 and 100, which is enough for the
  // block numbers used below; a test with block 20 would need "M2*" as well.
  std::set<std::string> all;
  for (const char* pattern : {"MM*", "M1*", "100*"})
    for (const std::string& n : FilesIn(GetTmpDir(), pattern)) all.insert(n);
  return all;
}

std::string LoadFile(const std::string& path) { return LoadText(path, false); }

// Turns the date check into a yes or no: a non-empty result means a date was recognised at the
// offset. The fallback string only satisfies the signature and is dropped.
bool IsBIOSDate(std::string_view image, int offset) {
  std::string fallback;
  return !CheckBIOSDate(image, offset, false, fallback).empty();
}

// ---- names and parameters of the memory-dump program ------------------------------------------

TEST(MemDumpParameters, PrefixesAndGroups) {
  // Each prefix is three characters long, so the number takes over the letters as it grows. The
  // rows sit on both sides of each change of width: 9 to 10 and 99 to 100.
  const struct {
    int32_t index;
    const char* prefix;
  } prefixes[] = {{0, "MM0"}, {9, "MM9"}, {10, "M10"}, {99, "M99"}, {100, "100"}};
  for (const auto& c : prefixes) EXPECT_EQ(MemDumpFilePrefix(c.index), c.prefix) << c.index;

  // A group is segment, offset, size and file name. The segment is the address divided by 16, the
  // offset the remaining hex digit, and the size is decimal: 0xFFFF5 gives $FFFF and $5, while
  // 0x00412 gives $0041 and $2, with the segment padded to four digits.
  const struct {
    uint32_t address;
    int32_t size;
    const char* group;
  } groups[] = {
      {0xFE000, 4096, "$FE00 $0 4096 N.TMP"},
      {0xFFFF5, 8, "$FFFF $5 8 N.TMP"},
      {0x00412, 2, "$0041 $2 2 N.TMP"},
      {0x100000, 16, "$10000 $0 16 N.TMP"},  // beyond the first megabyte: five digits
  };
  for (const auto& c : groups) EXPECT_EQ(MemDumpParamGroup(c.address, c.size, "N.TMP"), c.group) << c.group;
}

// ---- requests that read nothing -------------------------------------------------------------

TEST(ReadPhysicalMemory, RequestsThatReadNothing) {
  // Separates "nothing to do", which succeeds, from "not allowed to do it", which fails. The first
  // three cases end before the blocks are visited, so there is no -mid entry and BytesRead keeps
  // its old value; the last one visits both blocks, logs each and zeroes their counts, yet has
  // nothing to read.
  const struct Case {
    const char* name;
    int32_t count;
    bool arrays;
    int32_t size1;
    bool buffer1;
    bool blockDirect;
    bool blockDOS;
    bool result;
    bool bytesReadReset;
    std::vector<std::string> tags;
  } cases[] = {
      {"no blocks", 0, true, 16, true, false, false, true, false, {"ReadPhysicalMemory", "ReadPhysicalMemory-res"}},
      {"arrays missing", 2, false, 16, true, false, false, true, false,
       {"ReadPhysicalMemory", "ReadPhysicalMemory-res"}},
      {"both methods blocked", 2, true, 16, true, true, true, false, false,
       {"ReadPhysicalMemory", "ReadPhysicalMemory-res"}},
      {"no block wanted", 2, true, 0, false, false, false, true, true,
       {"ReadPhysicalMemory", "ReadPhysicalMemory-mid", "ReadPhysicalMemory-mid", "ReadPhysicalMemory-res"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new capture for each case starts with an empty log, so the tags compared below come from
    // one call alone.
    InfoLogCapture log(LogCapturePath("PM"));
    char buf0[16], buf1[16];
    // The fill shows any write to a buffer that should have been left alone.
    std::memset(buf0, 'x', sizeof buf0);
    std::memset(buf1, 'x', sizeof buf1);
    // Block 0 has no size; block 1 is wanted unless the case takes its size or buffer away.
    TPhysMemSource source[2] = {{0, 0xFE000}, {c.size1, 0xFFFF0}};
    // 77 is a marker: a count of 0 afterwards proves a reset, while 77 proves that the call never
    // reached the block.
    TPhysMemDest dest[2] = {{77, buf0}, {77, c.buffer1 ? buf1 : nullptr}};
    const std::set<std::string> before = DumpFiles();
    EXPECT_EQ(ReadPhysicalMemory(c.count, c.arrays ? source : nullptr, c.arrays ? dest : nullptr, c.blockDirect,
                                 c.blockDOS),
              c.result);
    EXPECT_EQ(dest[0].BytesRead, c.bytesReadReset ? 0u : 77u);
    EXPECT_EQ(dest[1].BytesRead, c.bytesReadReset ? 0u : 77u);
    EXPECT_EQ(std::string(buf1, 16), std::string(16, 'x')) << "buffer touched";
    const Entries entries = log.Entries();
    EXPECT_EQ(Tags(entries), c.tags);
    ASSERT_FALSE(entries.empty());
    // The closing entry carries the function's result as its last field, so the log and the return
    // value have to agree.
    EXPECT_EQ(entries.back().back(), c.result ? "1" : "0");
    EXPECT_EQ(DumpFiles(), before);
  }
}

// Two calls share one log. The first is refused and writes two entries, request and result, so the
// second call's request is entry 2 and its block entry is number 3.
TEST(ReadPhysicalMemory, FirstEntriesNameTheRequest) {
  InfoLogCapture log(LogCapturePath("PM"));
  char buf[8];
  TPhysMemSource source[1] = {{8, 0xFFFF5}};
  TPhysMemDest dest[1] = {{0, buf}};
  EXPECT_FALSE(ReadPhysicalMemory(1, source, dest, true, true));
  TPhysMemDest none[1] = {{0, nullptr}};
  // A null buffer makes the block unwanted, so the call succeeds without reading although the size
  // is 8.
  EXPECT_TRUE(ReadPhysicalMemory(1, source, none, true, false));
  const Entries entries = log.Entries();
  ASSERT_GE(entries.size(), 5u);
  EXPECT_EQ(entries[0], (std::vector<std::string>{"INFO", "ReadPhysicalMemory", "BufCount=1", "BlockDirectRead=1",
                                                  "BlockDOSExeUse=1"}));
  EXPECT_EQ(entries[2], (std::vector<std::string>{"INFO", "ReadPhysicalMemory", "BufCount=1", "BlockDirectRead=1",
                                                  "BlockDOSExeUse=0"}));
  // Addresses and pointers are logged as eight hex digits, the null destination included.
  EXPECT_EQ(entries[3], (std::vector<std::string>{"INFO", "ReadPhysicalMemory-mid", "SourBufSize0=8",
                                                  "SourBufPtr0=000FFFF5", "DestBufPtr0=00000000"}));
}

// ---- the direct read and the memory-dump program under Wine --------------------------------------

// Wine has no \Device\PhysicalMemory: the NT read fails for each block, and the memory-dump
// program, run by DOSBox, reads DOSBox's own BIOS area instead.
TEST(ReadPhysicalMemory, FailedSectionReadFallsBackToTheDumpProgram) {
  InfoLogCapture log(LogCapturePath("PM"));
  std::string image(kBIOSImageSize, '\0');
  const TPhysMemSource source[2] = {{4096, 0xFF000}, {4096, 0xFE000}};
  // The blocks are listed upper half first, but each destination matches its address: 0xFF000 -
  // 0xFE000 = 0x1000. The image therefore comes out contiguous, and swapped blocks would move the
  // date away from its offset.
  TPhysMemDest dest[2] = {{0, image.data() + 0x1000}, {0, image.data()}};
  const std::set<std::string> before = DumpFiles();
  EXPECT_TRUE(ReadPhysicalMemory(2, source, dest, false, false));
  EXPECT_EQ(dest[0].BytesRead, 4096u);
  EXPECT_EQ(dest[1].BytesRead, 4096u);
  EXPECT_TRUE(IsBIOSDate(image, kBIOSDateOffset)) << image.substr(kBIOSDateOffset, 8);
  EXPECT_EQ(DumpFiles(), before) << "program or output files left behind";

  const Entries entries = log.Entries();
  // Platform 2 is the NT family, the branch in which the section read is tried first.
  EXPECT_EQ(ValueOf(entries, "PlatformId="), "2");
  for (const char* key : {"ReadPhysicalMemoryWinNT0Error=", "ReadPhysicalMemoryWinNT1Error="})
    EXPECT_NE(ValueOf(entries, key), "<missing>") << key;
  // Eight hex digits starting with C are an NTSTATUS of error severity. The exact code is left
  // open, and only a failure of the open or the read is required.
  const std::string ntError = ValueOf(entries, "NtError=");
  EXPECT_TRUE(std::regex_match(ntError, std::regex("C[0-9A-F]{7}"))) << ntError;
  const std::string exe = ValueOf(entries, "MemDumpExe=");
  EXPECT_TRUE(std::regex_match(exe, std::regex(R"(.*\\MMD[0-9A-F]{5}\.EXE)"))) << exe;
  // The groups follow the block order of the request, not the address order, so $FF00 comes before
  // $FE00. A three-character prefix and five hex digits fill the eight characters DOS allows
  // before the extension.
  const std::string params = ValueOf(entries, "MemDumpParams=");
  EXPECT_TRUE(std::regex_match(params, std::regex(R"(\$FF00 \$0 4096 MM0[0-9A-F]{5}\.TMP \$FE00 \$0 4096 MM1[0-9A-F]{5}\.TMP)")))
      << params;
  EXPECT_EQ(Tags(entries).back(), "ReadPhysicalMemory-res");
  EXPECT_EQ(entries.back().back(), "1");
}

// With the direct read blocked, neither the platform query nor an NT attempt may come first; the
// missing PlatformId entry is the evidence.
TEST(ReadPhysicalMemory, BlockedDirectReadGoesStraightToTheDumpProgram) {
  InfoLogCapture log(LogCapturePath("PM"));
  char date[8] = {};
  const TPhysMemSource source[1] = {{8, 0xFFFF5}};
  TPhysMemDest dest[1] = {{0, date}};
  EXPECT_TRUE(ReadPhysicalMemory(1, source, dest, true, false));
  EXPECT_EQ(dest[0].BytesRead, 8u);
  // The eight bytes carry no terminator, so the length is passed explicitly. The block starts at
  // the date itself, hence offset 0.
  EXPECT_TRUE(IsBIOSDate(std::string_view(date, 8), 0)) << std::string(date, 8);
  const Entries entries = log.Entries();
  EXPECT_EQ(ValueOf(entries, "PlatformId="), "<missing>") << "no version query without a direct read";
  EXPECT_NE(ValueOf(entries, "MemDumpExe="), "<missing>");
}

// The direct read fails here and the fallback is forbidden, so the call has to report false with a
// count of 0. The absent MemDumpExe entry shows that the dump step was not entered.
TEST(ReadPhysicalMemory, BlockedDumpProgramLeavesTheFailedDirectRead) {
  InfoLogCapture log(LogCapturePath("PM"));
  char buf[16];
  const TPhysMemSource source[1] = {{16, 0xFFFF0}};
  TPhysMemDest dest[1] = {{0, buf}};
  EXPECT_FALSE(ReadPhysicalMemory(1, source, dest, false, true));
  EXPECT_EQ(dest[0].BytesRead, 0u);
  EXPECT_EQ(ValueOf(log.Entries(), "MemDumpExe="), "<missing>");
}

// Block numbers become the names' prefixes: MM0, M10 and 100 for blocks 0, 10 and 100.
TEST(ReadPhysicalMemory, FileNamePrefixesFollowTheBlockNumber) {
  InfoLogCapture log(LogCapturePath("PM"));
  constexpr int kBlocks = 101;
  // Blocks start out unwanted, with size 0 and no buffer. Only the three filled in below produce
  // groups, which shows that a prefix comes from the block's index in the request and not from its
  // position among the groups.
  std::vector<TPhysMemSource> source(kBlocks, TPhysMemSource{0, 0xFFFF0});
  std::vector<TPhysMemDest> dest(kBlocks, TPhysMemDest{0, nullptr});
  std::vector<std::string> buffers(kBlocks, std::string(16, '\0'));
  for (int i : {0, 10, 100}) {
    source[i].Size = 16;
    // The pointers stay valid because the vector of strings is not resized after this.
    dest[i].Buffer = buffers[i].data();
  }
  const std::set<std::string> before = DumpFiles();
  EXPECT_TRUE(ReadPhysicalMemory(kBlocks, source.data(), dest.data(), true, false));
  // ValueOf returns the first match only, which is enough here: three groups of 24 characters and
  // two blanks make 74, so a single run holds them.
  const std::string params = ValueOf(log.Entries(), "MemDumpParams=");
  EXPECT_TRUE(std::regex_match(params, std::regex(R"(\$FFFF \$0 16 MM0[0-9A-F]{5}\.TMP \$FFFF \$0 16 M10[0-9A-F]{5}\.TMP )"
                                                  R"(\$FFFF \$0 16 100[0-9A-F]{5}\.TMP)")))
      << params;
  for (int i : {0, 10, 100}) {
    EXPECT_EQ(dest[i].BytesRead, 16u) << i;
    // The three blocks name the same address, so their contents must be equal, and the date lies
    // at 0xFFFF5 - 0xFFFF0 = 5.
    EXPECT_EQ(buffers[i], buffers[0]) << i;
  }
  EXPECT_TRUE(IsBIOSDate(buffers[0], 5));
  EXPECT_EQ(DumpFiles(), before);
}

// A DOS command tail holds 127 bytes, about four groups: a longer request is split into several
// runs of the program, each under the limit, and every block is read, those numbered 10 and
// more included. Nothing of the runs stays in the temporary directory.
TEST(ReadPhysicalMemory, LongRequestsRunTheProgramSeveralTimes) {
  constexpr int kBlocks = 14;
  constexpr int32_t kSize = 4096;
  // The fourteen blocks span 0xF0000 to 0xFDFFF, 57344 bytes in all. That count still fits 16
  // bits, so the same range can also be read as a single group for reference.
  constexpr uint32_t kBase = 0xF0000;
  std::string whole(kBlocks * kSize, '\0');
  const TPhysMemSource all[1] = {{kBlocks * kSize, kBase}};
  TPhysMemDest allDest[1] = {{0, whole.data()}};
  ASSERT_TRUE(ReadPhysicalMemory(1, all, allDest, true, false));
  ASSERT_EQ(allDest[0].BytesRead, static_cast<uint32_t>(kBlocks * kSize)) << "the reference read in one group";

  // Opened after the reference read on purpose: the parameters of that run would otherwise be
  // counted and joined with those of the split request.
  InfoLogCapture log(LogCapturePath("PM"));
  std::vector<TPhysMemSource> source;
  std::vector<TPhysMemDest> dest;
  std::vector<std::string> buffers(kBlocks, std::string(kSize, '\0'));
  for (int i = 0; i < kBlocks; ++i) {
    source.push_back({kSize, kBase + static_cast<uint32_t>(i * kSize)});
    dest.push_back({0, buffers[i].data()});
  }
  const std::set<std::string> before = DumpFiles();
  EXPECT_TRUE(ReadPhysicalMemory(kBlocks, source.data(), dest.data(), true, false));
  for (int i = 0; i < kBlocks; ++i) {
    EXPECT_EQ(dest[i].BytesRead, static_cast<uint32_t>(kSize)) << "block " << i;
    // Comparing with the reference catches a block that received another block's file, which the
    // counts alone would not show.
    EXPECT_TRUE(buffers[i] == whole.substr(static_cast<size_t>(i * kSize), kSize)) << "block " << i;
  }
  EXPECT_EQ(DumpFiles(), before) << "files left behind";

  // One entry per run, each within the command tail, the groups in block order.
  std::string joined;
  int runs = 0;
  for (const auto& e : EntriesTagged(log.Entries(), "ReadPhysicalMemory-mid"))
    for (const std::string& v : e)
      if (v.rfind("MemDumpParams=", 0) == 0) {
        // Drops the 14 characters of "MemDumpParams=". What remains is the command tail to
        // measure: a group here takes 26 characters, so four with their blanks make 107, and a
        // fifth would give 134, over the limit.
        const std::string params = v.substr(14);
        EXPECT_LE(params.size(), 125u) << params;
        // Joining the runs with one blank rebuilds the line that a single run would have had, so
        // one pattern can check that no group is lost, repeated or out of order.
        joined += (runs++ ? " " : "") + params;
      }
  EXPECT_GE(runs, 3);
  std::string expected;
  // The address digit is left open in the pattern; the order is pinned by the prefixes MM0 to M13,
  // and the contents compared above cover the addresses.
  for (int i = 0; i < kBlocks; ++i)
    expected += std::string(i ? " " : "") + R"(\$F)" + "[0-9A-F]00 " + R"(\$0 4096 )" + MemDumpFilePrefix(i) +
                R"([0-9A-F]{5}\.TMP)";
  EXPECT_TRUE(std::regex_match(joined, std::regex(expected))) << joined;
}

// The program stops at a segment that does not fit 16 bits: the block past the first megabyte
// gets no file, and its count stays 0 while the result is still true.
TEST(ReadPhysicalMemory, MissingOutputFileLeavesTheBlockUnread) {
  InfoLogCapture log(LogCapturePath("PM"));
  char low[16] = {}, high[16] = {};
  // 0x100000 divided by 16 is 0x10000, one more than a 16-bit segment can hold. The bad block
  // stands last so that block 0 is written before the program stops.
  const TPhysMemSource source[2] = {{16, 0xFFFF0}, {16, 0x100000}};
  TPhysMemDest dest[2] = {{0, low}, {0, high}};
  const std::set<std::string> before = DumpFiles();
  // True means here that the dump step ran, not that each block was filled. Callers have to look
  // at BytesRead for each block.
  EXPECT_TRUE(ReadPhysicalMemory(2, source, dest, true, false));
  EXPECT_EQ(dest[0].BytesRead, 16u);
  EXPECT_EQ(dest[1].BytesRead, 0u);
  const Entries entries = log.Entries();
  // The size entry appears for the block that came up short, and not for the one read in full.
  EXPECT_EQ(ValueOf(entries, "MemDumpExe1DestBufSize="), "0");
  EXPECT_EQ(ValueOf(entries, "MemDumpExe0DestBufSize="), "<missing>");
  EXPECT_EQ(DumpFiles(), before);
}

// An "abort operation" answer to an entry inside one of the reader's guards ends the read: the
// guards catch failures, not the abort, which reaches the caller; the program and its output
// files are removed on the way out.
TEST(ReadPhysicalMemory, AbortAskedForInADebugMessagePassesTheGuards) {
  // Each row aborts at a different depth: in a step around the blocks or in the handling of one
  // block, once for each method. The block flags leave just the method that logs the chosen entry.
  const struct Case {
    const char* abortAt;
    bool blockDirect, blockDOS;
  } cases[] = {
      {"PlatformId=", false, true},                     // the direct read's own steps
      {"ReadPhysicalMemoryWinNT0Error=", false, true},  // one block of the direct read
      {"MemDumpExe=", true, false},                     // the memory-dump step
      {"MemDumpExe1DestBufSize=", true, false},         // one block read back
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.abortAt);
    InfoLogCapture log(LogCapturePath("PM"));
    char low[16] = {}, high[16] = {};
    // The unreadable second block is needed by the last row, since MemDumpExe1DestBufSize is
    // logged only when that block comes back short.
    const TPhysMemSource source[2] = {{16, 0xFFFF0}, {16, 0x100000}};  // no file for the second
    TPhysMemDest dest[2] = {{0, low}, {0, high}};
    const std::set<std::string> before = DumpFiles();
    {
      // The peer is confined to this scope, so it answers during the call and is gone before the
      // log and the directory are examined. One abort is expected: a second would mean that the
      // reader carried on logging after the first.
      AbortingPeer peer(c.abortAt);
      EXPECT_THROW(ReadPhysicalMemory(2, source, dest, c.blockDirect, c.blockDOS), ABORTED_BY_USER);
      EXPECT_EQ(peer.Aborts(), 1);
    }
    // The result entry closes a normal call, so its absence shows that the exception left the
    // function before that point.
    EXPECT_TRUE(EntriesTagged(log.Entries(), "ReadPhysicalMemory-res").empty()) << "the read went on";
    EXPECT_EQ(DumpFiles(), before) << "program or output files left behind";
  }
}

// ---- the 9x family: the first megabyte read from the own process --------------------------------

TEST(ReadPhysicalMemory9x, DirectReadTakesTheImageFromTheOwnProcess) {
  // The child ends through std::exit, which skips the destructor of its capture; that is why the
  // log still exists for the parent to read and delete.
  const std::string logPath = LogCapturePath("P9");
  const ChildValues child = Run9xChild("direct " + logPath);
  ASSERT_TRUE(child.started);
  // Platform 1 is the 9x family. This is asserted first because the later values mean nothing if
  // the child was not reported as Windows 98.
  ASSERT_EQ(child["PlatformId"], "1") << child.output;
  EXPECT_EQ(child["Result"], "1");
  EXPECT_EQ(child["BytesRead0"], "4096");
  EXPECT_EQ(child["BytesRead1"], "4096");
  EXPECT_EQ(child["Match"], "1");
  const Entries entries = InfoLogCapture::ReadEntries(logPath);
  DeleteFileA(logPath.c_str());
  EXPECT_EQ(ValueOf(entries, "PlatformId="), "1");
  // The dump program was blocked in the child, so the matching image can only come from the direct
  // read.
  EXPECT_EQ(ValueOf(entries, "MemDumpExe="), "<missing>");
  EXPECT_EQ(entries.back().back(), "1");
}

// The child asks for 16 bytes at 0xFFFF0000 with the dump program blocked. The failure has to
// reach the result and the count, and the log has to carry an error code of eight hex digits for
// block 0.
TEST(ReadPhysicalMemory9x, UnreadableAddressFailsTheRead) {
  const std::string logPath = LogCapturePath("P9");
  const ChildValues child = Run9xChild("unreadable " + logPath);
  ASSERT_EQ(child["PlatformId"], "1") << child.output;
  EXPECT_EQ(child["Result"], "0");
  EXPECT_EQ(child["BytesRead0"], "0");
  const Entries entries = InfoLogCapture::ReadEntries(logPath);
  DeleteFileA(logPath.c_str());
  const std::string error = ValueOf(entries, "ReadProcessMemory0Error=");
  EXPECT_TRUE(std::regex_match(error, std::regex("[0-9A-F]{8}"))) << error;
}

// The image placed in the child's own memory carries 07/15/98; DOSBox's BIOS area has a date of
// its own, so the text read shows which method ran.
TEST(ReadPhysicalMemory9x, BlockedDirectReadRunsTheDumpProgramEvenWhereDirectWorks) {
  const std::string logPath = LogCapturePath("P9");
  const ChildValues child = Run9xChild("dumponly " + logPath);
  ASSERT_EQ(child["PlatformId"], "1") << child.output;
  EXPECT_EQ(child["Result"], "1");
  EXPECT_EQ(child["BytesRead0"], "8");
  const std::string date = child["Date"];
  EXPECT_TRUE(IsBIOSDate(date, 0)) << date;
  // The child also placed its own image at this address, so a valid date different from the
  // image's proves that the blocked direct read was not used.
  EXPECT_NE(date, "07/15/98") << "read from the process, not by the dump program";
  const Entries entries = InfoLogCapture::ReadEntries(logPath);
  DeleteFileA(logPath.c_str());
  EXPECT_NE(ValueOf(entries, "MemDumpExe="), "<missing>");
}

// ---- the NT read through a section object --------------------------------------------------------

// Stands in for ZwOpenSection: checks what the reader asks for and opens the test's own named
// section instead of \Device\PhysicalMemory.
struct SectionFixture {
  // The reader takes a plain function pointer without a context argument, so settings and
  // observations live in static members. They outlast a test: SetUp restores the section name,
  // status and call count, while the seen values stay until the next Open.
  static inline const char* sectionName = nullptr;
  static inline LONG status = 0;
  static inline int calls = 0;
  static inline std::wstring seenName;
  static inline ULONG seenLength = 0, seenAttributes = 0, seenAccess = 0;
  static inline USHORT seenNameLength = 0, seenNameMax = 0;
  static inline bool seenRoot = false;

  static LONG WINAPI Open(HANDLE* section, ACCESS_MASK access, const TObjectAttributes* a) {
    ++calls;
    seenAccess = access;
    seenLength = a->Length;
    seenAttributes = a->Attributes;
    seenRoot = a->RootDirectory != nullptr;
    seenNameLength = a->ObjectName->Length;
    seenNameMax = a->ObjectName->MaximumLength;
    // The length of a counted NT string is in bytes, two for each character, and a terminator is
    // not guaranteed, so the copy goes by length.
    seenName.assign(a->ObjectName->Buffer, a->ObjectName->Length / 2);
    // A negative status means failure, and the handle is then left unwritten. This lets a test
    // inject an error without a section being opened.
    if (status < 0) return status;
    *section = OpenFileMappingA(FILE_MAP_READ, FALSE, sectionName);
    return *section ? 0 : static_cast<LONG>(0xC0000034);
  }
};

class ReadPhysicalMemoryWinNTTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kSectionSize = 0x100000;
  void SetUp() override {
    // Named after this process: the section names of the prefix are shared by every program.
    mapping_.reset(
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kSectionSize, sectionName_.c_str()));
    ASSERT_TRUE(mapping_);
    view_.reset(MapViewOfFile(mapping_.get(), FILE_MAP_WRITE, 0, 0, kSectionSize));
    ASSERT_TRUE(view_);
    unsigned char* const bytes = static_cast<unsigned char*>(view_.get());
    for (uint32_t i = 0; i < kSectionSize; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + (i >> 8));
    SectionFixture::sectionName = sectionName_.c_str();
    SectionFixture::status = 0;
    SectionFixture::calls = 0;
    ntdll_ = GetModuleHandleA("ntdll.dll");
    toDos_ = reinterpret_cast<RtlNtStatusToDosErrorFn>(
        reinterpret_cast<void*>(GetProcAddress(ntdll_, "RtlNtStatusToDosError")));
  }
  const std::string sectionName_ = "pk_physmem_test_" + std::to_string(GetCurrentProcessId());
  UniqueHandle mapping_;
  UniqueView view_;  // unmapped before the section is closed: declared after it
  HMODULE ntdll_ = nullptr;
  RtlNtStatusToDosErrorFn toDos_ = nullptr;
};

TEST_F(ReadPhysicalMemoryWinNTTest, CopiesTheBlockAtItsAddress) {
  const struct {
    uint32_t address;
    int32_t size;
  } cases[] = {{0xFE000, 4096}, {0xFF000, 4096}, {0xFFFF0, 16}, {0x10, 100}, {0xF0000, 0x10000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    std::string buffer(static_cast<size_t>(c.size), '\xAA');
    LONG status = 1;
    ASSERT_TRUE(ReadPhysicalMemoryWinNT(SectionFixture::Open, toDos_, c.address, c.size, buffer.data(), &status));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(buffer, std::string(static_cast<const char*>(view_.get()) + c.address, static_cast<size_t>(c.size)));
  }
  EXPECT_EQ(SectionFixture::seenName, L"\\Device\\PhysicalMemory");
  EXPECT_EQ(SectionFixture::seenNameLength, 44);
  EXPECT_EQ(SectionFixture::seenNameMax, 46);
  EXPECT_EQ(SectionFixture::seenLength, 24u);
  EXPECT_EQ(SectionFixture::seenAttributes, 0x40u);
  EXPECT_EQ(SectionFixture::seenAccess, 4u);
  EXPECT_FALSE(SectionFixture::seenRoot);
}

TEST_F(ReadPhysicalMemoryWinNTTest, FailedOpenReportsTheStatus) {
  SectionFixture::status = static_cast<LONG>(0xC0000022);  // access denied
  char buf[16];
  LONG status = 0;
  // A recognisable last error shows whether the reader replaced it. With the translation function
  // it becomes the Win32 code for the status; without one it must stay 1234.
  SetLastError(1234);
  EXPECT_FALSE(ReadPhysicalMemoryWinNT(SectionFixture::Open, toDos_, 0xFE000, 16, buf, &status));
  EXPECT_EQ(static_cast<uint32_t>(status), 0xC0000022u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

  SetLastError(1234);
  EXPECT_FALSE(ReadPhysicalMemoryWinNT(SectionFixture::Open, nullptr, 0xFE000, 16, buf, &status));
  EXPECT_EQ(GetLastError(), 1234u) << "no translation without its entry point";
}

TEST_F(ReadPhysicalMemoryWinNTTest, ViewBeyondTheSectionFails) {
  char buf[16];
  // The address is the first byte past the section. The open succeeds, as the call count of 1
  // shows, and the failure comes afterwards; a null status pointer is accepted.
  EXPECT_FALSE(ReadPhysicalMemoryWinNT(SectionFixture::Open, toDos_, kSectionSize, 16, buf, nullptr));
  EXPECT_EQ(SectionFixture::calls, 1);
}

TEST_F(ReadPhysicalMemoryWinNTTest, BadArgumentsOpenNothing) {
  char buf[16];
  LONG status = 5;
  EXPECT_FALSE(ReadPhysicalMemoryWinNT(nullptr, toDos_, 0xFE000, 16, buf, &status));
  // The status is cleared even when the arguments are refused, so the caller does not see the 5
  // left from before.
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(ReadPhysicalMemoryWinNT(SectionFixture::Open, toDos_, 0xFE000, 0, buf, &status));
  EXPECT_FALSE(ReadPhysicalMemoryWinNT(SectionFixture::Open, toDos_, 0xFE000, -1, buf, &status));
  EXPECT_FALSE(ReadPhysicalMemoryWinNT(SectionFixture::Open, toDos_, 0xFE000, 16, nullptr, &status));
  EXPECT_EQ(SectionFixture::calls, 0);
}

// ---- the memory-dump program itself ----------------------------------------------------------------

// A directory of its own for each run, so the program's outputs can be checked and removed.
class MemDumpProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = IncludeBackslash(MakeUniqueFileName(GetTmpDir(), "MDT", "", 5));
    ASSERT_TRUE(CreateDirectoryA(dir_.c_str(), nullptr));
    exe_ = GetShortPath(dir_ + "MEMDUMP.EXE");
    WriteMemDumpProgram(dir_ + "MEMDUMP.EXE");
    // The command line is for a DOS program, which knows only 8.3 names, so the short form of the
    // path is used.
    exe_ = GetShortPath(dir_ + "MEMDUMP.EXE");
  }
  void TearDown() override {
    // The files go first, since RemoveDirectory works only on an empty directory.
    for (const std::string& n : FilesIn(dir_)) DeleteFileA((dir_ + n).c_str());
    RemoveDirectoryA(dir_.c_str());
  }
  // The tests open the output files right after this returns, so they rely on RunProgram waiting
  // for the program to end.
  void Run(const std::string& params) { RunProgram(exe_ + " " + params, SW_HIDE, true); }
  std::string dir_, exe_;
};

TEST_F(MemDumpProgramTest, WrittenProgramIsTheBuiltOne) {
  const std::string written = LoadFile(dir_ + "MEMDUMP.EXE");
  // The size is fixed on purpose: after a change to the program, this number and the embedded
  // bytes have to be updated together.
  EXPECT_EQ(written.size(), 4080u);
  EXPECT_EQ(written.substr(0, 2), "MZ");
  EXPECT_EQ(written, LoadFile(TestBinDir() + "MEMDUMP.EXE")) << "embedded bytes differ from the assembled file";
}

TEST_F(MemDumpProgramTest, ExistingFileIsNeitherReplacedNorRun) {
  const std::string theirs = dir_ + "THEIRS.EXE";
  SaveText(theirs, "someone else's");
  // The writer must refuse a name that is already taken, so a file belonging to someone else is
  // neither overwritten nor executed later.
  EXPECT_THROW(WriteMemDumpProgram(theirs), EInOutError);
  EXPECT_EQ(LoadFile(theirs), "someone else's");
}

// The group the BIOS reader uses, on its own: DOSBox's BIOS area with its date at 0x1FF5.
TEST_F(MemDumpProgramTest, DumpsTheBIOSArea) {
  // Segment $FE00 times 16 is 0xFE000, and 8192 bytes reach the end of the first megabyte, so the
  // date at 0xFFFF5 lands at 0x1FF5. The unqualified output name is expected beside the program.
  Run("$FE00 $0 8192 DUMP.BIN");
  const std::string dump = LoadFile(dir_ + "DUMP.BIN");
  ASSERT_EQ(dump.size(), 8192u);
  EXPECT_TRUE(IsBIOSDate(dump, 0x1FF5)) << dump.substr(0x1FF5, 8);
  EXPECT_EQ(ScanBIOSDate(dump), dump.substr(0x1FF5, 8));
}

TEST_F(MemDumpProgramTest, ParameterGroups) {
  Run("$FE00 $0 8192 DUMP.BIN");
  const std::string dump = LoadFile(dir_ + "DUMP.BIN");
  ASSERT_EQ(dump.size(), 8192u);
  // Expected contents are given as offsets into the dump taken above: segment times 16 plus
  // offset, minus 0xFE000. So $FFFF $A gives 0x1FFA, and decimal 65280, which is 0xFF00, gives
  // 0x1000. The sizes run parallel to the files.
  const struct Case {
    const char* name;
    std::string params;
    std::vector<std::pair<std::string, int>> files;  // name, offset in the dump (-1: must not exist)
    std::vector<int> sizes;
  } cases[] = {
      {"decimal numbers", "65280 0 16 DEC.BIN", {{"DEC.BIN", 0x1000}}, {16}},
      {"hexadecimal in either case", "$ffff $A 6 HEX.BIN", {{"HEX.BIN", 0x1FFA}}, {6}},
      {"two groups in order", "$FFFF $5 8 ONE.BIN $FE00 $10 4 TWO.BIN", {{"ONE.BIN", 0x1FF5}, {"TWO.BIN", 0x10}}, {8, 4}},
      {"count 0 makes an empty file", "$FE00 0 0 NONE.BIN", {{"NONE.BIN", 0}}, {0}},
      {"incomplete group ignored", "$FE00 0 4 FULL.BIN 1 2 3", {{"FULL.BIN", 0}}, {4}},
      {"bad number ends the work", "$FE00 zz 16 BAD.BIN $FE00 0 4 AFTER.BIN", {{"BAD.BIN", -1}, {"AFTER.BIN", -1}}, {0, 0}},
      {"number over 16 bits ends the work", "$10000 0 4 BIG.BIN", {{"BIG.BIN", -1}}, {0}},
      {"decimal over 16 bits ends the work", "65536 0 4 BIGD.BIN", {{"BIGD.BIN", -1}}, {0}},
      {"qualified name used as given", "$FFFF $5 8 " + GetShortPath(ExcludeBackslash(dir_)) + "\\QUAL.BIN",
       {{"QUAL.BIN", 0x1FF5}}, {8}},
  };
  // The directory is emptied only in TearDown, so outputs of earlier cases are still there. Each
  // case needs file names of its own, or a check for a missing file could meet an old one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Run(c.params);
    for (size_t i = 0; i < c.files.size(); ++i) {
      const auto& [name, offset] = c.files[i];
      if (offset < 0) {
        EXPECT_FALSE(IsFile(dir_ + name)) << name;
        continue;
      }
      ASSERT_TRUE(IsFile(dir_ + name)) << name;
      EXPECT_EQ(LoadFile(dir_ + name), dump.substr(static_cast<size_t>(offset), static_cast<size_t>(c.sizes[i]))) << name;
    }
  }
}

// A group whose file cannot be created stops the program instead of being skipped, so the valid
// group behind it must leave no file.
TEST_F(MemDumpProgramTest, CreateErrorEndsTheProgram) {
  // Under Wine the exit status is DOSBox's own, not the program's run-time error code, so the
  // files are what shows that the program ended at the failed group.
  Run("$FE00 0 4 Q:\\NOWHERE\\X.BIN $FE00 0 4 LATER.BIN");
  EXPECT_FALSE(IsFile(dir_ + "LATER.BIN")) << "groups after the failed one ran";
}

}  // namespace
