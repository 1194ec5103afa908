// The entry key of the order statements.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "strategy/entry_order_key.hpp"

namespace duru {
namespace {

TEST(EntryOrderKeyTest, Texts) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(entry_order_key("id", TradeDirection::Long, 101.5, 99.0, OrderQty::Fixed(2)),
            "entry|id|Long|101.5|99.0|Fixed(2.0)");
  EXPECT_EQ(entry_order_key("L", TradeDirection::Short, std::nullopt, nan, OrderQty::Default()),
            "entry|L|Short|none|na|Default");
  // Equal arguments give equal keys; a different quantity gives another key.
  EXPECT_EQ(entry_order_key("a", TradeDirection::Long, std::nullopt, std::nullopt, OrderQty::Fixed(0.1)),
            entry_order_key("a", TradeDirection::Long, std::nullopt, std::nullopt, OrderQty::Fixed(0.1)));
  EXPECT_NE(entry_order_key("a", TradeDirection::Long, std::nullopt, std::nullopt, OrderQty::Fixed(1)),
            entry_order_key("a", TradeDirection::Long, std::nullopt, std::nullopt, OrderQty::Default()));
}

}  // namespace
}  // namespace duru
