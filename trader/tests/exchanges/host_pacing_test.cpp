// Per-host pacing on a hand-moved clock: spacing, the wait limit, blocks, and hosts kept apart.
#include "exchanges/transport/host_pacing.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "exchange_test_support.hpp"

namespace duru::trader {
namespace {

using namespace std::chrono_literals;
using testing::ManualClock;

constexpr const char* kCooldown = "exchange rate-limit cooldown; reconciliation must wait";

std::shared_ptr<HostPacing> host_of(HostPacingTable& table, std::string_view address) {
  auto host = lookup_host_pacing(table, address);
  EXPECT_TRUE(host.ok()) << host.error().to_string();
  return *host;
}

TEST(HostPacing, SpacesRequestsToOneHost) {
  ManualClock clock;
  HostPacingTable table(clock);
  const auto host = host_of(table, "https://api.example.test");
  ASSERT_TRUE(pace_host(*host).ok());  // the first request goes at once
  clock.advance(100ms);
  ASSERT_TRUE(pace_host(*host).ok());  // 100 ms later: waits the remaining 150 ms
  ASSERT_TRUE(pace_host(*host).ok());  // issued together with the previous: 250 ms after it
  EXPECT_EQ(clock.slept(), (std::vector<std::chrono::milliseconds>{150ms, 250ms}));
  // The same host through another address form shares the entry; another host does not wait.
  EXPECT_EQ(host_of(table, "https://api.example.test:443/x").get(), host.get());
  ASSERT_TRUE(pace_host(*host_of(table, "https://other.example.test")).ok());
  EXPECT_EQ(clock.slept().size(), 2u);
}

TEST(HostPacing, BlockRefusesUntilTheLastSpacingRemains) {
  ManualClock clock;
  HostPacingTable table(clock);
  const auto host = host_of(table, "https://api.example.test");
  const auto other = host_of(table, "https://other.example.test");
  block_host(*host, 60);
  const Status refused = pace_host(*host);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().to_string(), kCooldown);
  EXPECT_TRUE(pace_host(*other).ok());

  clock.advance(60s - 251ms);
  EXPECT_FALSE(pace_host(*host).ok());
  clock.advance(1ms);  // exactly 250 ms left: waits them out and goes
  EXPECT_TRUE(pace_host(*host).ok());
  EXPECT_EQ(clock.slept().back(), 250ms);
}

TEST(HostPacing, BlocksAreClampedAndNeverShortened) {
  ManualClock clock;
  HostPacingTable table(clock);
  const auto host = host_of(table, "https://api.example.test");
  block_host(*host, 1);  // raised to 60 s
  clock.advance(59s);
  EXPECT_FALSE(pace_host(*host).ok());
  block_host(*host, 100000);  // lowered to 3600 s from now
  block_host(*host, 60);      // cannot shorten it
  clock.advance(3599s);
  EXPECT_FALSE(pace_host(*host).ok());
  clock.advance(1s);
  EXPECT_TRUE(pace_host(*host).ok());
}

TEST(HostPacing, LookupNeedsAHost) {
  ManualClock clock;
  HostPacingTable table(clock);
  const auto missing = lookup_host_pacing(table, "https://");
  ASSERT_FALSE(missing.ok());
  EXPECT_FALSE(lookup_host_pacing(table, "not a url").ok());
}

TEST(HostPacing, ConcurrentRequestsTakeTurns) {
  // Each waiter holds the host's turn across its sleep, so four requests issued together wait 0, 250, 250
  // and 250 ms: never two in one slot.
  ManualClock clock;
  HostPacingTable table(clock);
  const auto host = host_of(table, "https://api.example.test");
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([&] { EXPECT_TRUE(pace_host(*host).ok()); });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(clock.slept(), (std::vector<std::chrono::milliseconds>{250ms, 250ms, 250ms}));
}

}  // namespace
}  // namespace duru::trader
