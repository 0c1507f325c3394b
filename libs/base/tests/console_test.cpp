#include "base/console.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace orvel {
namespace {

TEST(Console, PrintsOneLine) {
  testing::internal::CaptureStdout();
  print_line("User data directory: {}", "/tmp/x");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "User data directory: /tmp/x\n");
}

TEST(ConsoleDeathTest, AFailedWriteStopsTheProgram) {
  EXPECT_DEATH(
      {
        // Standard output on a read-only stream: every write fails.
        if (!std::freopen("/dev/null", "r", stdout)) std::abort();
        print_line("lost");
      },
      "failed printing to stdout");
}

}  // namespace
}  // namespace orvel
