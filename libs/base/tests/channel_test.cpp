/*
 * Tests the channel's promises to its users: order per sender, what each end reports once the
 * other is gone, timeouts, and the effect of moving one end over another. Ends are closed by
 * moving them into a local that dies at once, so the checks after that see a disconnected channel.
 */
#include "base/channel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace orvel {
namespace {

TEST(Channel, ManyProducersDeliverEveryValueInPerSenderOrder) {
  auto [tx, rx] = make_channel<int>();
  std::vector<std::thread> producers;
  for (int p = 0; p < 4; ++p) {
    producers.emplace_back([sender = tx, p] {
      // The value carries its sender and its place: 20037 is value 37 of producer 2.
      for (int i = 0; i < 1000; ++i) ASSERT_TRUE(sender.send(p * 10000 + i));
    });
  }
  { auto drop = std::move(tx); }
  // Starting at -1 lets the first value, 0, pass the greater-than check.
  std::vector<int> last(4, -1);
  int count = 0;
  // The loop needs every sender gone to end, hence the drop of tx above; the threads hold their
  // own copies.
  while (auto v = rx.recv()) {
    const int p = *v / 10000, i = *v % 10000;
    EXPECT_GT(i, last[p]);
    last[p] = i;
    ++count;
  }
  for (auto& t : producers) t.join();
  EXPECT_EQ(count, 4000);
}

TEST(Channel, DisconnectionIsReportedOnBothEnds) {
  auto [tx, rx] = make_channel<int>();
  RecvError why{};
  EXPECT_FALSE(rx.try_recv(&why));
  EXPECT_EQ(why, RecvError::Empty);
  ASSERT_TRUE(tx.send(7));
  { auto drop = std::move(tx); }
  EXPECT_EQ(rx.try_recv(&why), 7);  // queued values survive the senders
  EXPECT_FALSE(rx.try_recv(&why));
  EXPECT_EQ(why, RecvError::Disconnected);

  auto [tx2, rx2] = make_channel<int>();
  { auto drop = std::move(rx2); }
  EXPECT_FALSE(tx2.send(1));
}

TEST(Channel, RecvForTimesOut) {
  auto [tx, rx] = make_channel<int>();
  RecvError why{};
  EXPECT_FALSE(rx.recv_for(std::chrono::milliseconds(1), &why));
  // tx is still alive, so the timeout must report Empty and not Disconnected.
  EXPECT_EQ(why, RecvError::Empty);
}

TEST(Channel, ReplacingAnEndClosesTheChannelItHeld) {
  auto [tx, rx] = make_channel<int>();
  auto [tx2, rx2] = make_channel<int>();
  rx = std::move(rx2);
  EXPECT_FALSE(tx.send(1));  // nobody reads the first channel any more
  ASSERT_TRUE(tx2.send(2));
  EXPECT_EQ(rx.try_recv(), 2);

  auto [tx3, rx3] = make_channel<int>();
  tx3 = std::move(tx2);  // the third channel's only sender is gone
  RecvError why{};
  EXPECT_FALSE(rx3.try_recv(&why));
  EXPECT_EQ(why, RecvError::Disconnected);
  ASSERT_TRUE(tx3.send(3));
  // tx3 now feeds the second channel, whose receiver was moved into rx.
  EXPECT_EQ(rx.try_recv(), 3);
}

// A message that carries a way back into its own channel.
struct Reply {
  std::optional<Sender<Reply>> back;
};

TEST(Channel, DroppingTheReceiverReleasesQueuedSendersOfItsOwnChannel) {
  auto [tx, rx] = make_channel<Reply>();
  // The queued message holds a sender of the very channel it waits in, a cycle that dropping the
  // receiver has to break.
  ASSERT_TRUE(tx.send(Reply{tx}));
  auto [tx2, rx2] = make_channel<Reply>();
  ASSERT_TRUE(tx2.send(Reply{tx2}));
  rx = std::move(rx2);  // drops the queued sender without waiting on the channel's lock
  { auto drop = std::move(rx); }
  EXPECT_FALSE(tx.send(Reply{}));
  EXPECT_FALSE(tx2.send(Reply{}));
}

}  // namespace
}  // namespace orvel
