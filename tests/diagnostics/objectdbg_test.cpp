#include "diagnostics/objectdbg.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "tests/common/childrun.h"
#include "text/inttext.h"

// GCC does not pair a class's operator new with its destroying delete and warns wrongly.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

TEST(TraceRecordLine, FieldsAtTheirOffsets) {
  TraceTime t{2024, 3, 7, 9, 5, 4, 32};
  std::string line = FormatTraceRecord(t, tkObjc, false, "KGLBOBJC", 4,
                                       reinterpret_cast<void*>(0x00AB12F0), "TObjectDbg");
  EXPECT_EQ(line, "07.03.2024,09:05:04.032(0000000000)\tSYS\tOBJCINIT\tKGLBOBJC\t0000000004\t00AB12F0h\tTObjectDbg");
  EXPECT_EQ(line.substr(40, 8), "OBJCINIT");
  EXPECT_EQ(line.substr(58, 10), "0000000004");
  EXPECT_EQ(line.substr(69, 9), "00AB12F0h");
  EXPECT_EQ(line.substr(79), "TObjectDbg");

  struct Case { uint8_t kind; bool isFree; const char* name; } kinds[] = {
      {0, true, "APPLFREE"}, {9, false, "VMEMINIT"}, {10, true, "CUSTFREE"}, {200, false, "CUSTINIT"},
  };
  for (const auto& k : kinds)
    EXPECT_EQ(FormatTraceRecord(t, k.kind, k.isFree, "KGLBINFN", 0, nullptr, "").substr(40, 8), k.name);
  EXPECT_EQ(FormatTraceRecord(t, 4, false, "T", 0, nullptr, std::string(300, 'n')).size(), 79u + 255u);
}

TEST(TraceBaseName, ModuleFileNames) {
  struct Case { const char* path; const char* base; } cases[] = {
      {"C:\\host\\VELDOMirandel.dll", "VELDOMirandel"},
      {"C:\\dir.d\\plugin", "plugin"},
      {"C:\\a\\b.c.dll", "b.c"},
      {"D:tool.exe", "tool"},
      {"C:\\a\\.dll", "$"},
      {"", "$"},
  };
  for (const auto& c : cases) EXPECT_EQ(TraceBaseName(c.path), c.base) << c.path;
}

struct TDerivedDbg : TObjectDbg {
  TRACED_CLASS(TDerivedDbg)
 public:
  TDerivedDbg() : TObjectDbg(TracedAs<TDerivedDbg>{}) {}
  ~TDerivedDbg() override { ++destroyed; }
  int extra[3] = {};
  static inline int destroyed = 0;
};

TEST(TObjectDbg, DerivedClassesNameThemselvesAndAreDestroyedWhole) {
  EXPECT_EQ(sizeof(TObjectDbg), 4u);
  TObjectDbg* p = new TDerivedDbg();
  EXPECT_STREQ(p->ClassName(), "TDerivedDbg");
  EXPECT_EQ(p->InstanceSize(), 16);
  delete p;
  EXPECT_EQ(TDerivedDbg::destroyed, 1) << "delete through the base runs the derived destructor";
}

