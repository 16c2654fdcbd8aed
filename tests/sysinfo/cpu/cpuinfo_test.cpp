// The CPU decoders on recorded register values and the time-out arithmetic: pure, so they run
// in every build. The processor, the guarded runs and the clock are in cpuinfo_test_win.cpp.
#include "sysinfo/cpuinfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

using namespace winutil;

namespace {

TEST(PrepareCPUInfo, MarksEveryRegisterUnreadAndClearsTheRest) {
  TCPUInfo info;
  std::memset(&info, 0x5A, sizeof info);
  PrepareCPUInfo(info);
  for (uint32_t v : info.CPUId) EXPECT_EQ(v, kCPUNotRead);
  for (uint32_t v : info.CPUSerial) EXPECT_EQ(v, kCPUNotRead);
  for (uint32_t v : info.CPUSerialNumber) EXPECT_EQ(v, kCPUNotRead);
  EXPECT_EQ(std::string(info.CPUVendor, sizeof info.CPUVendor), std::string(12, '\0'));
  EXPECT_EQ(info.IsAvailable | info.IsSerialAvailable | info.CPUType | info.CPUFamily | info.CPUModel |
                info.CPUStepping,
            0);
}

TEST(DecodeCPUIdLeaf1, SplitsEaxIntoItsBitFields) {
  struct Case {
    uint32_t eax;
    uint8_t type, family, model, stepping;
  } cases[] = {
      {0x00002F5A, 2, 15, 5, 10},
      {0x000306A9, 0, 6, 10, 9},  // the extended model and family bits are not part of the fields
      {0x00000601, 0, 6, 0, 1},
      {0xFFFFFFFF, 3, 15, 15, 15},
      {0x00003000, 3, 0, 0, 0},
      {0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.eax);
    TCPUInfo info;
    PrepareCPUInfo(info);
    DecodeCPUIdLeaf1({c.eax, 0x12345678, 0x80000001, 0x00040000}, info);
    EXPECT_EQ(info.CPUType, c.type);
    EXPECT_EQ(info.CPUFamily, c.family);
    EXPECT_EQ(info.CPUModel, c.model);
    EXPECT_EQ(info.CPUStepping, c.stepping);
    EXPECT_EQ(info.CPUId[0], c.eax);
    EXPECT_EQ(info.CPUId[1], 0x12345678u);
    EXPECT_EQ(info.CPUId[2], 0x80000001u);
    EXPECT_EQ(info.CPUId[3], 0x00040000u);
  }
}

TEST(DecodeCPUVendor, ReadsEbxEdxEcxLowByteFirstAndTheTextStopsAtZero) {
  struct Case {
    TCPUIdRegs leaf0;
    std::string field, text;
  } cases[] = {
      {{0x0000000D, 0x68747541, 0x444D4163, 0x69746E65}, "AuthenticAMD", "AuthenticAMD"},
      {{0, 0x756E6547, 0x6C65746E, 0x49656E69}, "GenuineIntel", "GenuineIntel"},
      {{0, 0x00434241, 0, 0}, std::string("ABC\0\0\0\0\0\0\0\0\0", 12), "ABC"},
      {{0, 0x44434241, 0x4C4B4A49, 0x48004645}, std::string("ABCDEF\0HIJKL", 12), "ABCDEF"},
      {{0, 0, 0x41414141, 0x41414141}, std::string(12, '\0').replace(4, 8, "AAAAAAAA"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TCPUInfo info;
    PrepareCPUInfo(info);
    DecodeCPUVendor(c.leaf0, info);
    EXPECT_EQ(std::string(info.CPUVendor, sizeof info.CPUVendor), c.field);
    EXPECT_EQ(CPUVendorText(info), c.text);
    EXPECT_TRUE(std::all_of(info.CPUId, info.CPUId + 4, [](uint32_t v) { return v == kCPUNotRead; }))
        << "leaf 0 touches only the vendor";
  }
}

TEST(DecodeCPUSerial, TakesEdxThenEcx) {
  TCPUInfo info;
  PrepareCPUInfo(info);
  DecodeCPUSerial({0x11111111, 0x22222222, 0xCCCC0003, 0xDDDD0004}, info);
  EXPECT_EQ(info.CPUSerial[0], 0xDDDD0004u);
  EXPECT_EQ(info.CPUSerial[1], 0xCCCC0003u);
  EXPECT_EQ(info.CPUSerialNumber[0], kCPUNotRead) << "the serial number is put together by the run";
}

TEST(ScaleTimeoutBySpeed, ConvertsRoundsUpAndHoldsTheRange) {
  struct Case {
    int32_t value, reference;
    double speed;
    int32_t subtract, expected;
  } cases[] = {
      {1000, 500, 2000, 0, 250},
      {1000, 500, 2000, 100, 150},
      {50, 500, 2000, 100, 0},             // never negative
      {30000, 2000, 1000, 0, 60000},       // a slower processor gets more time
      {1000, 3, 2000, 0, 2},               // 1.5 rounds up
      {-1000, 500, 2000, 0, 0},
      {1000, 0, 2000, 100, 1000},          // no reference: unchanged, nothing taken off
      {-5, 0, 2000, 0, 0},
      {1000, 500, 0, 100, 1000},           // speed unknown: unchanged
      {1000, 500, -3, 100, 1000},
      {2000000000, 2000, 1, 0, INT32_MAX},  // held at the largest value
      {INT32_MAX, 1, 1, -10, INT32_MAX},
      {0, 1000, 1e-310, 0, 0},              // the ratio overflows; zero stays zero
      {5, 1000, 1e-310, 0, INT32_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + " at " + std::to_string(c.reference) + " MHz for " +
                 std::to_string(c.speed) + ", minus " + std::to_string(c.subtract));
    EXPECT_EQ(ScaleTimeoutBySpeed(c.value, c.reference, c.speed, c.subtract), c.expected);
  }
}

}  // namespace
