// The command channel and the one-shot reply: order, closing from either side, and replies to waiters that
// have gone.
#include "common/message_channel.hpp"

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "common/one_shot.hpp"

namespace duru::trader {
namespace {

using namespace std::chrono_literals;

TEST(MessageChannel, MessagesArriveInOrderFromEverySender) {
  auto [sender, receiver] = make_channel<int>();
  ChannelSender<int> second = sender;
  ASSERT_TRUE(sender.send(1));
  ASSERT_TRUE(second.send(2));
  ASSERT_TRUE(sender.send(3));
  EXPECT_EQ(receiver.receive(), 1);
  EXPECT_EQ(receiver.receive(), 2);
  EXPECT_EQ(receiver.receive(), 3);
}

TEST(MessageChannel, TheLastSenderDroppedEndsTheWaitAfterTheQueue) {
  auto [sender, receiver] = make_channel<int>();
  auto copy = std::make_unique<ChannelSender<int>>(sender);
  ASSERT_TRUE(copy->send(7));
  { auto gone = std::move(sender); }  // one sender left
  EXPECT_EQ(receiver.receive(), 7);
  std::thread dropper([&] {
    std::this_thread::sleep_for(20ms);
    copy.reset();
  });
  EXPECT_EQ(receiver.receive(), std::nullopt);  // woken by the drop, not by a message
  dropper.join();
}

TEST(MessageChannel, ASendAfterTheReceiverIsGoneIsRefused) {
  auto [sender, receiver] = make_channel<std::unique_ptr<int>>();
  ASSERT_TRUE(sender.send(std::make_unique<int>(1)));
  { auto gone = std::move(receiver); }
  const Status refused = sender.send(std::make_unique<int>(2));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(), "sending on a closed channel");
}

TEST(OneShot, AnswerDropAndTimeOut) {
  {
    auto [reply, answer] = make_one_shot<std::string>();
    std::thread answering([reply = std::move(reply)]() mutable {
      std::this_thread::sleep_for(10ms);
      EXPECT_TRUE(reply.send("done"));
    });
    auto got = answer.wait_for(5s, "late");
    answering.join();
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, "done");
  }
  {
    auto [reply, answer] = make_one_shot<std::string>();
    std::thread dropping([reply = std::move(reply)]() mutable {
      std::this_thread::sleep_for(10ms);
      auto gone = std::move(reply);
    });
    auto got = answer.wait_for(5s, "late");  // ends with the drop, long before five seconds
    dropping.join();
    EXPECT_EQ(got.error().to_string(), "channel closed");
  }
  {
    auto [reply, answer] = make_one_shot<std::string>();
    EXPECT_EQ(answer.wait_for(10ms, "Duru computation timed out").error().to_string(), "Duru computation timed out");
    // The waiter has gone: the answer is dropped, harmlessly.
    EXPECT_FALSE(reply.send("too late"));
  }
  {
    auto [reply, answer] = make_one_shot<int>();
    { auto gone = std::move(answer); }
    EXPECT_FALSE(reply.send(1));
  }
}

TEST(OneShot, RepliesQueuedInAClosedChannelReachTheirWaiters) {
  // A command still queued when the worker goes away takes its reply channel with it.
  auto [sender, receiver] = make_channel<OneShotSender<int>>();
  auto [reply, answer] = make_one_shot<int>();
  ASSERT_TRUE(sender.send(std::move(reply)));
  { auto gone = std::move(receiver); }
  EXPECT_EQ(answer.wait_for(5s, "late").error().to_string(), "channel closed");
}

}  // namespace
}  // namespace duru::trader
