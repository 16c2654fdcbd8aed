// The seed of a test that draws random values. CI draws the same values on every run: each test
// has a fixed seed of its own. PK_TEST_SEED, when set, replaces it (scripts/soak.sh sets a
// fresh one for every run). While a TestSeed lives, every failure of the test names the seed it
// drew from, so a failure seen once is made again exactly:
//
//   const TestSeed seed(20240611);
//   std::mt19937 rng(seed.value());
//
//   PK_TEST_SEED=<seed> build/native/bin/test_text --gtest_filter=<the test>
//
// Portable: the native, sanitized and win32 builds read it alike; under Wine the variable comes
// through from the Unix environment of cmake/wine-run.sh.
#pragma once
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace winutil::test {

class TestSeed {
 public:
  // file and line are the caller's, where the failures' trace points.
  explicit TestSeed(uint32_t fixed, const char* file = __builtin_FILE(), int line = __builtin_LINE())
      : value_(Chosen(fixed, file, line)),
        trace_(file, line, "random values of seed " + std::to_string(value_) + " (PK_TEST_SEED=" +
                               std::to_string(value_) + " draws them again)") {}
  TestSeed(const TestSeed&) = delete;
  TestSeed& operator=(const TestSeed&) = delete;

  uint32_t value() const { return value_; }

 private:
  // PK_TEST_SEED when set; a value that is not a number from 0 to 4294967295 fails the test
  // rather than run it on a seed nobody asked for.
  static uint32_t Chosen(uint32_t fixed, const char* file, int line) {
    const char* text = std::getenv("PK_TEST_SEED");
    if (text == nullptr || *text == '\0') return fixed;
    char* end = nullptr;
    errno = 0;
    const unsigned long long n = std::strtoull(text, &end, 10);
    if (*text < '0' || *text > '9' || *end != '\0' || errno == ERANGE || n > UINT32_MAX) {
      ADD_FAILURE_AT(file, line) << "PK_TEST_SEED=" << text << " is not a number from 0 to 4294967295";
      return fixed;
    }
    return static_cast<uint32_t>(n);
  }

  uint32_t value_;
  ::testing::ScopedTrace trace_;
};

}  // namespace winutil::test
