// The strategy-properties document: checks, messages, effects and the order keys are applied in.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "strategy/strategy_properties.hpp"

namespace duru {
namespace {

using V = StrategyPropertyValue;

// Checks how single key and value pairs, and whole documents of them, are validated and written
// into a strategy declaration. The single pairs form a table: each row runs against a fresh
// declaration and must either fail with exactly its error text or leave the expected number in the
// field its reader picks. The other tests cover what a row cannot show: a failed pair leaves the
// declaration as it was, a document stops at its first failing key but keeps what it applied
// before, and the refusal of a document that is no object is worded per reader.
struct PropertyCase {
  const char* key;
  V value;
  const char* error;  // empty: applied
  // Reads the field under test as a double, so that counts, flags and enum values share one
  // comparison. Rows that expect an error leave it null, because the error branch does not call
  // it.
  std::function<double(const StrategyDeclaration&)> field = nullptr;
  double expected = 0;
};

// Integer keys have two refusals with different texts. A negative value fails as not being a
// nonnegative finite number, while 2.5 or 1e300 fails as not being a safe integer. The upper bound
// is tested on both sides: 2^53 - 1 = 9007199254740991 is accepted and 2^53 is refused. Negative
// zero counts as zero and passes.
TEST(StrategyPropertiesTest, EachKeyChecksAndSetsItsField) {
  // The margin readers return -1 unless the matching set flag is raised, so the marginLong row
  // with value 0 shows that an explicit zero is recorded as set. The enum rows compare underlying
  // numbers, so reordering those enumerators changes the expected values here.
  const PropertyCase cases[] = {
      {"pyramiding", V::of_number(2), "", [](auto& d) { return double(d.pyramiding); }, 2},
      {"pyramiding", V::of_number(9007199254740991.0), "", [](auto& d) { return double(d.pyramiding); },
       9007199254740991.0},
      {"pyramiding", V::of_number(9007199254740992.0), "pyramiding 必须为非负安全整数"},
      {"pyramiding", V::of_number(2.5), "pyramiding 必须为非负安全整数"},
      {"pyramiding", V::of_number(-1), "pyramiding 必须为非负有限数值"},
      {"pyramiding", V::of_text("2"), "pyramiding 必须为数值"},
      {"pyramiding", V::of_number(-0.0), "", [](auto& d) { return double(d.pyramiding); }, 0},
      {"slippageTicks", V::of_number(3), "", [](auto& d) { return double(d.slippage); }, 3},
      {"slippageTicks", V::of_number(1e300), "slippageTicks 必须为非负安全整数"},
      {"backtestFillLimitsAssumption", V::of_number(4), "",
       [](auto& d) { return double(d.backtest_fill_limits_assumption); }, 4},
      {"backtestFillLimitsAssumption", V::other(), "backtestFillLimitsAssumption 必须为数值"},
      {"initialCapital", V::of_number(5000.5), "", [](auto& d) { return d.initial_capital; }, 5000.5},
      {"initialCapital", V::of_number(-5), "initialCapital 必须为非负有限数值"},
      {"initialCapital", V::of_number(INFINITY), "initialCapital 必须为非负有限数值"},
      {"initialCapital", V::of_number(NAN), "initialCapital 必须为非负有限数值"},
      {"commissionValue", V::of_number(0.1), "", [](auto& d) { return d.commission_value; }, 0.1},
      {"commissionValue", V::of_bool(true), "commissionValue 必须为数值"},
      {"quantityValue", V::of_number(10), "", [](auto& d) { return d.default_qty_value; }, 10},
      {"marginLong", V::of_number(0), "", [](auto& d) { return d.margin_long_set ? d.margin_long : -1; }, 0},
      {"marginShort", V::of_number(50), "", [](auto& d) { return d.margin_short_set ? d.margin_short : -1; },
       50},
      {"marginShort", V::of_number(-0.5), "marginShort 必须为非负有限数值"},
      {"calcOnOrderFills", V::of_bool(true), "", [](auto& d) { return double(d.calc_on_order_fills); }, 1},
      {"calcOnOrderFills", V::of_number(1), "calcOnOrderFills 必须为布尔值"},
      {"processOrdersOnClose", V::of_bool(true), "", [](auto& d) { return double(d.process_orders_on_close); },
       1},
      {"processOrdersOnClose", V::of_text("true"), "processOrdersOnClose 必须为布尔值"},
      {"quantityType", V::of_text("PercentOfEquity"), "", [](auto& d) { return double(d.default_qty_type); },
       2},
      {"quantityType", V::of_text("Cash"), "", [](auto& d) { return double(d.default_qty_type); }, 1},
      {"quantityType", V::of_text("fixed"), "订单大小类型无效"},
      {"quantityType", V::of_number(0), "订单大小类型无效"},
      {"commissionType", V::of_text("CashPerOrder"), "", [](auto& d) { return double(d.commission_type); }, 2},
      {"commissionType", V::of_text("CashPerContract"), "", [](auto& d) { return double(d.commission_type); },
       1},
      {"commissionType", V::of_text("percent"), "手续费类型无效"},
      {"closeEntriesRule", V::of_text("Any"), "", [](auto& d) { return double(d.close_entries_rule); }, 1},
      {"closeEntriesRule", V::of_text("ANY"), "平仓规则无效"},
      {"foo", V::of_number(1), "不支持的策略属性：foo"},
      {"Pyramiding", V::of_number(1), "不支持的策略属性：Pyramiding"},
  };
  for (const PropertyCase& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " -> " + c.error);
    StrategyDeclaration d;
    // Each row starts from the percent commission, so the accepted commissionType rows have to see
    // it replaced.
    d.commission_type = CommissionType::Percent;
    Status applied = apply_strategy_property(d, c.key, c.value);
    if (*c.error) {
      // A failing ASSERT leaves the test function, so error() is not read from a successful
      // status, and the rows after it do not run.
      ASSERT_FALSE(applied);
      EXPECT_EQ(applied.error().message(), c.error);
    } else {
      ASSERT_TRUE(applied) << applied.error().message();
      // The comparison is exact, with no tolerance: 0.1 and 5000.5 must arrive unchanged, and 2^53
      // - 1 survives the cast to double without rounding.
      EXPECT_EQ(c.field(d), c.expected);
    }
  }
}

TEST(StrategyPropertiesTest, AFailingPairChangesNothing) {
  StrategyDeclaration d;
  // Written directly, without raising margin_long_set, so the test notices both an overwritten
  // margin and a flag raised before the value was checked.
  d.margin_long = 7;
  EXPECT_FALSE(apply_strategy_property(d, "marginLong", V::of_number(-1)));
  EXPECT_EQ(d.margin_long, 7);
  EXPECT_FALSE(d.margin_long_set);
}

TEST(StrategyPropertiesTest, DocumentAppliesKeysInByteOrderUntilTheFirstError) {
  // "initialCapital" sorts before "xyz", "Z" before "a", and the two-byte "é" after every ASCII key.
  StrategyPropertiesDocument doc;
  // Both keys are bad and are inserted in the reverse of the expected order, so the message alone
  // tells which one was reached first.
  doc.members.emplace("xyz", V::of_number(1));
  doc.members.emplace("initialCapital", V::of_number(-5));
  StrategyDeclaration d;
  Status applied = apply_strategy_properties(d, doc, PropertiesReader::Charter);
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().message(), "initialCapital 必须为非负有限数值");

