/*
 * Draws identifiers from several threads at once and checks that together they form an unbroken
 * run from zero.
 */
#include "product/unique_id.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace orvel {
namespace {

TEST(UniqueIdDeathTest, FirstIsZeroAndThreadsNeverShareOne) {
  // A child process sees a fresh counter regardless of what other tests took.
  EXPECT_EXIT(
      {
        std::vector<std::vector<std::uint64_t>> taken(8);
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
          // Each thread appends only to its own inner vector, and the outer one is never resized,
          // so no lock is needed.
          threads.emplace_back([&taken, t] {
            for (int i = 0; i < 125; ++i) taken[t].push_back(UniqueId::next().value);
          });
        }
        for (auto& th : threads) th.join();
        std::vector<std::uint64_t> all;
        for (auto& v : taken) all.insert(all.end(), v.begin(), v.end());
        std::sort(all.begin(), all.end());
        for (std::size_t i = 0; i < all.size(); ++i) {
          // After sorting, a duplicate or a gap puts some value off its index.
          if (all[i] != i) std::exit(2);
        }
        std::exit(all.size() == 1000 ? 0 : 3);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace orvel
