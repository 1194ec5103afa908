// The settings a strategy declares: what the declaration reader fills, the properties document overrides and
// the emulator copies when a run starts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace duru {

// The codes are those of the properties document and of the emulator's rules.
enum class CommissionType : std::uint8_t { Percent = 0, CashPerContract = 1, CashPerOrder = 2 };
enum class QuantityType : std::uint8_t { Fixed = 0, Cash = 1, PercentOfEquity = 2 };
enum class CloseEntriesRule : std::uint8_t { Fifo = 0, Any = 1 };

// Initialised to the values an argument-less declaration gets; the reader raises both margins to 100 for
// scripts of version 6 and later.
struct StrategyDeclaration {
  std::string title;
  std::optional<std::string> currency;  // the account currency; absent: the chart's
  std::uint64_t pyramiding = 1;
  double commission_value = 0;
  double initial_capital = 1000000;
  double margin_long = 0;  // percent of the position value that must be covered
  double margin_short = 0;
  std::uint64_t backtest_fill_limits_assumption = 0;  // ticks
  std::uint64_t slippage = 0;                         // ticks
  double default_qty_value = 1;
  bool margin_long_set = false;
  bool margin_short_set = false;
  bool process_orders_on_close = false;
  bool calc_on_order_fills = false;
  CloseEntriesRule close_entries_rule = CloseEntriesRule::Fifo;
  CommissionType commission_type = CommissionType::Percent;
  QuantityType default_qty_type = QuantityType::Fixed;
};

}  // namespace duru