  StrategyPropertiesDocument later;
  // Inserted first but reached last: commissionValue and then pyramiding are applied before it,
  // and its failure does not roll them back.
  later.members.emplace("é", V::of_number(1));
  later.members.emplace("pyramiding", V::of_number(3));
  later.members.emplace("commissionValue", V::of_number(0.5));
  StrategyDeclaration e;
  applied = apply_strategy_properties(e, later, PropertiesReader::Trader);
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().message(), "不支持的策略属性：é");
  EXPECT_EQ(e.pyramiding, 3u);  // applied before the failing key
  EXPECT_EQ(e.commission_value, 0.5);
}

TEST(StrategyPropertiesTest, ADocumentThatIsNoObjectIsRefusedInTheReadersWords) {
  StrategyPropertiesDocument doc;
  // The document has no members, so the refusal can only come from this flag; the last check
  // passes an equally empty document with the flag at its default and expects success.
  doc.is_object = false;
  StrategyDeclaration d;
  Status charter = apply_strategy_properties(d, doc, PropertiesReader::Charter);
  Status trader = apply_strategy_properties(d, doc, PropertiesReader::Trader);
  ASSERT_FALSE(charter);
  ASSERT_FALSE(trader);
  EXPECT_EQ(charter.error().message(), "策略属性必须为对象");
  EXPECT_EQ(trader.error().message(), "strategy properties must be an object");
  EXPECT_TRUE(apply_strategy_properties(d, StrategyPropertiesDocument{}, PropertiesReader::Charter));
}

}  // namespace
}  // namespace duru
