// Which pending orders a new order under the same id replaces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "strategy/pending_order_replacement.hpp"

namespace duru {
namespace {

StrategyOrder order(OrderKind kind, const char* id, std::optional<std::uint32_t> call_site = std::nullopt) {
  StrategyOrder o;
  o.action.kind = kind;
  o.id = id;
  o.call_site = call_site;
  return o;
}

// The kinds and call sites of what stays, in order.
std::string remaining(std::vector<StrategyOrder> pending, const StrategyOrder& next) {
  remove_replaced_pending_order(pending, "a", next);
  std::string out;
  for (const StrategyOrder& o : pending) {
    out += out.empty() ? "" : " ";
    out += std::to_string(static_cast<int>(o.kind())) + *o.id + (o.call_site ? std::to_string(*o.call_site) : "");
  }
  return out;
}

TEST(PendingOrderReplacementTest, ByKindAndId) {
  // 0 entry, 1 order, 2 close_all, 3 close, 4 exit.
  const std::vector<StrategyOrder> pending = {order(OrderKind::Entry, "a"),     order(OrderKind::Close, "a", 7),
                                              order(OrderKind::Exit, "a"),      order(OrderKind::CloseAll, "a"),
                                              order(OrderKind::Order, "a"),     order(OrderKind::Entry, "b"),
                                              order(OrderKind::Close, "a")};
  EXPECT_EQ(remaining(pending, order(OrderKind::Entry, "a")), "3a7 4a 2a 0b 3a");
  EXPECT_EQ(remaining(pending, order(OrderKind::Order, "a")), "3a7 4a 2a 0b 3a");
  // A new close replaces a pending close of the same call only; the entry of that id stays.
  EXPECT_EQ(remaining(pending, order(OrderKind::Close, "a", 7)), "0a 4a 2a 1a 0b 3a");
  EXPECT_EQ(remaining(pending, order(OrderKind::Close, "a")), "0a 3a7 4a 2a 1a 0b");
  EXPECT_EQ(remaining(pending, order(OrderKind::Exit, "a")), "0a 3a7 2a 1a 0b 3a");
  EXPECT_EQ(remaining(pending, order(OrderKind::CloseAll, "a")), "0a 3a7 4a 2a 1a 0b 3a");
}

}  // namespace
}  // namespace duru
