/*
 * Exercises the multi-producer channel. Values arrive in send order, and recv_for reports Timeout
 * while any sender still exists. It reports Disconnected only once every sender is gone and the
 * queue is drained, and send fails once the receiver is dropped.
 */
#include "core/channel.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace tamberly::core {
namespace {

using namespace std::chrono_literals;

TEST(Channel, DeliversInOrderAndTimesOut) {
  auto [tx, rx] = make_channel<int>();
  ASSERT_TRUE(tx.send(1));
  ASSERT_TRUE(tx.send(2));
  EXPECT_EQ(rx.recv_for(10ms).value(), 1);
  EXPECT_EQ(rx.recv().value(), 2);
  EXPECT_EQ(rx.recv_for(10ms).error(), RecvError::Timeout);
}

TEST(Channel, ReceiverDrainsThenReportsDisconnectedWhenSendersAreGone) {
  auto [tx, rx] = make_channel<int>();
  {
    Sender<int> copy = tx;
    ASSERT_TRUE(copy.send(7));
  }
  EXPECT_EQ(rx.recv_for(10ms).value(), 7);
  EXPECT_EQ(rx.recv_for(10ms).error(), RecvError::Timeout);  // one sender left
  ASSERT_TRUE(tx.send(8));
  tx = Sender<int>();
  EXPECT_EQ(rx.recv_for(1s).value(), 8);  // queued values outlive the senders
  EXPECT_EQ(rx.recv_for(1s).error(), RecvError::Disconnected);
  EXPECT_FALSE(rx.recv().has_value());
}

TEST(Channel, SendFailsOnceTheReceiverIsGone) {
  auto [tx, rx] = make_channel<std::string>();
  EXPECT_TRUE(tx.is_connected());
  { auto dropped = std::move(rx); }
  EXPECT_FALSE(tx.is_connected());
  EXPECT_FALSE(tx.send("lost").has_value());
}

TEST(Channel, ManyProducersLoseNothing) {
  auto [tx, rx] = make_channel<int>();
  std::vector<std::thread> producers;
  for (int p = 0; p < 4; ++p) {
    producers.emplace_back([tx = tx] {
      for (int i = 0; i < 1000; ++i) ASSERT_TRUE(tx.send(i));
    });
  }
  // Dropping the test's own sender leaves only the producers' copies, so the recv loop ends once
  // all four finish and their copies are destroyed.
  tx = Sender<int>();
  long sum = 0;
  int count = 0;
  while (auto value = rx.recv()) {
    sum += *value;
    ++count;
  }
  for (auto& t : producers) t.join();
  EXPECT_EQ(count, 4000);
  // Each producer sends 0 to 999, which sums to 499500, so four producers give 1998000.
  EXPECT_EQ(sum, 4L * 999 * 1000 / 2);
}

}  // namespace
}  // namespace tamberly::core
