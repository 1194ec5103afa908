// Account snapshots: the offline document from the paper broker's records, and the exchange document read
// part by part from the venue with a fixed text for each part that fails.
#include "broker/account_snapshot.hpp"

#include <algorithm>
#include <functional>

#include "broker/account_transport.hpp"
#include "broker_test_support.hpp"
#include "ledger/records.hpp"
#include "wire/result_records_json.hpp"

namespace duru::trader::testing {
namespace {

using nlohmann::json;

// Builds account snapshots over a scratch ledger and a scripted venue and compares the resulting
// documents with what was put in. Offline accounts are answered from ledger records; for exchange
// accounts the balances, positions, orders, protections and history come from the answers set on
// venue_, while the trades still come from the ledger. venue_ also records which accounts were
// opened and which calls were made, in order, so the tests can pin what was not asked. This wallet
// is what an offline account shows when it has none stored.
const json kWallet = {{"available", "100000"}, {"currency", "USDT"}, {"total", "100000"}};

class AccountSnapshot : public BrokerTest {
 protected:
  // Each call makes a new context over the same ledger and venue, so venue_->calls keeps growing
  // within a test until it is cleared.
  Result<json> snapshot(const std::string& id, std::optional<std::string> symbol = std::nullopt,
                        std::optional<std::string> asset_type = std::nullopt) {
    return build_account_snapshot(context(), id, symbol, asset_type);
  }
  // Writing a kind and id again replaces the record, which the bad-position cases rely on. A
  // failed ASSERT leaves only this helper, and the test goes on.
  void put(const std::string& kind, const std::string& id, const json& value) {
    ASSERT_TRUE(put_record(*ledger_, kind, id, value).ok());
  }
  std::vector<std::string> ids_of(const json& list, const char* key = "operation_id") {
    std::vector<std::string> ids;
    for (const json& item : list) ids.push_back(item.at(key).get<std::string>());
    return ids;
  }
};

TEST_F(AccountSnapshot, FreshOfflineAccountShowsTheDefaultWalletAndStoresNothing) {
  const std::string id = add_account("okx", "offline");
  const Result<json> doc = snapshot(id);
  ASSERT_TRUE(doc.ok()) << error_of(doc);
  const json expected = {
      {"account",
       {{"id", id}, {"name", "okx offline"}, {"exchange", "okx"}, {"environment", "offline"}, {"enabled", true},
        {"api_key_masked", "offline"}}},
      {"balances", {{"futures", {kWallet}}, {"spot", {kWallet}}, {"unified", true}}},
      {"positions", json::array()},
      {"orders", json::array()},
      {"protective_orders", json::array()},
      {"history", json::array()},
      {"trades", json::array()},
      {"errors", json::array()},
      {"environment", "offline"}};
  // Comparing the whole document also rules out extra members, such as a paging cursor on a list
  // that has no further page.
  EXPECT_EQ(*doc, expected);
  // The default wallet is made up for the answer only; reading a snapshot must not write it to the
  // ledger.
  EXPECT_TRUE(list_records(*ledger_, "paper_wallet")->empty());
  EXPECT_TRUE(list_records(*ledger_, "paper_positions")->empty());
  EXPECT_TRUE(venue_->opened.empty());
}

TEST_F(AccountSnapshot, OfflineAccountShowsItsOwnRecordsThroughTheFilters) {
  const std::string id = add_account("bybit", "offline");
  // The extra "note" member has no meaning to the wallet and is expected back unchanged, so the
  // stored record is shown as it is and not rebuilt from known fields.
  const json wallet = {{"available", "5.5"}, {"total", "5.5"}, {"currency", "USDT"}, {"note", 1}};
  put("paper_wallet", id, wallet);
  put("paper_wallet", "other", kWallet);
  // A negative quantity is a short: its size is shown as 2, and its profit is (90 - 100) * -2 =
  // 20.
  put("paper_positions", id + "/swap/BTCUSDT",
      {{"account_id", id}, {"asset_type", "swap"}, {"symbol", "BTCUSDT"}, {"quantity", "-2"},
       {"avg_price", "100"}, {"mark_price", "90"}, {"fees", "0.1"}});
  // A zero quantity still gives a row, with side "flat" and its scale kept. It is stored after the
  // swap row but listed first, as "/spot/" sorts before "/swap/" in the record ids.
  put("paper_positions", id + "/spot/ETHUSDT",
      {{"account_id", id}, {"asset_type", "spot"}, {"symbol", "ETHUSDT"}, {"quantity", "0.0"},
       {"avg_price", "0"}, {"mark_price", "100"}});
  // Another account's row with an unreadable quantity: the snapshot succeeds only if rows are
  // filtered by account before their decimals are read.
  put("paper_positions", "other/swap/BTCUSDT",
      {{"account_id", "other"}, {"asset_type", "swap"}, {"symbol", "BTCUSDT"}, {"quantity", "bad"}});
  // Stores one order; a null status leaves the member out, and an empty account means the account
  // under test.
  const auto order = [&](const char* op, json status, const char* symbol = "BTCUSDT", std::string account = "") {
    json record = {{"operation_id", op}, {"account_id", account.empty() ? id : account}, {"symbol", symbol},
                   {"asset_type", "swap"}};
    if (!status.is_null()) record["status"] = status;
    put("orders", op, record);
  };
  order("o1", "partially_filled");
  order("o2", "rejected");
  order("o3", "expired");
  order("o4", nullptr);  // no status: counts as unknown, so open
  order("o5", "filled", "ETHUSDT");
  order("o6", "accepted", "BTCUSDT", "other");
  put("protections", "p1", {{"operation_id", "p1"}, {"account_id", id}, {"symbol", "BTCUSDT"},
                            {"asset_type", "swap"}, {"status", "active"}});
  put("protections", "p2", {{"operation_id", "p2"}, {"account_id", id}, {"symbol", "BTCUSDT"},
                            {"asset_type", "swap"}, {"status", "cancelled"}});
  put("fills", "f1", {{"trade_id", "f1"}, {"account_id", id}, {"symbol", "ETHUSDT"}});
  put("fills", "f2", {{"trade_id", "f2"}, {"account_id", "other"}, {"symbol", "BTCUSDT"}});

  const Result<json> all = snapshot(id);
  ASSERT_TRUE(all.ok()) << error_of(all);
  EXPECT_EQ(all->at("balances"), json({{"futures", {wallet}}, {"spot", {wallet}}, {"unified", true}}));
  ASSERT_EQ(all->at("positions").size(), 2U);
  const json& flat = all->at("positions")[0];
  EXPECT_EQ(flat.at("side"), "flat");
  EXPECT_EQ(flat.at("size"), "0.0");
  const json& short_row = all->at("positions")[1];
  EXPECT_EQ(short_row.at("side"), "short");
  EXPECT_EQ(short_row.at("size"), "2");
  EXPECT_EQ(short_row.at("unrealized_pnl"), "20");
  EXPECT_EQ(short_row.at("fees"), "0.1");
  // Open orders come in ascending id order, unlike the history. The expired o3 is expected in
  // neither list, and o6 belongs to another account.
  EXPECT_EQ(ids_of(all->at("orders")), (std::vector<std::string>{"o1", "o4"}));
  EXPECT_EQ(ids_of(all->at("history")), (std::vector<std::string>{"o5", "o2"}));  // no times: by id, newest first
  EXPECT_EQ(ids_of(all->at("protective_orders")), std::vector<std::string>{"p1"});
  EXPECT_EQ(ids_of(all->at("trades"), "trade_id"), std::vector<std::string>{"f1"});

  // A symbol narrows everything but the trades; an asset type text is compared byte for byte.
  const Result<json> btc = snapshot(id, "BTCUSDT", "swap");
  ASSERT_TRUE(btc.ok()) << error_of(btc);
  EXPECT_EQ(btc->at("positions").size(), 1U);
  // The filled o5 is for ETHUSDT and drops out, while the trade f1, also ETHUSDT, stays in the
  // list below.
  EXPECT_EQ(ids_of(btc->at("history")), std::vector<std::string>{"o2"});
  EXPECT_EQ(ids_of(btc->at("trades"), "trade_id"), std::vector<std::string>{"f1"});
  // The stored rows say "swap", so "futures" matches none of them offline, and the result is empty
  // lists, not an error.
  const Result<json> futures = snapshot(id, std::nullopt, "futures");
  ASSERT_TRUE(futures.ok()) << error_of(futures);
  EXPECT_TRUE(futures->at("positions").empty());
  EXPECT_TRUE(futures->at("orders").empty());
  EXPECT_TRUE(futures->at("protective_orders").empty());

  // One unreadable row of the account's own fails the whole snapshot; offline there is no partial
  // answer with an entry under "errors". The expected text names the absent mark_price, although
  // avg_price is a number and not a string.
  put("paper_positions", id + "/swap/XUSDT",
      {{"account_id", id}, {"asset_type", "swap"}, {"symbol", "XUSDT"}, {"quantity", "1"}, {"avg_price", 5}});
  EXPECT_EQ(error_of(snapshot(id)), "mark_price must be a decimal string");
  // Replaces the row above. With an average of 0 and a mark of 10 the profit would be ten times
  // this quantity, which must end in an error and not in a wrapped or rounded figure.
  put("paper_positions", id + "/swap/XUSDT",
      {{"account_id", id}, {"asset_type", "swap"}, {"symbol", "XUSDT"}, {"quantity", "79228162514264337593543950335"},
       {"avg_price", "0"}, {"mark_price", "10"}});
  EXPECT_EQ(error_of(snapshot(id)), "decimal overflow");
}

// A paper account's orders and fills as a user and an instance leave them over time: operation ids and trade ids
// whose text order is unrelated to their time, several records at one millisecond, open orders, another
// symbol, another account's records among them, and an order from before times were stored.
struct PagedHistory {
  // An order stored without created_at is kept here with time 0, which makes it the oldest.
  std::vector<std::pair<std::int64_t, std::string>> finished;  // (created_at, operation id) of the account
  std::vector<std::pair<std::int64_t, std::string>> fills;     // (timestamp, record id) of the account
};

TEST_F(AccountSnapshot, HistoryAndTradesWalkNewestFirstWithTheAnswersCursor) {
  const std::string id = add_account("bybit", "offline");
  PagedHistory stored;
  int fills_made = 0;
  // Stores an order and, unless it is open, its fill 3 ms later. Only finished orders of the
  // account under test are added to the expected lists; open ones and those of "other" are there
  // to be skipped.
  const auto place = [&](const std::string& account, const std::string& op, std::int64_t time, bool open,
                         const std::string& symbol) {
    json order = {{"operation_id", op}, {"account_id", account}, {"symbol", symbol}, {"asset_type", "swap"},
                  {"status", open ? "accepted" : "filled"}, {"created_at", time}};
    if (time == 0) order.erase("created_at");
    put("orders", op, order);
    if (open) return;
    // 997 is prime, so the numbers do not repeat within 997 fills, yet they jump about: fill 18
    // gives t954 and fill 19 gives t10.
    const std::string trade = "t" + std::to_string((fills_made++ * 53) % 997);
    const std::string fill_id = "bybit/" + account + "/swap/" + symbol + "/" + trade;
    put("fills", fill_id, {{"trade_id", trade}, {"account_id", account}, {"symbol", symbol}, {"timestamp", time + 3}});
    if (account == id) {
      stored.finished.push_back({time, op});
      stored.fills.push_back({time + 3, fill_id});
    }
  };
  // Twelve of the 133 orders are open (i = 5, 16, ... 126), which leaves the 121 finished ones
  // asserted below.
  for (int i = 0; i < 133; ++i) {
    const bool by_instance = i % 3 == 0;
    // 37 and 133 share no factor, so the "inst-" ids are distinct. The "m" ids count down as time
    // goes up, so sorting by id alone would give the wrong order.
    const std::string op = by_instance ? "inst-" + std::to_string((i * 37) % 133) : "m" + std::to_string(1000 - i);
    // Integer division gives neighbours one time: i = 3, 4 and 5 all land on +1000 ms, so a cursor
    // holding only a time would lose or repeat records at a page edge.
    place(id, op, i == 0 ? 0 : 1'700'000'000'000 + (i / 3) * 1000, i % 11 == 5, i % 4 == 0 ? "ETHUSDT" : "BTCUSDT");
    if (i % 13 == 0) place("other", "x" + std::to_string(i), 1'700'000'000'000 + i * 1000, false, "BTCUSDT");
  }
  const auto newest_first = [](std::vector<std::pair<std::int64_t, std::string>> list) {
    // Sorting through reverse iterators leaves the largest pair first: latest time, then the
    // greater id where times are equal.
    std::sort(list.rbegin(), list.rend());
    std::vector<std::string> ids;
    for (const auto& entry : list) ids.push_back(entry.second);
    return ids;
  };
  // A trade row does not show its record id, so the id is rebuilt from the row's members in the
  // form used when the fill was stored.
  const auto fill_ids = [&](const json& fills) {
    std::vector<std::string> ids;
    for (const json& fill : fills) {
      ids.push_back("bybit/" + fill.at("account_id").get<std::string>() + "/swap/" + fill.at("symbol").get<std::string>() +
                    "/" + fill.at("trade_id").get<std::string>());
    }
    return ids;
  };
  // Walks one list ("history" or "trades") from its first page to its end with the answer's cursors, calling
  // `between` after each page.
  struct Walk {
    std::vector<std::string> ids;
    std::size_t pages = 0;
  };
  const auto walk = [&](const std::string& list, std::optional<std::string> symbol, std::size_t size,
                        const std::function<void()>& between) {
    Walk seen;
    SnapshotPages pages;
    pages.page = size;
    // A reference into pages, so assigning to it below moves the cursor of the walked list for the
    // next request. The other list's cursor stays unset.
    std::optional<RecordPosition>& after = list == "history" ? pages.history_after : pages.trades_after;
    for (;;) {
      const Result<json> document = build_account_snapshot(context(), id, symbol, std::nullopt, pages);
      EXPECT_TRUE(document.ok()) << error_of(document);
      // EXPECT does not stop the loop, so a failed read has to break here. The limit of 100 pages
      // ends a walk whose cursor does not advance.
      if (!document || ++seen.pages > 100) break;
      const json& page = document->at(list);
      EXPECT_LE(page.size(), size);
      for (const std::string& each : list == "history" ? ids_of(page) : fill_ids(page)) seen.ids.push_back(each);
      const std::string next = "next_" + list + "_after";
      if (!document->contains(next)) break;
      // A cursor is given only with a full page; a short page must be the last.
      EXPECT_EQ(page.size(), size);
      const Result<RecordPosition> position = parse_record_position(document->at(next).get<std::string>());
      EXPECT_TRUE(position.ok()) << document->at(next);
      if (!position) break;
      after = *position;
      // Runs after the cursor is taken and before the next page is read, so records added here
      // arrive in the middle of the walk.
      between();
    }
    return seen;
  };

  ASSERT_EQ(stored.finished.size(), 121U);
  // The account's latest order so far is at +44,000 ms, so orders added from here on are newer
  // than all of its earlier ones.
  std::int64_t later = 1'700'000'100'000;
  for (const std::string list : {"history", "trades"}) {
    // Computed anew for each list, because the walk over the history adds orders and fills that
    // the walk over the trades must then expect.
    const std::vector<std::string> expected = newest_first(list == "history" ? stored.finished : stored.fills);
    const Walk whole = walk(list, std::nullopt, kSnapshotPage, [] {});
    EXPECT_EQ(whole.ids, expected) << list;
    EXPECT_EQ(whole.pages, (expected.size() + kSnapshotPage - 1) / kSnapshotPage) << list;

    // Orders placed and filled while a reader walks land before its cursor: the walk sees the records that
    // were there when it began, each once, and a fresh walk starts with the new ones.
    std::vector<std::string> added;
    const Walk during = walk(list, std::nullopt, 7, [&] {
      later += 1000;
      place(id, "inst-new-" + std::to_string(later), later, false, "BTCUSDT");
      // place has just appended to both stored lists, so back() is the new record. Inserting at
      // the front keeps the added ids newest first.
      added.insert(added.begin(), list == "history" ? stored.finished.back().second : stored.fills.back().second);
    });
    EXPECT_EQ(during.ids, expected) << list;
    // Rounds up: 121 records in pages of 7 take (121 + 6) / 7 = 18 pages, the last holding 2.
    EXPECT_EQ(during.pages, (expected.size() + 6) / 7) << list;
    const Walk fresh = walk(list, std::nullopt, kSnapshotPage, [] {});
    std::vector<std::string> now = added;
    now.insert(now.end(), expected.begin(), expected.end());
    EXPECT_EQ(fresh.ids, now) << list;
  }

  // A symbol narrows the history, never the trades; the pages skip the other symbol's orders between them.
  std::vector<std::pair<std::int64_t, std::string>> btc_orders;
  for (const auto& [time, op] : stored.finished) {
    // The stored pairs carry no symbol, so it is looked up in the ledger.
    if (get_record(*ledger_, "orders", op)->value().at("symbol") == "BTCUSDT") btc_orders.push_back({time, op});
  }
  EXPECT_EQ(walk("history", "BTCUSDT", 5, [] {}).ids, newest_first(btc_orders));
  EXPECT_EQ(walk("trades", "BTCUSDT", 5, [] {}).ids, newest_first(stored.fills));

  // Pages of nothing: the history is not read and no cursor is given.
  SnapshotPages none;
  none.page = 0;
  const Result<json> without_history = build_account_snapshot(context(), id, std::nullopt, std::nullopt, none);
  ASSERT_TRUE(without_history.ok()) << error_of(without_history);
  EXPECT_TRUE(without_history->at("history").empty());
  EXPECT_TRUE(without_history->at("trades").empty());
  EXPECT_FALSE(without_history->contains("next_history_after"));
  EXPECT_FALSE(without_history->contains("next_trades_after"));
}

TEST_F(AccountSnapshot, AccountFailuresEndTheSnapshot) {
  const std::string disabled = add_account("okx", "offline", false);
  EXPECT_EQ(error_of(snapshot(disabled)), "account disabled");
  EXPECT_EQ(error_of(snapshot("missing")), "account not found");
  const std::string live = add_account("okx", "live");
  // A misspelt asset type is refused with the list of accepted names before any venue call.
  EXPECT_EQ(error_of(snapshot(live, std::nullopt, "futurez")),
            "unknown variant `futurez`, expected one of `spot`, `futures`, `perp`, `perpetual`, `swap`");
  EXPECT_TRUE(venue_->calls.empty());
}

AccountBalances some_balances() {
  AccountBalances balances;
  balances.exchange = "Bybit";
  balances.spot = {ExchangeBalance{"USDT", dec("5"), dec("1"), dec("6")}};
  balances.unified = true;
  return balances;
}

TEST_F(AccountSnapshot, ExchangeAccountReadsEachPartInOrder) {
  const std::string id = add_account("bybit", "demo");
  // Stored in the ledger, not scripted on the venue: trades come from the ledger for exchange
  // accounts too.
  put("fills", "f1", {{"trade_id", "f1"}, {"account_id", id}});
  venue_->balances = some_balances();
  ExchangePosition position;
  position.symbol = "BTCUSDT";
  position.side = "long";
  position.size = dec("0.5");
  position.margin_mode = "cross";
  venue_->positions = AccountPositions{"Bybit", {position}};
  OpenOrder open;
  open.order_id = "9";
  venue_->open_orders = AccountOpenOrders{"Bybit", {open}, 1};
  venue_->protection_orders = AccountProtectionOrders{"Bybit", {}, 0};
  venue_->trade_history = AccountTradeHistory{"Bybit", {}};

  const Result<json> doc = snapshot(id);
  ASSERT_TRUE(doc.ok()) << error_of(doc);
  EXPECT_EQ(venue_->opened, std::vector<std::string>{"bybit demo"});
  // The dashes stand for an absent symbol and asset type, and 100 is the limit passed for the
  // history. The order of the calls is part of what is tested.
  EXPECT_EQ(venue_->calls, (std::vector<std::string>{"get_balances", "get_positions", "get_open_orders - -",
                                                     "get_protection_orders - -", "get_trade_history - - 100"}));
  EXPECT_EQ(doc->at("balances"), account_balances_to_json(some_balances()));
  EXPECT_EQ(doc->at("positions"), json::array({exchange_position_to_json(position)}));
  EXPECT_EQ(doc->at("orders"), json::array({open_order_to_json(open)}));
  EXPECT_EQ(doc->at("protective_orders"), json::array());
  EXPECT_EQ(doc->at("history"), json::array());
  EXPECT_EQ(doc->at("trades").size(), 1U);
  EXPECT_EQ(doc->at("errors"), json::array());
  EXPECT_EQ(doc->at("environment"), "demo");
}

TEST_F(AccountSnapshot, FailedPartsAreNullWithTheirTextsInReadingOrder) {
  const std::string id = add_account("gate", "live");
  venue_->balances = EngineError("HTTP 500 with secret detail");
  const Result<json> one = snapshot(id);
  ASSERT_TRUE(one.ok()) << error_of(one);
  EXPECT_TRUE(one->at("balances").is_null());
  EXPECT_EQ(one->at("positions"), json::array());
  // The venue's own error text must not reach the document; the fixed text takes its place.
  EXPECT_EQ(one->at("errors"), json::array({"balances unavailable"}));

  venue_->positions = EngineError("x");
  venue_->open_orders = EngineError("x");
  venue_->protection_orders = EngineError("x");
  venue_->trade_history = EngineError("x");
  const Result<json> all = snapshot(id);
  ASSERT_TRUE(all.ok()) << error_of(all);
  EXPECT_EQ(all->at("errors"), json::array({"balances unavailable", "positions unavailable", "orders unavailable",
                                            "protective orders unavailable", "history unavailable"}));
  // Null marks a part that could not be read, while an empty array means it was read and held
  // nothing.
  for (const char* part : {"balances", "positions", "orders", "protective_orders", "history"}) {
    EXPECT_TRUE(all->at(part).is_null()) << part;
  }
  EXPECT_EQ(all->at("trades"), json::array());
}

TEST_F(AccountSnapshot, AssetTypeAndSymbolReachTheVenueAsGiven) {
  const std::string id = add_account("binance", "live");
  // Were positions asked for on a spot snapshot, this error would show up under "errors" and the
  // call in the list below.
  venue_->positions = EngineError("never asked on spot");
  const Result<json> spot = snapshot(id, "ETHUSDT", "spot");
  ASSERT_TRUE(spot.ok()) << error_of(spot);
  EXPECT_EQ(spot->at("positions"), json::array());
  EXPECT_EQ(spot->at("errors"), json::array());
  EXPECT_EQ(venue_->calls,
            (std::vector<std::string>{"get_balances_for spot", "get_open_orders ETHUSDT spot",
                                      "get_protection_orders ETHUSDT spot", "get_trade_history ETHUSDT spot 100"}));
  venue_->calls.clear();
  const Result<json> perp = snapshot(id, std::nullopt, "perp");
  ASSERT_TRUE(perp.ok()) << error_of(perp);
  // "perp" reaches the venue as "futures", whereas offline the text is compared as given.
  EXPECT_EQ(venue_->calls.front(), "get_balances_for futures");
  EXPECT_EQ(venue_->calls[1], "get_positions");
  EXPECT_EQ(perp->at("errors"), json::array({"positions unavailable"}));
}

TEST_F(AccountSnapshot, SettledBeforeTheVenueAnsweredNamesEveryMissingPartAndReadsNoMore) {
  const std::string id = add_account("okx", "live");
  const Result<std::shared_ptr<AccountSnapshotRead>> read =
      prepare_account_snapshot(context(), id, std::nullopt, std::string("spot"));
  ASSERT_TRUE(read.ok()) << error_of(read);
  EXPECT_EQ((*read)->venue(), "okx live");
  // Settling before read_venue still gives a document, with each part that was due but not read
  // named as unavailable. The later read_venue must then make no call.
  const Result<json> settled = (*read)->settle();
  ASSERT_TRUE(settled.ok()) << error_of(settled);
  // A spot snapshot asks for no positions, so they are never missing.
  EXPECT_EQ(settled->at("errors"), json::array({"balances unavailable", "orders unavailable",
                                                "protective orders unavailable", "history unavailable"}));
  EXPECT_EQ(settled->at("positions"), json::array());
  (*read)->read_venue();
  EXPECT_TRUE(venue_->calls.empty());
}

TEST_F(AccountSnapshot, AccountTransportRefusals) {
  struct Case {
    std::string account_id;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"missing", "account not found"},
      {add_account("okx", "offline", false), "account disabled"},
      {add_account("okx", "offline"), "offline account has no exchange transport"},
      {add_account("okx", "live", false), "account disabled"},
      {add_account("okx", "demo"), "ok"},
      {add_account("gate", "live"), "ok"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_of(open_account_transport(context(), c.account_id)), c.expected) << c.account_id;
  }
  // Refused accounts do not reach the opener; only the two that succeed are recorded, in case
  // order.
  EXPECT_EQ(venue_->opened, (std::vector<std::string>{"okx demo", "gate live"}));
}

}  // namespace
}  // namespace duru::trader::testing
