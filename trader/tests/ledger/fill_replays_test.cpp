// The two fill replays: the instance summary and the admission check, rule by rule.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ledger/fill_ledger_check.hpp"
#include "ledger/instance_ledger_summary.hpp"

namespace duru::trader {
namespace {

using nlohmann::json;

// A fixed day number, passed to the replay as today, keeps the daily figures independent of the
// clock. Times are in milliseconds, so kTodayStart is the first millisecond that belongs to the
// day.
constexpr std::int64_t kToday = 20'000;
constexpr std::int64_t kTodayStart = kToday * kMillisPerDay;

// A fill of instance "i" on account "a", swap market, symbol "S", at the given time (ms) in the order given.
json fill(const char* side, const char* quantity, const char* price, std::int64_t time, const char* action = "open",
          const char* fee = "0") {
  // The counter runs on across all tests in the process, giving t100, t101 and so on. Starting at
  // 100 keeps the ids three digits long for 900 calls, so their text order is the order of
  // creation; fills with equal times are replayed in trade id order and rely on this.
  static int trade = 0;
  return json{{"instance_id", "i"}, {"account_id", "a"},      {"asset_type", "swap"},
              {"symbol", "S"},      {"side", side},           {"quantity", quantity},
              {"price", price},     {"fee", fee},             {"action", action},
              {"timestamp", time},  {"trade_id", "t" + std::to_string(100 + trade++)}};
}

// The record is taken by value, so the caller's fill stays as it was. The key is added if missing
// and overwritten if present; passing nullptr stores a JSON null, which the replays may treat
// differently from a key removed by without().
json with(json record, const char* key, json value) {
  record[key] = std::move(value);
  return record;
}

json without(json record, const char* key) {
  record.erase(key);
  return record;
}

// The budget has to be a decimal string; a JSON number is refused. Equity starts from it, which is
// why an empty history gives 1000.
const json kInstance = {{"id", "i"}, {"budget", "1000"}};

// With the default mark of 0 an open position is valued at nothing, so a long loses its whole cost
// in equity. The mark is dereferenced unchecked and must therefore be valid decimal text.
Result<json> summary(const std::vector<json>& fills, const char* mark = "0", const json& instance = kInstance) {
  return replay_instance_fills(fills, instance, *parse_decimal_text(mark), kToday);
}

// Compares figures as decimals: 105 equals 105.0.
void expect_figure(const json& summary, const char* key, const char* expected) {
  // A failed ASSERT here leaves only this helper, not the test that called it, so the caller goes
  // on to its next figure.
  ASSERT_TRUE(summary.contains(key)) << key;
  const Result<Decimal> got = parse_decimal_text(summary[key].get<std::string>());
  ASSERT_TRUE(got.ok()) << summary[key];
  EXPECT_EQ(*got, *parse_decimal_text(expected)) << key << ": " << summary[key];
}

template <class T>
std::string error_of(const Result<T>& r) {
  // Success becomes "ok", so a history that should be refused but is accepted shows up as a plain
  // text mismatch.
  return r ? "ok" : r.error().to_string();
}

TEST(InstanceLedgerSummary, ReplaysEntriesAndClosesIntoTheFigures) {
  struct Case {
    const char* what;
    std::vector<json> fills;
    const char* mark;
    // The order must match the keys array in the loop below, which pairs the two by index.
    std::vector<const char*> figures;  // quantity, avg_price, realized_pnl, fees, equity
    const char* entry_id;
  };
  const std::int64_t t = kTodayStart - 3 * kMillisPerDay;
  // Equity is budget plus realized profit plus the open position at the mark, minus fees. Two buys
  // at 100 and 110 average 105, and at a mark of 120 they give 1000 + 2 * 15 = 1030. In the zero
  // mark case one unit bought at 100 is left after a profit of 10 and a fee of 1, so 1000 + 10 - 1
  // - 100 = 909. Realized profit itself is kept before fees.
  const std::vector<Case> cases = {
      {"no fills", {}, "50", {"0", "0", "0", "0", "1000"}, ""},
      {"two buys", {fill("buy", "1", "100", t), fill("buy", "1", "110", t + 1)}, "120", {"2", "105", "0", "0", "1030"},
       ""},
      {"closed long",
       {fill("buy", "1", "100", t), fill("buy", "1", "110", t + 1), fill("sell", "2", "120", t + 2, "close")},
       "0",
       {"0", "0", "30", "0", "1030"},
       ""},
      {"short", {fill("sell", "2", "50", t), fill("buy", "1", "40", t + 1, "close")}, "45", {"-1", "50", "10", "0", "1015"},
       ""},
      {"fees summed, rebate included",
       {fill("buy", "1", "100", t, "open", "0.5"), fill("buy", "1", "100", t + 1, "open", "-0.2")},
       "0",
       {"2", "100", "0", "0.3", "799.7"},
       ""},
      {"inventory quantity replaces quantity",
       {with(fill("buy", "1", "100", t), "inventory_quantity", "0.98")},
       "100",
       {"0.98", "100", "0", "0", "1000"},
       ""},
      {"null or numeric inventory quantity is ignored",
       {with(fill("buy", "1", "100", t), "inventory_quantity", nullptr),
        with(fill("buy", "1", "100", t + 1), "inventory_quantity", 5)},
       "100",
       {"2", "100", "0", "0", "1000"},
       ""},
      {"entry id of the latest entry survives the close",
       {with(fill("buy", "1", "10", t), "entry_id", "L1"), with(fill("buy", "1", "10", t + 1), "entry_id", "L2"),
        fill("sell", "2", "10", t + 2, "close")},
       "0",
       {"0", "0", "0", "0", "1000"},
       "L2"},
      {"an entry without entry id clears it",
       {with(fill("buy", "1", "10", t), "entry_id", "L1"), with(fill("buy", "1", "10", t + 1), "entry_id", 3)},
       "10",
       {"2", "10", "0", "0", "1000"},
       ""},
      {"side other than buy is a sell; action other than close is an entry",
       {fill("BUY", "1", "10", t, "Close"), without(fill("buy", "1", "10", t + 1), "side")},
       "10",
       {"-2", "10", "0", "0", "1000"},
       ""},
      {"missing action is an entry", {without(fill("buy", "1", "10", t), "action")}, "10", {"1", "10", "0", "0", "1000"},
       ""},
      {"zero mark values the open long at minus its cost",
       {fill("buy", "2", "100", t), fill("sell", "1", "110", t + 1, "close", "1")},
       "0",
       {"1", "100", "10", "1", "909"},
       ""},
      {"same time: trade id order",
       {with(fill("sell", "1", "120", t, "close"), "trade_id", "b"), with(fill("buy", "1", "100", t), "trade_id", "a")},
       "0",
       {"0", "0", "20", "0", "1020"},
       ""},
      {"no timestamp sorts as time 0",
       {fill("sell", "1", "120", 5, "close"), without(fill("buy", "1", "100", t), "timestamp")},
       "0",
       {"0", "0", "20", "0", "1020"},
       ""},
  };
  for (const Case& c : cases) {
    const Result<json> s = summary(c.fills, c.mark);
    ASSERT_TRUE(s.ok()) << c.what << ": " << error_of(s);
    const char* keys[] = {"quantity", "avg_price", "realized_pnl", "fees", "equity"};
    for (std::size_t k = 0; k < 5; ++k) {
      // expect_figure knows only the key, so the trace adds the name of the case to its failure
      // messages.
      SCOPED_TRACE(c.what);
      expect_figure(*s, keys[k], c.figures[k]);
    }
    // The entry id follows the latest entry fill: closes leave it alone, and an entry whose id is
    // missing or not text resets it to the empty string.
    EXPECT_EQ((*s)["entry_id"], c.entry_id) << c.what;
    // The five figures above, entry_id and daily_pnl make seven, so a field added to the summary
    // or dropped from it fails here.
    EXPECT_EQ(s->size(), 7U) << c.what;
  }
}

TEST(InstanceLedgerSummary, DailyProfitCountsOnlyTodaysFills) {
  // The first two fills are one millisecond apart but on different days, which pins the day
  // boundary. The position opened yesterday is closed today, so its profit of 10 counts today
  // while yesterday's fee of 1 does not.
  const std::vector<json> fills = {
      fill("buy", "2", "100", kTodayStart - 1, "open", "1"),        // yesterday, 23:59:59.999
      fill("sell", "1", "110", kTodayStart, "close", "0.5"),        // today, 00:00:00.000
      fill("buy", "1", "100", kTodayStart + 10, "open", "0.25"),     // today's entry fee
      fill("sell", "1", "90", kTodayStart + kMillisPerDay, "close"),  // tomorrow
  };
  // Only the first three fills are replayed here. Their fees add up to 1 + 0.5 + 0.25 = 1.75, of
  // which 0.75 falls on today.
  const Result<json> s = summary({fills[0], fills[1], fills[2]}, "100");
  ASSERT_TRUE(s.ok()) << error_of(s);
  expect_figure(*s, "daily_pnl", "9.25");  // (10 − 0.5) + (0 − 0.25)
  expect_figure(*s, "realized_pnl", "10");
  expect_figure(*s, "fees", "1.75");
  // The fourth fill sells one unit at 90 against the average of 100. That loss of 10 brings the
  // realized total from 10 to 0, but it lies after today, so the daily figure stays at 9.25.
  const Result<json> later = summary(fills, "100");
  ASSERT_TRUE(later.ok()) << error_of(later);
  expect_figure(*later, "daily_pnl", "9.25");
  expect_figure(*later, "realized_pnl", "0");
  // Without a timestamp a fill has day 0 and never counts.
  const Result<json> untimed = summary({without(fill("buy", "1", "1", 0, "open", "3"), "timestamp")});
  // The entry's fee of 3 would show up as -3 if the fill were counted today.
  expect_figure(*untimed, "daily_pnl", "0");
}

TEST(InstanceLedgerSummary, SelectsTheInstancesOwnFills) {
  // The three quantities differ, so the resulting quantity alone tells which fill was selected.
  const std::vector<json> fills = {fill("buy", "1", "10", 1), with(fill("buy", "5", "10", 2), "instance_id", "j"),
                                   without(fill("buy", "3", "10", 3), "instance_id")};
  expect_figure(*summary(fills), "quantity", "1");
  // An instance without an id selects the fills that have no instance_id, not all of them.
  expect_figure(*summary(fills, "0", {{"budget", "0"}}), "quantity", "3");
  expect_figure(*summary(fills, "0", {{"id", "j"}, {"budget", "0"}}), "quantity", "5");
}

TEST(InstanceLedgerSummary, RefusesImpossibleHistoriesAndBadFigures) {
  struct Case {
    const char* what;
    std::vector<json> fills;
    json instance;
    const char* error;
  };
  // An entry against the open position is refused even when it would net to exactly zero; reducing
  // takes a fill marked close. Zero is judged by value, so "0.000" is refused like "0". The
  // numeric budget row has no fills, which shows that the budget is checked for an empty history
  // too. In the overflowing equity row the budget parses by itself, and adding the realized profit
  // of 1 is what overflows.
  const std::vector<Case> cases = {
      {"reverse entry of the same size", {fill("buy", "1", "10", 1), fill("sell", "1", "10", 2)}, kInstance,
       "instance reverse fill arrived before close confirmation"},
      {"close on flat", {fill("sell", "1", "10", 1, "close")}, kInstance, "instance fill ownership ledger inconsistent"},
      {"close in the inventory's direction", {fill("buy", "1", "10", 1), fill("buy", "1", "10", 2, "close")},
       kInstance, "instance fill ownership ledger inconsistent"},
      {"close larger than the inventory", {fill("buy", "1", "10", 1), fill("sell", "1.5", "10", 2, "close")},
       kInstance, "instance fill ownership ledger inconsistent"},
      {"numeric quantity", {with(fill("buy", "1", "10", 1), "quantity", 1)}, kInstance,
       "quantity must be a decimal string"},
      {"bad inventory quantity", {with(fill("buy", "1", "10", 1), "inventory_quantity", "x")}, kInstance,
       "invalid inventory_quantity"},
      {"bad quantity", {with(fill("buy", "1", "10", 1), "quantity", "")}, kInstance, "invalid quantity"},
      {"missing price", {without(fill("buy", "1", "10", 1), "price")}, kInstance, "price must be a decimal string"},
      {"bad price", {fill("buy", "1", "ten", 1)}, kInstance, "invalid price"},
      {"missing fee", {without(fill("buy", "1", "10", 1), "fee")}, kInstance, "fee must be a decimal string"},
      {"bad fee", {fill("buy", "1", "10", 1, "open", "1,5")}, kInstance, "invalid fee"},
      {"numeric budget", {}, {{"id", "i"}, {"budget", 1000}}, "budget must be a decimal string"},
      {"bad budget", {fill("buy", "1", "10", 1)}, {{"id", "i"}, {"budget", "lots"}}, "invalid budget"},
      {"zero entry on flat", {fill("buy", "0", "10", 1)}, kInstance, "instance fill ledger entry fill has zero quantity"},
      {"zero entry on flat after a close",
       {fill("buy", "1", "10", 1), fill("sell", "1", "10", 2, "close"), fill("sell", "0.000", "10", 3)}, kInstance,
       "instance fill ledger entry fill has zero quantity"},
      {"overflowing cost", {fill("buy", "79228162514264337593543950335", "2", 1)}, kInstance,
       "instance fill ledger decimal overflow"},
      {"overflowing fees",
       {fill("buy", "1", "1", 1, "open", "79228162514264337593543950335"),
        fill("buy", "1", "1", 2, "open", "79228162514264337593543950335")},
       kInstance, "instance fill ledger decimal overflow"},
      {"overflowing equity", {fill("buy", "1", "1", 1), fill("sell", "1", "2", 2, "close")},
       {{"id", "i"}, {"budget", "79228162514264337593543950335"}}, "instance fill ledger decimal overflow"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(summary(c.fills, "1", c.instance)), c.error) << c.what;
}

// Fills of account "a", symbol "S" on the market given, for the check.
std::vector<json> on_market(std::vector<json> fills, const char* market) {
  // fill() writes "swap" on every record, so the market is replaced here. The tests pass the same
  // market to the replay, which would otherwise find no fills of a spot case.
  for (json& f : fills) f["asset_type"] = market;
  return fills;
}

TEST(FillLedgerCheck, ReplaysTheOwnersPosition) {
  struct Case {
    const char* what;
    std::vector<json> fills;
    const char* market;
    // nullopt asks for the fills that carry no instance_id; fills owned by an instance are left
    // out of that position.
    std::optional<std::string_view> instance;
    const char* quantity;
    const char* avg_price;
  };
  // Unattributed fills are replayed more leniently than an instance's: closing 3 while holding 1
  // gives 0 rather than -2, so the next buy of 2 at 20 starts again at 2 with an average of 20. On
  // spot a "sell" closes even when its action is open, but "SELL" does not match that rule and
  // opens -1. In the untimed row the close comes before the buy at time 0 and meets a flat
  // position, leaving 1; sorted as time 0 it would follow trade id "a" and leave 0.
  const std::vector<Case> cases = {
      {"nothing", {}, "swap", "i", "0", "0"},
      {"two entries", {fill("buy", "2", "10", 1), fill("buy", "2", "20", 2)}, "swap", "i", "4", "15"},
      {"closed", {fill("buy", "2", "10", 1), fill("buy", "2", "20", 2), fill("sell", "4", "30", 3, "close")}, "swap",
       "i", "0", "0"},
      {"partial close keeps the average",
       {fill("sell", "3", "10", 1), fill("buy", "1", "5", 2, "close")}, "swap", "i", "-2", "10"},
      {"spot sell without close closes", {fill("buy", "1", "10", 1), fill("sell", "1", "12", 2, "open")}, "spot", "i",
       "0", "0"},
      {"spot SELL in capitals is an entry sell",
       {without(fill("sell", "1", "10", 1, "close"), "instance_id"), without(fill("SELL", "1", "12", 2), "instance_id")},
       "spot", std::nullopt, "-1", "12"},
      {"inventory quantity used", {with(fill("buy", "1", "10", 1), "inventory_quantity", "0.98")}, "swap", "i",
       "0.98", "10"},
      {"null inventory quantity", {with(fill("buy", "1", "10", 1), "inventory_quantity", nullptr)}, "swap", "i", "1",
       "10"},
      {"unattributed over-close flattens, then starts afresh",
       {without(fill("buy", "1", "10", 1), "instance_id"), without(fill("sell", "3", "11", 2, "close"), "instance_id"),
        without(fill("buy", "2", "20", 3), "instance_id")},
       "swap", std::nullopt, "2", "20"},
      {"unattributed close on flat", {without(fill("sell", "1", "10", 1, "close"), "instance_id")}, "swap",
       std::nullopt, "0", "0"},
      {"instance fills are not unattributed", {fill("buy", "1", "10", 1)}, "swap", std::nullopt, "0", "0"},
      {"untimed fill first, before time 0",
       {without(with(fill("buy", "1", "10", 0), "trade_id", "a"), "instance_id"),
        without(without(with(fill("sell", "1", "10", 0, "close"), "trade_id", "b"), "timestamp"), "instance_id")},
       "swap", std::nullopt, "1", "10"},
      {"another instance, symbol or account is ignored",
       {with(fill("buy", "1", "10", 1), "instance_id", "j"), with(fill("buy", "1", "10", 1), "symbol", "T"),
        with(fill("buy", "1", "10", 1), "account_id", "b"), fill("buy", "1", "12", 2)},
       "swap", "i", "1", "12"},
  };
  for (const Case& c : cases) {
    const Result<InstanceFillPosition> position =
        replay_owned_fills(on_market(c.fills, c.market), "a", c.market, "S", c.instance);
    // Stops the test before a failed result is dereferenced below, and puts the error text in the
    // message.
    ASSERT_TRUE(position.ok()) << c.what << ": " << error_of(position);
    // Both sides are Decimal values rather than text, so the expected strings need not copy the
    // way the replay would print them.
    EXPECT_EQ(position->quantity, *parse_decimal_text(c.quantity)) << c.what << ": " << position->quantity.to_string();
    EXPECT_EQ(position->avg_price, *parse_decimal_text(c.avg_price)) << c.what << ": "
                                                                     << position->avg_price.to_string();
  }
}

TEST(FillLedgerCheck, RefusesInconsistentHistories) {
  struct Case {
    const char* what;
    std::vector<json> fills;
    const char* market;
    std::optional<std::string_view> instance;
    const char* error;
  };
  // The leniency for unattributed fills ends at direction: a closing buy while long is refused
  // with or without an owner. A numeric inventory_quantity is an error here, whereas the summary
  // ignores it and uses quantity. The quantity field must be present even when inventory_quantity
  // replaces its value. The reversal row is refused because it is on swap; on spot the same sell
  // would count as a close.
  const std::vector<Case> cases = {
      {"reversal on swap", {fill("buy", "1", "10", 1), fill("sell", "1", "10", 2)}, "swap", "i",
       "instance fill ledger reverses without closing"},
      {"closing buy while long", {fill("buy", "1", "10", 1), fill("buy", "1", "10", 2, "close")}, "swap", "i",
       "instance fill ledger has contradictory close direction"},
      {"unattributed contradictory close",
       {without(fill("buy", "1", "10", 1), "instance_id"), without(fill("buy", "1", "10", 2, "close"), "instance_id")},
       "swap", std::nullopt, "instance fill ledger has contradictory close direction"},
      {"instance close on flat", {fill("sell", "1", "10", 1, "close")}, "swap", "i",
       "instance fill ledger closes unowned inventory"},
      {"instance over-close", {fill("buy", "1", "10", 1), fill("sell", "2", "10", 2, "close")}, "swap", "i",
       "instance fill ledger closes unowned inventory"},
      {"quantity still required", {without(with(fill("buy", "1", "10", 1), "inventory_quantity", "1"), "quantity")},
       "swap", "i", "quantity must be a decimal string"},
      {"numeric inventory quantity", {with(fill("buy", "1", "10", 1), "inventory_quantity", 1)}, "swap", "i",
       "inventory_quantity must be a decimal string"},
      {"bad inventory quantity", {with(fill("buy", "1", "10", 1), "inventory_quantity", "?")}, "swap", "i",
       "invalid inventory_quantity"},
      {"bad quantity", {fill("buy", "1x", "10", 1)}, "swap", "i", "invalid quantity"},
      {"bad price", {with(fill("buy", "1", "10", 1), "price", 10)}, "swap", "i", "price must be a decimal string"},
      {"zero entry on flat", {fill("buy", "0", "10", 1)}, "swap", "i", "instance fill ledger entry fill has zero quantity"},
      {"overflowing average", {fill("buy", "79228162514264337593543950335", "10", 1)}, "swap", "i",
       "instance fill ledger decimal overflow"},
  };
  for (const Case& c : cases) {
    // The whole message is compared, so a history refused under a different rule than the one
    // named in the row fails as well.
    EXPECT_EQ(error_of(replay_owned_fills(on_market(c.fills, c.market), "a", c.market, "S", c.instance)), c.error)
        << c.what;
  }
}

}  // namespace
}  // namespace duru::trader
