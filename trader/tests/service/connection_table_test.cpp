// The connection table: which connection gives way at the cap, and what counts against it.
#include "service/connection_table.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "service/connection_limits.hpp"

namespace duru::trader {
namespace {

using Phase = ConnectionTable::Phase;

class ConnectionTableTest : public ::testing::Test {
 protected:
  // Admits a connection whose close is recorded under its name; 0 when refused.
  ConnectionTable::Id admit(const std::string& name) {
    return table_.admit([this, name] { closed_.push_back(name); }).value_or(0);
  }

  ConnectionTable table_{3};
  std::vector<std::string> closed_;
};

// What a connection has done before the cap is reached.
enum class Kind { new_idle, idle_after_token, head_without_token, head_after_token, busy };

TEST(ConnectionTableOrderTest, AtTheCapWhatHasNotShownTheTokenGivesWayFirst) {
  struct Case {
    std::vector<Kind> open;  // in the order their phases began: the first is the oldest
    int evicted;             // the index of the connection closed for a newcomer; -1: the newcomer is refused
  };
  using K = Kind;
  const std::vector<Case> cases = {
      // A connection in its first moments never gives way to one that has sent part of a head, older or not.
      {{K::head_without_token, K::new_idle}, 0},
      {{K::new_idle, K::head_without_token}, 1},
      // Whatever a connection without the token has sent, it goes before the token holder's.
      {{K::idle_after_token, K::new_idle}, 1},
      {{K::head_after_token, K::new_idle}, 1},
      {{K::idle_after_token, K::head_without_token}, 1},
      {{K::busy, K::idle_after_token, K::head_after_token, K::new_idle, K::head_without_token}, 4},
      {{K::busy, K::idle_after_token, K::head_after_token, K::new_idle}, 3},
      // Among equals, the oldest.
      {{K::new_idle, K::new_idle}, 0},
      {{K::head_without_token, K::head_without_token}, 0},
      {{K::idle_after_token, K::idle_after_token}, 0},
      // Among token holders, the idle one first, then the head.
      {{K::head_after_token, K::idle_after_token}, 1},
      {{K::busy, K::head_after_token}, 1},
      // A busy connection never gives way.
      {{K::busy, K::busy}, -1},
  };
  for (std::size_t row = 0; row < cases.size(); ++row) {
    const Case& c = cases[row];
    ConnectionTable table(c.open.size());
    std::vector<int> closed;
    for (std::size_t i = 0; i < c.open.size(); ++i) {
      const auto id = table.admit([&closed, i] { closed.push_back(static_cast<int>(i)); });
      ASSERT_TRUE(id.has_value()) << row;
      switch (c.open[i]) {
        case K::new_idle:
          break;
        case K::idle_after_token:
          table.enter(*id, Phase::busy);
          table.enter(*id, Phase::idle);
          break;
        case K::head_without_token:
          table.enter(*id, Phase::head);
          break;
        case K::head_after_token:
          table.enter(*id, Phase::busy);
          table.enter(*id, Phase::idle);
          table.enter(*id, Phase::head);
          break;
        case K::busy:
          table.enter(*id, Phase::busy);
          break;
      }
    }
    const bool admitted = table.admit([] {}).has_value();
    EXPECT_EQ(admitted, c.evicted >= 0) << row;
    EXPECT_EQ(closed, c.evicted >= 0 ? std::vector<int>{c.evicted} : std::vector<int>{}) << row;
  }
}

TEST_F(ConnectionTableTest, ConnectionsAskedToCloseCountUntilReleasedAndBusyNeverGivesWay) {
  const auto a = admit("a");
  const auto b = admit("b");
  const auto c = admit("c");
  table_.enter(b, Phase::busy);
  table_.enter(c, Phase::busy);
  EXPECT_EQ(table_.open(), 3u);

  // a gives way; the newcomer d takes its place and is the next to give way.
  const auto d = admit("d");
  EXPECT_EQ(closed_, std::vector<std::string>{"a"});
  EXPECT_EQ(table_.open(), 3u);
  EXPECT_EQ(table_.size(), 4u);  // a still counts until it has closed
  table_.release(a);
  EXPECT_EQ(table_.size(), 3u);
  // All busy: a new connection is refused, and nothing is closed for it.
  table_.enter(d, Phase::busy);
  EXPECT_EQ(admit("e"), 0u);
  EXPECT_FALSE(table_.close_oldest_waiting());
  EXPECT_EQ(closed_.size(), 1u);
  EXPECT_EQ(table_.open(), 3u);

  // A busy connection that finishes its request is idle and gives way again.
  table_.enter(c, Phase::idle);
  EXPECT_TRUE(table_.close_oldest_waiting());
  EXPECT_EQ(closed_.back(), "c");
  // A connection released twice, or never admitted, changes nothing.
  table_.release(c);
  table_.release(c);
  table_.release(99);
  EXPECT_EQ(table_.size(), 2u);
  EXPECT_EQ(table_.open(), 2u);
}

TEST_F(ConnectionTableTest, ShutDownClosesTheIdleOnly) {
  const auto a = admit("a");
  const auto b = admit("b");
  admit("c");
  table_.enter(a, Phase::busy);
  table_.enter(b, Phase::head);
  table_.close_idle();
  EXPECT_EQ(closed_, std::vector<std::string>{"c"});
}

TEST(ConnectionLimitsTest, TheCapLeavesDescriptorsInReserve) {
  struct Case {
    std::uint64_t limit;
    std::size_t cap;
  };
  for (const Case& c : std::vector<Case>{{1024, 672}, {256, 96}, {64, 8}, {0, 8}, {65536, 4096},
                                         {UINT64_MAX, 4096}}) {
    EXPECT_EQ(connection_cap(c.limit), c.cap) << c.limit;
    if (c.limit > 256) {
      EXPECT_GE(c.limit - connection_cap(c.limit), 256u) << c.limit;
    }
  }
  // A 4 MiB body at the slowest honest rate fits its deadline.
  EXPECT_EQ(transfer_deadline(4 * 1024 * 1024), std::chrono::seconds(138));
  EXPECT_EQ(transfer_deadline(0), kRequestHeadDeadline);
}

}  // namespace
}  // namespace duru::trader