// The probe's trace file and marker in the temporary directory it shares with this program.
class TraceFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char buf[MAX_PATH];
    temp_ = std::string(buf, GetTempPathA(MAX_PATH, buf));
    SYSTEMTIME st;
    GetLocalTime(&st);
    log_ = temp_ + "diagprobe" + IntToDecZeroPad(st.wYear, 4) + IntToDecZeroPad(st.wMonth, 2) + ".log";
    marker_ = temp_ + "diagprobe.$s$";
    DeleteFileA(log_.c_str());
    DeleteFileA(marker_.c_str());
  }
  void TearDown() override {
    DeleteFileA(log_.c_str());
    DeleteFileA(marker_.c_str());
  }
  void CreateMarker() {
    HANDLE h = CreateFileA(marker_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
  }
  std::string Run(const char* mode) {
    SetEnvironmentVariableA("PK_PROBE", mode);
    ChildResult r = RunChild(TestBinDir() + "diagprobe.exe", "diagprobe.exe");
    SetEnvironmentVariableA("PK_PROBE", nullptr);
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.exitCode, 0u);
    return r.output;
  }
  // The log's lines without their time stamps (the first 23 characters), or none.
  std::vector<std::string> Lines(bool* exists = nullptr) {
    std::vector<std::string> lines;
    HANDLE h = CreateFileA(log_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (exists) *exists = h != INVALID_HANDLE_VALUE;
    if (h == INVALID_HANDLE_VALUE) return lines;
    char buf[8192];
    DWORD got = 0;
    ReadFile(h, buf, sizeof buf, &got, nullptr);
    CloseHandle(h);
    std::string all(buf, got);
    for (size_t pos = 0; pos < all.size();) {
      size_t end = all.find("\r\n", pos);
      EXPECT_NE(end, std::string::npos) << "every record ends in CR LF";
      if (end == std::string::npos) break;
      std::string line = all.substr(pos, end - pos);
      EXPECT_GE(line.size(), 79u);
      EXPECT_EQ(line[2], '.');
      EXPECT_EQ(line[10], ',');
      EXPECT_EQ(line[19], '.');
      lines.push_back(line.substr(23));
      pos = end + 2;
    }
    return lines;
  }
  std::string temp_, log_, marker_;
};

const std::string kClean = "0,0;0,0;0,0;0,0;0,0;0,0;0,0;0,0;0,0;0,0;";

TEST_F(TraceFiles, MarkerTracesAPairAndACleanSummary) {
  CreateMarker();
  std::string address = Run("trace-pair");
  ASSERT_EQ(address.size(), 8u);
  std::vector<std::string> expected = {
      "(0000000000)\tSYS\tOBJCINIT\tKGLBOBJC\t0000000004\t" + address + "h\tTObjectDbg",
      "(0000000000)\tSYS\tOBJCFREE\tKGLBOBJC\t0000000004\t" + address + "h\tTObjectDbg",
      "(0000000000)\tSYS\tAPPLFREE\tKGLBINFN\t0000000000\t00000000h\t" + kClean,
  };
  EXPECT_EQ(Lines(), expected);
}

TEST_F(TraceFiles, LeakedObjectLeavesMemleak) {
  CreateMarker();
  std::string address = Run("trace-leak");
  std::vector<std::string> expected = {
      "(0000000000)\tSYS\tOBJCINIT\tKGLBOBJC\t0000000004\t" + address + "h\tTObjectDbg",
      "(0000000000)\tSYS\tAPPLFREE\tKGLBINFN\t0000000000\t00000000h\t"
      "0,0;0,0;0,0;1,4;0,0;0,0;0,0;0,0;0,0;0,0;MEMLEAK",
  };
  EXPECT_EQ(Lines(), expected);
}

TEST_F(TraceFiles, WithoutMarkerOnlyANonZeroSummaryIsWritten) {
  Run("trace-pair");
  bool exists = true;
  EXPECT_TRUE(Lines(&exists).empty());
  EXPECT_FALSE(exists) << "a clean run without the marker writes nothing";

  // A caller's counted record is written (callers test the switch themselves), and the summary
  // follows because a counter is left.
  Run("trace-cust");
  std::vector<std::string> expected = {
      "(0000000000)\tSYS\tCUSTINIT\tTESTCUST\t0000000012\t00001234h\tcustom",
      "(0000000000)\tSYS\tAPPLFREE\tKGLBINFN\t0000000000\t00000000h\t"
      "0,0;0,0;0,0;0,0;0,0;0,0;0,0;0,0;0,0;1,12;MEMLEAK",
  };
  EXPECT_EQ(Lines(), expected);
}

}  // namespace
