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

TEST_F(ConnectionTableTest, AtTheCapIdleGivesWayFirstThenHeadsAndBusyNever) {
  const auto a = admit("a");
  const auto b = admit("b");
  const auto c = admit("c");
  table_.enter(b, Phase::head);
  table_.enter(c, Phase::busy);
  table_.enter(a, Phase::head);
  table_.enter(a, Phase::idle);  // idle again, after b began its head
  EXPECT_EQ(table_.open(), 3u);

  // The idle one goes before the older head; the new one is idle too, so it goes next.
  const auto d = admit("d");
  EXPECT_EQ(closed_, std::vector<std::string>{"a"});
  EXPECT_EQ(table_.open(), 3u);
  EXPECT_EQ(table_.size(), 4u);  // a still counts until it has closed
  admit("e");
  EXPECT_EQ(closed_, (std::vector<std::string>{"a", "d"}));
  table_.release(a);
  table_.release(d);
  EXPECT_EQ(table_.size(), 3u);

  // No idle one left but e, which is busy now: the head that began longest ago gives way.
  const auto e = 5u;
  table_.enter(e, Phase::busy);
  const auto f = admit("f");
  EXPECT_EQ(closed_.back(), "b");
  table_.release(b);
  // All busy: a new connection is refused, and nothing is closed for it.
  table_.enter(f, Phase::busy);
  EXPECT_EQ(admit("g"), 0u);
  EXPECT_FALSE(table_.close_oldest_waiting());
  EXPECT_EQ(closed_.size(), 3u);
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
