// The selections, finders, value readers and orderings over listed records.
#include <algorithm>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ledger/record_filters.hpp"
#include "ledger/record_order.hpp"
#include "ledger/record_values.hpp"

namespace duru::trader {
namespace {

using nlohmann::json;

// The "n" member of each record: which records a selection kept, in order.
std::vector<int> names(const Records& records) {
  std::vector<int> out;
  // The library's value() throws on anything but an object, so a selection that let the plain text
  // row through would stop the test here. The fallback -1 shows a kept record without an n.
  for (const json& r : records) out.push_back(r.value("n", -1));
  return out;
}

// Turns both outcomes into text, so a call that succeeds where an error was expected shows up as
// "ok" against the expected message.
template <class T>
std::string error_of(const Result<T>& r) {
  return r ? "ok" : r.error().to_string();
}

// The near misses carry the weight here: a number as account id, a missing one, "a " with a
// trailing space, a capitalised "Cancelled", and an element that is not an object at all.
TEST(RecordFilters, AccountFiltersMatchTextExactlyAndSkipAbsentOptions) {
  const Records orders = {
      {{"n", 0}, {"account_id", "a"}, {"symbol", "BTCUSDT"}, {"asset_type", "swap"}, {"status", "filled"}},
      {{"n", 1}, {"account_id", "a"}, {"symbol", "ETHUSDT"}, {"asset_type", "spot"}, {"status", "Cancelled"}},
      {{"n", 2}, {"account_id", 7}, {"symbol", "BTCUSDT"}, {"asset_type", "swap"}, {"status", "rejected"}},
      {{"n", 3}, {"symbol", "BTCUSDT"}, {"status", "cancelled"}},
      {{"n", 4}, {"account_id", "a"}, {"symbol", "BTCUSDT"}, {"asset_type", "spot"}, {"status", "cancelled"}},
      {{"n", 5}, {"account_id", "a "}, {"status", "filled"}, {"instance_id", "i"}},
      json("not a record"),
      {{"n", 6}, {"account_id", "a"}, {"instance_id", "i"}, {"status", "accepted"}},
  };
  struct Case {
    const char* what;
    Records kept;
    std::vector<int> expected;
  };
  // Account "a" keeps 0, 1, 4 and 6. Record 6 has no symbol, so it stays while the symbol is not
  // asked for and drops out once it is. Of these four only 0 and 4 are final: "Cancelled" differs
  // in case and accepted is still open. The instance selection takes no account, so record 5 under
  // "a " is kept there.
  const std::vector<Case> cases = {
      {"account", select_account_records(orders, "a", std::nullopt, std::nullopt), {0, 1, 4, 6}},
      {"account and symbol", select_account_records(orders, "a", "BTCUSDT", std::nullopt), {0, 4}},
      {"account and market", select_account_records(orders, "a", std::nullopt, "spot"), {1, 4}},
      {"all three", select_account_records(orders, "a", "BTCUSDT", "swap"), {0}},
      {"final", select_final_orders(select_account_records(orders, "a", std::nullopt, std::nullopt)), {0, 4}},
      {"final of all", select_final_orders(orders), {0, 2, 3, 4, 5}},
      {"instance orders", select_instance_orders(orders, "i"), {5, 6}},
      {"account fills", select_account_fills(orders, "a"), {0, 1, 4, 6}},
      {"other account", select_account_fills(orders, "b"), {}},
  };
  for (const Case& c : cases) EXPECT_EQ(names(c.kept), c.expected) << c.what;
}

TEST(RecordFilters, ProtectionsOperationsAndJournal) {
  const Records protections = {
      {{"n", 0}, {"account_id", "a"}, {"status", "active"}, {"symbol", "BTCUSDT"}, {"asset_type", "swap"}},
      {{"n", 1}, {"account_id", "a"}, {"status", "active "}, {"symbol", "BTCUSDT"}},
      {{"n", 2}, {"account_id", "a"}, {"status", "active"}, {"symbol", "ETHUSDT"}, {"asset_type", "spot"}},
      {{"n", 3}, {"account_id", "b"}, {"status", "active"}},
  };
  // Record 1 is left out for the trailing space in "active ", and record 3 for its account.
  EXPECT_EQ(names(select_active_protections(protections, "a", std::nullopt, std::nullopt)), (std::vector<int>{0, 2}));
  EXPECT_EQ(names(select_active_protections(protections, "a", "BTCUSDT", std::nullopt)), (std::vector<int>{0}));
  EXPECT_EQ(names(select_active_protections(protections, "a", std::nullopt, "spot")), (std::vector<int>{2}));

  const Records fills = {
      {{"n", 0}, {"account_id", "a"}, {"operation_id", "op"}},
      {{"n", 1}, {"account_id", "b"}, {"operation_id", "op"}},
      {{"n", 2}, {"account_id", "a"}, {"operation_id", "op2"}},
      {{"n", 3}, {"account_id", "a"}, {"operation_id", "op"}},
  };
  // Account and operation must both match: record 1 shares the operation but belongs to account b.
  // The two matches need not be adjacent and keep their listing order.
  EXPECT_EQ(names(select_operation_fills(fills, "a", "op")), (std::vector<int>{0, 3}));

  const Records journal = {
      {{"instance_id", "i"}, {"event", {{"k", 1}}}},
      {{"instance_id", "j"}, {"event", 2}},
      {{"instance_id", "i"}},
      {{"instance_id", "i"}, {"event", "x"}},
  };
  // The selection returns the event values alone, not the records around them. An entry without an
  // event still takes its place as null, so the result has one element for each entry of the
  // instance.
  EXPECT_EQ(json(select_journal_events(journal, "i")).dump(), R"([{"k":1},null,"x"])");
}

TEST(RecordFilters, InstanceOwnershipComparesIdsAsJsonValues) {
  const Records fills = {
      {{"n", 0}, {"instance_id", "i"}},
      {{"n", 1}},
      {{"n", 2}, {"instance_id", nullptr}},
      {{"n", 3}, {"instance_id", 5}},
      {{"n", 4}, {"instance_id", "i"}},
  };
  EXPECT_EQ(names(select_instance_owned_records(fills, {{"id", "i"}})), (std::vector<int>{0, 4}));
  // The number 5 finds the record whose instance_id is the number 5, so ids need not be text here;
  // the text filters above would not match it.
  EXPECT_EQ(names(select_instance_owned_records(fills, {{"id", 5}})), (std::vector<int>{3}));
  // An instance without an id is treated as one whose id is null, and a record without an
  // instance_id likewise. They compare equal, so such an instance owns the records that name no
  // instance.
  EXPECT_EQ(names(select_instance_owned_records(fills, json::object())), (std::vector<int>{1, 2}));
  EXPECT_EQ(names(select_instance_owned_records(fills, {{"id", nullptr}})), (std::vector<int>{1, 2}));
}

TEST(RecordFilters, OwnedFillsTakeTheInstanceOrTheUnattributed) {
  const Records fills = {
      {{"n", 0}, {"account_id", "a"}, {"asset_type", "swap"}, {"symbol", "S"}, {"instance_id", "i"}},
      {{"n", 1}, {"account_id", "a"}, {"asset_type", "swap"}, {"symbol", "S"}},
      {{"n", 2}, {"account_id", "a"}, {"asset_type", "swap"}, {"symbol", "S"}, {"instance_id", 3}},
      {{"n", 3}, {"account_id", "a"}, {"asset_type", "swap"}, {"symbol", "S"}, {"instance_id", "j"}},
      {{"n", 4}, {"account_id", "a"}, {"asset_type", "spot"}, {"symbol", "S"}, {"instance_id", "i"}},
      {{"n", 5}, {"account_id", "a"}, {"asset_type", "swap"}, {"symbol", "T"}},
      {{"n", 6}, {"account_id", "b"}, {"asset_type", "swap"}, {"symbol", "S"}},
  };
  // Records 1 and 2 agree on account, market and symbol, but a named instance does not take
  // unattributed fills. Record 4 fails on the market alone.
  EXPECT_EQ(names(select_owned_fills(fills, "a", "swap", "S", "i")), (std::vector<int>{0}));
  // Without an instance, the selection takes fills whose instance_id is missing or not text, so
  // the number 3 in record 2 counts as unattributed. Record 3 names an instance and stays out.
  EXPECT_EQ(names(select_owned_fills(fills, "a", "swap", "S", std::nullopt)), (std::vector<int>{1, 2}));
}

TEST(RecordFilters, PaperPositionRowsGetSideSizeAndUnrealizedProfit) {
  // The last row belongs to another account and holds a numeric quantity, which would be an error
  // if read. The selection succeeds below because rows are filtered by account before their values
  // are parsed.
  const Records positions = {
      {{"account_id", "a"}, {"symbol", "S"}, {"quantity", "0"}, {"mark_price", "10"}, {"avg_price", "0"},
       {"side", "stale"}, {"keep", 1}},
      {{"account_id", "a"}, {"symbol", "S"}, {"quantity", "-2.5"}, {"mark_price", "90"}, {"avg_price", "100"}},
      {{"account_id", "a"}, {"symbol", "T"}, {"quantity", "3"}, {"mark_price", "12"}, {"avg_price", "10.5"}},
      {{"account_id", "b"}, {"quantity", 1}},
  };
  Result<Records> rows = select_paper_position_rows(positions, "a", std::nullopt, std::nullopt);
  ASSERT_TRUE(rows.ok()) << error_of(rows);
  ASSERT_EQ(rows->size(), 3U);
  // Profit is (mark - average) * signed quantity: (90 - 100) * -2.5 = 25.0 for the short and (12 -
  // 10.5) * 3 = 4.5 for the long. Size drops the sign. The comparison is on text, so "25" would
  // not pass for "25.0". In the flat row the computed side replaces the stored "stale".
  const std::vector<std::vector<std::string>> expected = {{"flat", "0", "0"}, {"short", "2.5", "25.0"},
                                                          {"long", "3", "4.5"}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ((*rows)[i]["side"], expected[i][0]) << i;
    EXPECT_EQ((*rows)[i]["size"], expected[i][1]) << i;
    EXPECT_EQ((*rows)[i]["unrealized_pnl"], expected[i][2]) << i;
  }
  // Members the calculation does not use are carried over into the row.
  EXPECT_EQ((*rows)[0]["keep"], 1);
  EXPECT_EQ(select_paper_position_rows(positions, "a", "T", std::nullopt)->size(), 1U);

  struct Case {
    json row;
    const char* error;
  };
  // A missing or non-text value gives "must be a decimal string", while text that does not parse
  // gives "invalid". The first row lacks both prices as well, yet the quantity is the one
  // reported, because it is read first.
  const std::vector<Case> cases = {
      {{{"account_id", "a"}, {"quantity", 1}}, "quantity must be a decimal string"},
      {{{"account_id", "a"}, {"quantity", "1"}, {"avg_price", "1"}}, "mark_price must be a decimal string"},
      {{{"account_id", "a"}, {"quantity", "1"}, {"mark_price", "1"}, {"avg_price", "x"}}, "invalid avg_price"},
  };
  for (const Case& c : cases) {
    // One bad row fails the whole selection instead of being left out of it.
    EXPECT_EQ(error_of(select_paper_position_rows({c.row}, "a", std::nullopt, std::nullopt)), c.error) << c.row;
  }
}

TEST(RecordFinders, FirstMatchInListingOrder) {
  const Records protections = {
      {{"n", 0}, {"account_id", "b"}, {"order_id", "x"}},
      {{"n", 1}, {"account_id", "a"}, {"stop_loss_order_id", "x"}},
      {{"n", 2}, {"account_id", "a"}, {"order_id", "x"}},
      {{"n", 3}, {"account_id", "a"}, {"take_profit_order_id", "y"}},
      {{"n", 4}, {"account_id", "a"}, {"operation_id", "z"}},
  };
  struct Case {
    const char* id;
    int found;  // -1: none
  };
  // For "x", record 0 is passed over for its account, and record 1 wins through its
  // stop_loss_order_id although record 2 holds "x" as its order_id. Position in the listing
  // decides, not which key matched.
  for (const Case& c : std::vector<Case>{{"x", 1}, {"y", 3}, {"z", 4}, {"w", -1}}) {
    const std::optional<json> record = find_account_record_by_any_id(protections, "a", c.id);
    EXPECT_EQ(record ? record->value("n", -1) : -1, c.found) << c.id;
  }

  const Records orders = {
      {{"n", 0}, {"account_id", "a"}, {"exchange_order_id", "e1"}, {"operation_id", "op1"}},
      {{"n", 1}, {"account_id", "a"}, {"operation_id", "e2"}},
      {{"n", 2}, {"account_id", "a"}, {"exchange_order_id", "other"}, {"operation_id", "op3"}},
      {{"n", 3}, {"account_id", "b"}, {"exchange_order_id", "e4"}},
  };
  // Either id finds the order: "op1" reaches record 0 although that record also has an exchange
  // id, and "e2" is found in an operation_id. "e4" exists, but under account b.
  for (const Case& c : std::vector<Case>{{"e1", 0}, {"op1", 0}, {"e2", 1}, {"op3", 2}, {"e4", -1}}) {
    const std::optional<json> record = find_account_order_by_exchange_id(orders, "a", c.id);
    EXPECT_EQ(record ? record->value("n", -1) : -1, c.found) << c.id;
  }
}

TEST(RecordValues, ReadersNameTheKeyRead) {
  struct Case {
    const char* what;
    Result<Decimal> value;
    const char* text;  // or the error
  };
  // Decimal places survive: "1.50" keeps its zero and 2 * 10.5 reads "21.0". The magnitude comes
  // from quantity when that is text, even with a size beside it, and from size otherwise, which is
  // why an empty object is reported as lacking a size. Text that does not parse, "?", is an error
  // and does not fall back to size.
  const std::vector<Case> cases = {
      {"quantity", read_fill_quantity({{"quantity", "1.50"}}), "1.50"},
      {"numeric quantity", read_fill_quantity({{"quantity", 1.5}}), "quantity must be a decimal string"},
      {"notional", read_fill_notional({{"quantity", "2"}, {"price", "10.5"}}), "21.0"},
      {"notional, quantity first", read_fill_notional({{"quantity", "x"}, {"price", 1}}), "invalid quantity"},
      {"notional price", read_fill_notional({{"quantity", "2"}}), "price must be a decimal string"},
      {"magnitude of quantity", read_position_magnitude({{"quantity", "-3"}, {"size", "9"}}), "3"},
      {"magnitude of size", read_position_magnitude({{"quantity", -3}, {"size", "-9"}}), "9"},
      {"no size", read_position_magnitude(json::object()), "size must be a decimal string"},
      {"bad quantity", read_position_magnitude({{"quantity", "?"}}), "invalid quantity"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.value ? c.value->to_string() : c.value.error().to_string(), c.text) << c.what;
  }
  // Only the fields asked for are returned, with null for an absent one. They come out as a, b, z
  // although asked for as b, a, z, because the library keeps object keys sorted.
  EXPECT_EQ(project_record_fields({{"a", 1}, {"b", {2}}, {"c", 3}}, {"b", "a", "z"}).dump(),
            R"({"a":1,"b":[2],"z":null})");
  // A value that is not an object is treated as having none of the fields, so it gives nulls
  // instead of an error.
  EXPECT_EQ(project_record_fields(json::array(), {"a"}).dump(), R"({"a":null})");
}

TEST(RecordOrder, InstancesBeingStoppedComeFirst) {
  Records instances = {
      {{"n", 0}, {"status", "paused"}},
      {{"n", 1}, {"status", "running"}},
      {{"n", 2}, {"status", "stopping"}},
      {{"n", 3}},
      {{"n", 4}, {"status", "running"}, {"stop_requested", true}},
      {{"n", 5}, {"status", "running"}, {"stop_requested", "true"}},
      {{"n", 6}, {"status", "draft"}, {"stop_requested", false}},
      {{"n", 7}, {"status", "recovery_required"}},
  };
  // The comparison ranks instances in groups and leaves members of a group equal, so only a stable
  // sort keeps their earlier order.
  std::stable_sort(instances.begin(), instances.end(), compare_instances_by_stop_state);
  // Three groups: 2 is stopping and 4 is running with a stop requested; 1 and 5 are running, since
  // the text "true" is not the boolean; the rest follow, whatever their status.
  EXPECT_EQ(names(instances), (std::vector<int>{2, 4, 1, 5, 0, 3, 6, 7}));
}

TEST(RecordOrder, FillsByTimeThenTradeId) {
  const Records fills = {
      {{"n", 0}, {"timestamp", 5}, {"trade_id", "b"}},
      {{"n", 1}, {"timestamp", 5}, {"trade_id", "a"}},
      {{"n", 2}, {"trade_id", "z"}},
      {{"n", 3}, {"timestamp", 0}, {"trade_id", "a"}},
      {{"n", 4}, {"timestamp", -1}},
      {{"n", 5}, {"timestamp", 5}, {"trade_id", "ab"}},
      {{"n", 6}, {"timestamp", "1"}},
      {{"n", 7}, {"timestamp", 18446744073709551615ULL}},
      {{"n", 8}, {"timestamp", 1.5}},
      {{"n", 9}, {"timestamp", 0}},
  };
  Records by_time = fills;
  // Record 4 at -1 leads. At time 0, records 6 to 9 have no trade id and keep their listing order,
  // then come 3 with "a" and 2 with "z". At time 5 the ids sort as text: "a", "ab", "b".
  std::stable_sort(by_time.begin(), by_time.end(), compare_fills_by_time);
  // Unusable timestamps count as 0; a missing trade id as the empty text.
  EXPECT_EQ(names(by_time), (std::vector<int>{4, 6, 7, 8, 9, 3, 2, 1, 5, 0}));
  // Starts again from the unsorted fills, because ties keep the order they came in and would
  // otherwise carry over the result of the first sort.
  Records by_optional = fills;
  // Here an unusable time counts as missing and not as 0, so 6, 7, 8 and 2 move ahead of record 4,
  // and only 9 and 3 are left at time 0.
  std::stable_sort(by_optional.begin(), by_optional.end(), compare_fills_by_optional_time);
  // Missing values come before present ones, even before time -1.
  EXPECT_EQ(names(by_optional), (std::vector<int>{6, 7, 8, 2, 4, 9, 3, 1, 5, 0}));
}

}  // namespace
}  // namespace duru::trader
