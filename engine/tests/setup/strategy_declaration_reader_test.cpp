// Reading strategy settings from declaration arguments.
#include "setup/strategy_declaration_reader.hpp"

#include <gtest/gtest.h>

#include "support/number_text.hpp"
#include "syntax/script_parser.hpp"

namespace duru {
namespace {

// Every field, in order: title, currency, pyramiding, commission value, capital, margins, fill assumption,
// slippage, quantity value, margin flags, the three bools, commission and quantity type codes.
std::string describe(const StrategyDeclaration& d) {
  // Doubles go through shortest_decimal_text because std::to_string would print 0.1 as "0.100000",
  // while the expected rows hold "0.1".
  auto n = [](double v) { return shortest_decimal_text(v); };
  // Flags and type codes are joined without a separator inside their groups, which stays readable
  // because each is one digit. For version 6 with margin_long = 50 the margins read "50|100" and
  // the flags "10": the long margin was set by the script, the short one is a default. The type
  // codes are the enumerators' integer values, so reordering either enum changes the expected
  // texts.
  return d.title + "|" + d.currency.value_or("-") + "|" + std::to_string(d.pyramiding) + "|" +
         n(d.commission_value) + "|" + n(d.initial_capital) + "|" + n(d.margin_long) + "|" + n(d.margin_short) +
         "|" + std::to_string(d.backtest_fill_limits_assumption) + "|" + std::to_string(d.slippage) + "|" +
         n(d.default_qty_value) + "|" + std::to_string(d.margin_long_set) + std::to_string(d.margin_short_set) +
         "|" + std::to_string(d.process_orders_on_close) + std::to_string(d.calc_on_order_fills) +
         std::to_string(d.close_entries_rule == CloseEntriesRule::Any) + "|" +
         std::to_string(static_cast<int>(d.commission_type)) + std::to_string(static_cast<int>(d.default_qty_type));
}

// Runs a one-declaration script through the parser and the reader and turns any outcome into one
// string, so a table row can expect settings or a failure in the same way.
std::string read(unsigned version, const std::string& arguments) {
  auto program = parse_script("//@version=" + std::to_string(version) + "\nstrategy(" + arguments + ")\nx = 1\n");
  // The separate prefix keeps a syntax failure from passing as an "error: " result of the reader.
  if (!program) return "parse: " + program.error().to_string();
  auto d = read_strategy_declaration(*program);
  return d ? describe(*d) : "error: " + d.error().to_string();
}

// Rows that share a setting show its rules together. Omitted margins are 0 in version 5 and 100 in
// version 6. A repeated argument takes its last value, and a named title beats a positional one in
// either order. Whole-number settings drop the fraction (2.9 gives 2) and saturate at
// 18446744073709551615. An unknown commission type falls back to code 0, but an unknown quantity
// type is an error. The last row has neither a title nor a valid pyramiding and expects the
// numeric error, so a bad setting is reported ahead of the missing title.
TEST(StrategyDeclarationReader, ReadsLiteralSettings) {
  struct Case {
    unsigned version;
    // Pasted unchanged between the parentheses of strategy(), so script strings need their own
    // escaped quotes.
    const char* arguments;
    // The whole text from read(), so a row also fails when a setting it does not mention changes.
    const char* expected;
  } cases[] = {
      {5, "\"S\"", "S|-|1|0|1000000|0|0|0|0|1|00|000|00"},
      {6, "\"S\"", "S|-|1|0|1000000|100|100|0|0|1|00|000|00"},
      {6, "\"S\", margin_long = 50", "S|-|1|0|1000000|50|100|0|0|1|10|000|00"},
      {5, "title = \"Named\", \"Positional\"", "Named|-|1|0|1000000|0|0|0|0|1|00|000|00"},
      {5, "\"A\", title = \"B\"", "B|-|1|0|1000000|0|0|0|0|1|00|000|00"},
      {5, "\"S\", pyramiding = 2.9, slippage = 1e30", "S|-|2|0|1000000|0|0|0|18446744073709551615|1|00|000|00"},
      {5, "\"S\", pyramiding = 3, pyramiding = 4", "S|-|4|0|1000000|0|0|0|0|1|00|000|00"},
      {5, "\"S\", initial_capital = 500, commission_value = 0.1, default_qty_value = 10, "
          "backtest_fill_limits_assumption = 2",
       "S|-|1|0.1|500|0|0|2|0|10|00|000|00"},
      {5, "\"S\", currency = currency.NONE", "S|-|1|0|1000000|0|0|0|0|1|00|000|00"},
      {5, "\"S\", currency = currency.EUR", "S|EUR|1|0|1000000|0|0|0|0|1|00|000|00"},
      {5, "\"S\", currency = \"USDT\"", "S|USDT|1|0|1000000|0|0|0|0|1|00|000|00"},
      {5, "\"S\", currency = \"usd\"", "error: strategy currency must be a currency.* constant or uppercase currency code"},
      {5, "\"S\", currency = \"US\"", "error: strategy currency must be a currency.* constant or uppercase currency code"},
      {5, "\"S\", currency = usd", "error: strategy currency must be a currency.* constant or uppercase currency code"},
      {5, "\"S\", commission_type = strategy.commission.cash_per_order", "S|-|1|0|1000000|0|0|0|0|1|00|000|20"},
      {5, "\"S\", commission_type = strategy.commission.cash_per_contract", "S|-|1|0|1000000|0|0|0|0|1|00|000|10"},
      {5, "\"S\", commission_type = \"cash_per_order\"", "S|-|1|0|1000000|0|0|0|0|1|00|000|00"},
      {5, "\"S\", commission_type = nonsense", "S|-|1|0|1000000|0|0|0|0|1|00|000|00"},
      {5, "\"S\", default_qty_type = strategy.cash", "S|-|1|0|1000000|0|0|0|0|1|00|000|01"},
      {5, "\"S\", default_qty_type = \"percent_of_equity\"", "S|-|1|0|1000000|0|0|0|0|1|00|000|02"},
      {5, "\"S\", default_qty_type = \"PERCENT\"",
       "error: unsupported strategy.default_qty_type; expected strategy.fixed, strategy.cash, "
       "strategy.percent_of_equity or the corresponding string literal"},
      {5, "\"S\", default_qty_type = 1",
       "error: unsupported strategy.default_qty_type; expected strategy.fixed, strategy.cash, "
       "strategy.percent_of_equity or the corresponding string literal"},
      {5, "\"S\", close_entries_rule = \"ANY\", process_orders_on_close = true, calc_on_order_fills = true",
       "S|-|1|0|1000000|0|0|0|0|1|00|111|00"},
      {5, "\"S\", close_entries_rule = \"FIFO\"", "S|-|1|0|1000000|0|0|0|0|1|00|000|00"},
      {5, "\"S\", close_entries_rule = 1", "error: expected a string literal"},
      {5, "\"S\", pyramiding = -1", "error: expected a numeric literal"},
      {5, "\"S\", pyramiding = \"2\"", "error: expected a numeric literal"},
      {5, "\"S\", process_orders_on_close = 1", "error: expected a bool literal"},
      {5, "1", "error: expected a string literal"},
      {5, "overlay = true", "error: strategy title is required"},
      {5, "overlay = true, \"late\"", "error: strategy title is required"},
      {5, "pyramiding = -1", "error: expected a numeric literal"},
  };
  // EXPECT_EQ lets the remaining rows run after a mismatch, and the streamed arguments identify
  // the row, since many rows expect the same text.
  for (const Case& c : cases) EXPECT_EQ(read(c.version, c.arguments), c.expected) << c.arguments;
}

}  // namespace
}  // namespace duru
