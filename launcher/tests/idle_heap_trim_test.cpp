#include <gtest/gtest.h>

#include "launcher/idle_heap_trim.h"

namespace orvel {
namespace {

using namespace std::chrono_literals;

// Loop passes (idle or busy, at a time) and whether each trims: once per idle stretch, only
// after it has lasted the quiet time, and again only after new work.
TEST(IdleHeapTrim, TrimsOncePerIdleStretchAfterTheQuietTime) {
  int trims = 0;
  IdleHeapTrim trim([&] { ++trims; });
  const IdleHeapTrim::Clock::time_point t0{};
  struct Pass {
    bool idle;
    IdleHeapTrim::Clock::duration at;
    bool trims;
  };
  const Pass passes[] = {
      {false, 0ms, false},     {true, 100ms, false},  {true, 600ms, false},   {true, 1100ms, true},
      {true, 1600ms, false},   {true, 5s, false},     {false, 5100ms, false}, {true, 5200ms, false},
      {false, 5300ms, false},  {true, 5400ms, false}, {true, 6300ms, false},  {true, 6400ms, true},
  };
  int expected = 0;
  for (const Pass& p : passes) {
    SCOPED_TRACE(testing::Message() << "idle " << p.idle << " at " << p.at.count());
    EXPECT_EQ(trim.pass(p.idle, t0 + p.at), p.trims);
    expected += p.trims;
    EXPECT_EQ(trims, expected);
  }
}

}  // namespace
}  // namespace orvel
