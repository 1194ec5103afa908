// Durable orders settled against a scripted venue: what a settlement writes, which venue answers are refused
// and how a refusal marks the order, and the orders that are never asked about.
#include "broker/order_reconciliation.hpp"

#include <functional>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "broker/fill_ingestion.hpp"
#include "broker_test_support.hpp"
#include "ledger/records.hpp"

namespace duru::trader::testing {
namespace {

// Runs reconcile_order against a fake venue whose instrument rules, order status and fills are set
// by each test. order builds the caller's record, script sets the venue's answers, and
// reconcile_order edits that record in place while writing orders and fills to the ledger. The
// tests then compare the record with its stored copy. The default order, status and fills agree
// with one another on ids, side and symbol, so a test breaks one thing at a time. kMark is the
// text left on an order whose settlement was refused, while the specific cause goes back to the
// caller.
constexpr const char* kMark = "complete verified order/fill reconciliation required; never resend this operation";

// The contract size of 1 makes venue contracts and ledger base units the same number. Tests of the
// conversion pass 0.01, where 300 contracts are 3 base units.
InstrumentRules swap_rules(const char* contract_size = "1") {
  InstrumentRules rules;
  rules.symbol = "BTC-USDT-SWAP";
  rules.base_currency = "BTC";
  rules.quote_currency = "USDT";
  rules.contract_size = dec(contract_size);
  return rules;
}

// The ids X1 and c1 match those that order puts in the record. Quantities are in contracts.
// Neither reduce_only nor avg_price is set here, so a test of a closing order has to set the first
// itself.
ExchangeOrderStatus venue_order(const char* native, const char* quantity, const char* filled) {
  ExchangeOrderStatus status;
  status.exchange_order_id = "X1";
  status.symbol = "BTC-USDT-SWAP";
  status.native_status = native;
  status.client_order_id = "c1";
  status.quantity = dec(quantity);
  status.filled_quantity = dec(filled);
  status.side = OrderSide::Buy;
  return status;
}

// The quantity is in contracts, like the order status, and the fee is in the quote currency, so it
// needs no conversion at the fill price.
ExchangeFill venue_fill(const char* trade_id, const char* quantity, const char* price, std::int64_t timestamp) {
  ExchangeFill fill;
  fill.trade_id = trade_id;
  fill.order_id = "X1";
  fill.symbol = "BTC-USDT-SWAP";
  fill.fee_currency = "USDT";
  fill.timestamp = timestamp;
  fill.price = dec(price);
  fill.quantity = dec(quantity);
  fill.fee = dec("-0.01");
  fill.side = OrderSide::Buy;
  return fill;
}

class OrderReconciliationTest : public BrokerTest {
 protected:
  void SetUp() override {
    BrokerTest::SetUp();
    account_ = add_account("okx", "live");
    venue_->rules = swap_rules();
  }

  // An order whose outcome was left open: status unknown, with an error that a successful
  // settlement has to remove. The quantity of 2 is the intent that the venue's order quantity is
  // checked against.
  nlohmann::json order(const std::string& operation_id) {
    return {{"account_id", account_},     {"operation_id", operation_id}, {"symbol", "BTCUSDT"},
            {"asset_type", "swap"},       {"side", "buy"},                {"quantity", "2"},
            {"order_type", "market"},     {"action", "open"},             {"exchange_order_id", "X1"},
            {"client_order_id", "c1"},    {"status", "unknown"},          {"instance_id", nullptr},
            {"error", "order outcome uncertain; reconciliation required"}};
  }
  // Replaces the earlier answers with a single status and a single fill list. Call it again before
  // each reconciliation that is meant to reach the venue.
  void script(Result<ExchangeOrderStatus> status, Result<std::vector<ExchangeFill>> fills) {
    venue_->order_statuses = {std::move(status)};
    venue_->order_fills = {std::move(fills)};
  }
  // Gives null both when no such order is stored and when the read fails, so a comparison with
  // nullptr means that no copy could be read.
  nlohmann::json stored(const std::string& operation_id) {
    const Result<std::optional<nlohmann::json>> value = get_record(*ledger_, "orders", operation_id);
    return value && *value ? **value : nlohmann::json(nullptr);
  }
  // Counts the fills of all orders together, not those of one operation.
  std::size_t fills_stored() { return list_records(*ledger_, "fills")->size(); }

  std::string account_;
};

// Covers the full path: rules, status and fills are read from the venue in that order, the fills
// are stored, and the settled order is written back to both the caller's record and the ledger.
TEST_F(OrderReconciliationTest, ExecutionsEnterTheLedgerAndSettleTheOrder) {
  script(venue_order("filled", "2", "2"), std::vector<ExchangeFill>{venue_fill("t2", "1", "110", 20),
                                                                    venue_fill("t1", "1", "100", 20)});
  nlohmann::json record = order("r1");
  const Result<std::vector<nlohmann::json>> fills = reconcile_order(context(), record);
  ASSERT_TRUE(fills.ok()) << error_of(fills);
  ASSERT_EQ(fills->size(), 2u);
  // The venue sent t2 before t1 with equal times, and they come back by trade id. The stored id is
  // prefixed with venue, account, market and symbol, so equal venue ids from different accounts or
  // markets do not collide.
  EXPECT_EQ((*fills)[0]["trade_id"], "okx/" + account_ + "/swap/BTCUSDT/t1");
  EXPECT_EQ((*fills)[1]["trade_id"], "okx/" + account_ + "/swap/BTCUSDT/t2");
  EXPECT_EQ(record["status"], "filled");
  EXPECT_EQ(record["native_status"], "filled");
  EXPECT_EQ(record["filled_quantity"], "2");
  // One at 110 and one at 100 average 105.
  EXPECT_EQ(record["avg_price"], "105");
  EXPECT_EQ(record["reconciliation_complete"], true);
  EXPECT_EQ(record["exchange_order_id"], "X1");
  EXPECT_EQ(record["child_order_ids"], nlohmann::json::array());
  EXPECT_EQ(record["contract_size"], "1");
  EXPECT_EQ(record["base_currency"], "BTC");
  EXPECT_TRUE(record["reconciled_at"].is_number_integer());
  // The error that order put in must be gone, not just blanked, once the order is settled.
  EXPECT_FALSE(record.contains("error"));
  EXPECT_EQ(stored("r1"), record);
  EXPECT_EQ(venue_->opened, (std::vector<std::string>{"okx live"}));
  // The swap order is asked about as futures, and both the exchange id and the client id go along
  // with the two order questions.
  EXPECT_EQ(venue_->calls, (std::vector<std::string>{"get_instrument_rules BTCUSDT futures",
                                                      "get_order_status BTCUSDT futures X1 c1",
                                                      "get_order_fills BTCUSDT futures X1 c1"}));

  // Settled: the next call reads the ledger only, whatever the caller hands in.
  venue_->calls.clear();
  // This copy still says unknown and carries the old error. The settled stored order replaces it,
  // and the same fills are returned without being stored a second time.
  nlohmann::json again = order("r1");
  const Result<std::vector<nlohmann::json>> second = reconcile_order(context(), again);
  ASSERT_TRUE(second.ok()) << error_of(second);
  EXPECT_EQ(*second, *fills);
  EXPECT_EQ(again, record);
  EXPECT_TRUE(venue_->calls.empty());
  EXPECT_EQ(fills_stored(), 2u);
}

// Manual fills that the ledger's replay refuses as a history (a buy, then a sell entered as an opening order on a
// one-way account) keep no later execution out: each order settles with its fills stored.
TEST_F(OrderReconciliationTest, AHistoryTheReplayRefusesKeepsNoExecutionOut) {
  // Both orders have the action open, so the sell of 2 is not entered as a close of the buy of 2.
  nlohmann::json buy = order("m1");
  nlohmann::json sell = order("m2");
  sell["side"] = "sell";
  ExchangeFill sold = venue_fill("s1", "2", "100", 10);
  sold.side = OrderSide::Sell;
  ASSERT_TRUE(ingest_exchange_fills(*ledger_, buy, "okx", swap_rules(), venue_fill("b1", "2", "100", 5)).ok());
  // The two manual fills go in directly, without a reconciliation, and both are accepted. The
  // history is therefore already in place when m3 and m4 are settled.
  ASSERT_TRUE(ingest_exchange_fills(*ledger_, sell, "okx", swap_rules(), sold).ok());

  for (const char* id : {"m3", "m4"}) {
    SCOPED_TRACE(id);
    const std::string trade = std::string("t-") + id;
    script(venue_order("filled", "2", "2"), std::vector<ExchangeFill>{venue_fill(trade.c_str(), "2", "100", 20)});
    nlohmann::json record = order(id);
    const Result<std::vector<nlohmann::json>> fills = reconcile_order(context(), record);
    ASSERT_TRUE(fills.ok()) << error_of(fills);
    ASSERT_EQ(fills->size(), 1u);
    // exchange_trade_id keeps the venue's own id, unlike trade_id, which carries the prefix.
    EXPECT_EQ((*fills)[0]["exchange_trade_id"], trade);
    EXPECT_EQ(stored(id)["status"], "filled");
  }
  // Two manual fills and one from each of the two reconciled orders.
  EXPECT_EQ(fills_stored(), 4u);
}

// Each row sets the venue's word and quantities against the ledger's status, filled quantity in
// base units, and completeness. Open states stay incomplete, so a later call asks the venue again.
TEST_F(OrderReconciliationTest, StatesFollowTheVenueInBaseUnits) {
  struct Case {
    const char* name;
    const char* contract_size;
    const char* intent;
    ExchangeOrderStatus status;
    std::vector<ExchangeFill> fills;
    const char* state;
    const char* filled;
    bool complete;
  };
  ExchangeOrderStatus strategy = venue_order("filled", "2", "2");
  // A strategy order has its own id, and its executions happen under child orders. A fill is
  // accepted when its order id is one of the listed children, here C2.
  strategy.exchange_order_id = "algo:9";
  strategy.child_order_ids = {"C1", "C2"};
  ExchangeFill child = venue_fill("s1", "2", "100", 5);
  child.order_id = "C2";
  ExchangeFill base_fee = venue_fill("b1", "1", "100", 5);
  // The lower-case code still matches the base currency BTC. A fee in the base currency can be
  // converted at the fill's price, so it is accepted alongside quote fees.
  base_fee.fee_currency = "btc";
  const Case cases[] = {
      {"partial", "1", "2", venue_order("partially_filled", "2", "1"), {venue_fill("p1", "1", "100", 5)},
       "partially_filled", "1", false},
      {"resting", "1", "2", venue_order("live", "2", "0"), {}, "accepted", "0", false},
      {"cancelled", "1", "2", venue_order("canceled", "2", "1"), {base_fee}, "cancelled", "1", true},
      // 300 contracts of 0.01 are the durable 3 base units, however the intent was written.
      {"contracts", "0.01", "3.000", venue_order("filled", "300", "300"), {venue_fill("k1", "300", "100", 5)},
       "filled", "3.00", true},
      {"strategy", "1", "2", strategy, {child}, "filled", "2", true},
  };
  // The counter names the operations s1 to s5 in table order. The check after the loop reads s5 as
  // the strategy case, so a row added before it shifts that name.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string operation = "s" + std::to_string(++n);
    venue_->rules = swap_rules(c.contract_size);
    script(c.status, c.fills);
    nlohmann::json record = order(operation);
    record["quantity"] = c.intent;
    // Without an exchange id the order is identified by its client id c1, and the venue's exchange
    // id is taken over. Left in place, X1 would clash with algo:9 in the strategy case.
    record.erase("exchange_order_id");
    const Result<std::vector<nlohmann::json>> fills = reconcile_order(context(), record);
    ASSERT_TRUE(fills.ok()) << error_of(fills);
    EXPECT_EQ(fills->size(), c.fills.size());
    EXPECT_EQ(record["status"], c.state);
    // The comparison is on text, so the scale counts: 300 times 0.01 gives 3.00, while the intent
    // 3.000 is matched by value.
    EXPECT_EQ(record["filled_quantity"], c.filled);
    EXPECT_EQ(record["reconciliation_complete"], c.complete);
    EXPECT_EQ(record["exchange_order_id"], c.status.exchange_order_id);
    EXPECT_EQ(record["child_order_ids"], nlohmann::json(c.status.child_order_ids));
    // With no fills there is nothing to average, and the field is left out altogether.
    EXPECT_EQ(record.contains("avg_price"), !c.fills.empty());
    EXPECT_EQ(stored(operation), record);
  }
  // The strategy order's execution is its child's.
  EXPECT_EQ(list_order_fills(*ledger_, stored("s5"))->at(0)["order_id"], "C2");
}

// Each row starts from an answer that would settle and changes one thing in the order, the status
// or the last fill. The caller gets the specific error, while the record gets status unknown,
// complete false and kMark.
TEST_F(OrderReconciliationTest, RefusedAnswersMarkTheOrderAndIngestNothing) {
  using Change = std::function<void(nlohmann::json&, ExchangeOrderStatus&, std::vector<ExchangeFill>&)>;
  struct Case {
    Change change;
    const char* error;
  };
  // Edits the last fill and leaves the first valid. Since no fill is stored by the end, a bad fill
  // keeps the good one before it out too: the whole list is checked before anything is written.
  const auto fill_change = [](std::function<void(ExchangeFill&)> edit) -> Change {
    return [edit](nlohmann::json&, ExchangeOrderStatus&, std::vector<ExchangeFill>& fills) { edit(fills.back()); };
  };
  // The same adapter for changes to the status alone. The edit is captured by value because the
  // returned function is kept in the table and called later.
  const auto status_change = [](std::function<void(ExchangeOrderStatus&)> edit) -> Change {
    return [edit](nlohmann::json&, ExchangeOrderStatus& status, std::vector<ExchangeFill>&) { edit(status); };
  };
  // The first row records a contract size of 0.1 on the order against the venue's 1. An executed
  // quantity is refused above the order quantity, as 2.5 against 2, and below zero. The close row
  // fails because the status never says reduce-only, and giving t2 the id t1 makes a duplicate.
  const Case cases[] = {
      {[](nlohmann::json& o, auto&, auto&) { o["contract_size"] = "0.1"; },
       "contract specification changed since order submission"},
      {status_change([](ExchangeOrderStatus& s) { s.symbol = "ETH-USDT-SWAP"; }), "order identity/side mismatch"},
      {status_change([](ExchangeOrderStatus& s) { s.side = OrderSide::Sell; }), "order identity/side mismatch"},
      {status_change([](ExchangeOrderStatus& s) { s.exchange_order_id = "X2"; }), "exchange order identity mismatch"},
      {status_change([](ExchangeOrderStatus& s) { s.client_order_id.reset(); }),
       "stable client order identity mismatch"},
      {status_change([](ExchangeOrderStatus& s) { s.client_order_id = "c2"; }),
       "stable client order identity mismatch"},
      {status_change([](ExchangeOrderStatus& s) { s.quantity = dec("3"); }),
       "actual order quantity differs from durable intent"},
      {status_change([](ExchangeOrderStatus& s) { s.filled_quantity = dec("2.5"); }), "invalid executed quantity"},
      {status_change([](ExchangeOrderStatus& s) { s.filled_quantity = dec("-1"); }), "invalid executed quantity"},
      {[](nlohmann::json& o, auto&, auto&) { o["action"] = "close"; },
       "closing order lacks verified close/reduce-only semantics"},
      {fill_change([](ExchangeFill& f) { f.trade_id = "t1"; }), "duplicate or empty exchange fill identity"},
      {fill_change([](ExchangeFill& f) { f.trade_id = ""; }), "duplicate or empty exchange fill identity"},
      {fill_change([](ExchangeFill& f) { f.order_id = "X9"; }), "fill does not belong to durable order"},
      {fill_change([](ExchangeFill& f) { f.symbol = "ETH-USDT-SWAP"; }), "fill does not belong to durable order"},
      {fill_change([](ExchangeFill& f) { f.side = OrderSide::Sell; }), "fill does not belong to durable order"},
      {fill_change([](ExchangeFill& f) { f.price = Decimal(); }), "invalid fill values/time"},
      {fill_change([](ExchangeFill& f) { f.timestamp = 0; }), "invalid fill values/time"},
      {fill_change([](ExchangeFill& f) { f.fee_currency = "ETH"; }),
       "fee currency cannot be converted at actual fill price; manual reconciliation required"},
      // 1.5 filled by the fills against 2 by the order.
      {fill_change([](ExchangeFill& f) { f.quantity = dec("0.5"); }),
       "fills incomplete or advancing relative to order details"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    const std::string operation = "f" + std::to_string(++n);
    nlohmann::json record = order(operation);
    ExchangeOrderStatus status = venue_order("filled", "2", "2");
    std::vector<ExchangeFill> fills = {venue_fill("t1", "1", "100", 1), venue_fill("t2", "1", "100", 2)};
    // The change comes before script, which hands the status and the fills over to the fake venue.
    c.change(record, status, fills);
    script(status, fills);
    EXPECT_EQ(error_of(reconcile_order(context(), record)), c.error);
    EXPECT_EQ(record["status"], "unknown");
    EXPECT_EQ(record["reconciliation_complete"], false);
    EXPECT_EQ(record["error"], kMark);
    // The refusal is written to the ledger as well, so the stored order carries the mark even if
    // the caller drops its copy.
    EXPECT_EQ(stored(operation), record);
  }
  EXPECT_EQ(fills_stored(), 0u);

  // Venue calls that fail lose their cause; the rules' own error is kept.
  struct Venue {
    std::function<void(FakeVenue&)> change;
    const char* error;
  };
  // A failed status or fills call gives a fixed text instead of its own cause, here http_500 or
  // page loop. Rules that load but quote in USDC or have a contract size of zero are refused as
  // well, since base quantities cannot be derived from them.
  const Venue venues[] = {
      {[](FakeVenue& v) { v.order_statuses = {EngineError("http_500")}; },
       "order details unavailable; reconciliation required"},
      {[](FakeVenue& v) { v.order_fills = {EngineError("page loop")}; },
       "complete order fills unavailable; reconciliation required"},
      {[](FakeVenue& v) { v.rules = EngineError("instrument not found"); }, "instrument not found"},
      {[](FakeVenue& v) { v.rules->quote_currency = "USDC"; }, "unverified base conversion/quote currency"},
      {[](FakeVenue& v) { v.rules->contract_size = Decimal(); }, "unverified base conversion/quote currency"},
  };
  for (const Venue& v : venues) {
    SCOPED_TRACE(v.error);
    const std::string operation = "v" + std::to_string(++n);
    // Reset in each round, because some rows replace the rules with an error or edit them and
    // would otherwise spoil the next row.
    venue_->rules = swap_rules();
    script(venue_order("filled", "2", "2"), std::vector<ExchangeFill>{venue_fill("t1", "2", "100", 1)});
    // Applied after script, which would overwrite a changed status or fills answer.
    v.change(*venue_);
    nlohmann::json record = order(operation);
    EXPECT_EQ(error_of(reconcile_order(context(), record)), v.error);
    EXPECT_EQ(stored(operation)["error"], kMark);
  }
  EXPECT_EQ(fills_stored(), 0u);
}

TEST_F(OrderReconciliationTest, StoredFillsMustAgreeAndAnUnknownStateIsStoredThenRefused) {
  // A reduce-only close passes the close check; an unrecognised word is stored with its fills, then refused.
  ExchangeOrderStatus odd = venue_order("mystery", "2", "2");
  // The same close without this flag is refused in the test above before anything is ingested.
  odd.reduce_only = true;
  script(odd, std::vector<ExchangeFill>{venue_fill("t1", "2", "100", 1)});
  nlohmann::json record = order("u1");
  record["action"] = "close";
  record["cost_basis"] = "90";
  // Unlike the other refusals, this one comes after the fills are stored. The order keeps the
  // venue's word and the filled quantity, but its status stays unknown, so it is not taken as
  // settled.
  EXPECT_EQ(error_of(reconcile_order(context(), record)), "exchange returned an unrecognized order state");
  EXPECT_EQ(record["status"], "unknown");
  EXPECT_EQ(record["native_status"], "mystery");
  EXPECT_EQ(record["filled_quantity"], "2");
  EXPECT_EQ(record["error"], kMark);
  EXPECT_EQ(stored("u1"), record);
  EXPECT_EQ(list_order_fills(*ledger_, record)->size(), 1u);

  // The same execution entered before counts once; a stored fill the venue does not know contradicts it.
  ExchangeOrderStatus settled = venue_order("filled", "2", "2");
  settled.reduce_only = true;
  script(settled, std::vector<ExchangeFill>{venue_fill("t1", "2", "100", 1)});
  // Belongs to the same operation u1. The stored fills now add up to 3, with 2 from t1 and 1 from
  // this one, against 2 filled at the venue.
  nlohmann::json extra = {{"trade_id", "manual-extra"}, {"account_id", account_}, {"operation_id", "u1"},
                          {"quantity", "1"}, {"price", "100"}, {"timestamp", 2}};
  ASSERT_TRUE(put_record(*ledger_, "fills", "manual-extra", extra).ok());
  EXPECT_EQ(error_of(reconcile_order(context(), record)), "persisted fill totals contradict current exchange state");
  EXPECT_EQ(stored("u1")["error"], kMark);
}

// Separates failures that come before any venue question, stored orders that need none, and
// offline orders. The first kind does not mark the order as a refused venue answer does.
TEST_F(OrderReconciliationTest, WhatIsNotAskedOfTheVenue) {
  // Failures before the venue leave the record and the ledger as they were.
  nlohmann::json no_account = order("n1");
  no_account.erase("account_id");
  // Copied before the call, since reconcile_order edits the record it is given.
  const nlohmann::json before = no_account;
  EXPECT_EQ(error_of(reconcile_order(context(), no_account)), "account_id is required");
  EXPECT_EQ(no_account, before);
  const std::string disabled = add_account("okx", "live", false);
  nlohmann::json of_disabled = order("n2");
  of_disabled["account_id"] = disabled;
  EXPECT_EQ(error_of(reconcile_order(context(), of_disabled)), "account disabled");
  // Nothing is stored under n2, not even a marked copy.
  EXPECT_EQ(stored("n2"), nullptr);

  // A stored copy that is final but not complete is reconciled again; a settled one is returned.
  nlohmann::json partial = order("n3");
  partial["status"] = "filled";
  // A final status is not enough to skip the venue; the complete flag must be true as well. Here
  // the venue says live, and the order goes back from filled to accepted.
  partial["reconciliation_complete"] = false;
  ASSERT_TRUE(put_record(*ledger_, "orders", "n3", partial).ok());
  script(venue_order("live", "2", "0"), std::vector<ExchangeFill>{});
  ASSERT_TRUE(reconcile_order(context(), partial).ok());
  EXPECT_EQ(partial["status"], "accepted");
  nlohmann::json rejected = order("n4");
  rejected["status"] = "rejected";
  rejected["reconciliation_complete"] = true;
  rejected["error"] = "insufficient paper balance";
  ASSERT_TRUE(put_record(*ledger_, "orders", "n4", rejected).ok());
  // Drops the calls made for n3, so the check below speaks for n4 alone.
  venue_->calls.clear();
  nlohmann::json caller = order("n4");
  ASSERT_TRUE(reconcile_order(context(), caller).ok());
  // The stored copy replaces the caller's in full, including its error, which is kept because this
  // order was settled as rejected.
  EXPECT_EQ(caller, rejected);
  EXPECT_TRUE(venue_->calls.empty());

  // Offline orders are the paper broker's: the stored copy comes back and nothing is written.
  const std::string offline = add_account("okx", "offline");
  nlohmann::json limit = order("L1");
  limit["account_id"] = offline;
  limit["order_type"] = "limit";
  limit["price"] = "99.5";
  limit["status"] = "accepted";
  ASSERT_TRUE(put_record(*ledger_, "orders", "L1", limit).ok());
  // Counted after the order is stored, so that a write by the reconciliation itself would show as
  // an extra event.
  const std::size_t events = events_after(*ledger_, 0)->at("events").size();
  nlohmann::json handed = limit;
  // Makes the caller's copy differ from the stored one, which shows that the stored status wins.
  handed["status"] = "prepared";
  const Result<std::vector<nlohmann::json>> none = reconcile_order(context(), handed);
  ASSERT_TRUE(none.ok()) << error_of(none);
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(handed, limit);
  EXPECT_TRUE(venue_->calls.empty());
  EXPECT_EQ(events_after(*ledger_, 0)->at("events").size(), events);
  EXPECT_EQ(stored("L1"), limit);
}

// For orders marked external_cancel_only the status answer alone decides the result. Quantities
// and the average price come from the venue's order, and no fills are asked for or stored.
TEST_F(OrderReconciliationTest, AnExternalCancellationMirrorsTheVenueWithoutFills) {
  struct Case {
    const char* name;
    nlohmann::json instance_id;
    ExchangeOrderStatus status;
    const char* error;
    const char* state;
  };
  // The venue counts in contracts: 300 ordered and 100 filled at 0.01 each are 3 and 1.00 in base
  // units.
  ExchangeOrderStatus cancelled = venue_order("canceled", "300", "100");
  cancelled.avg_price = dec("101.5");
  ExchangeOrderStatus zero_price = venue_order("canceled", "300", "0");
  // An average of zero means no price, and it is stored as null.
  zero_price.avg_price = Decimal();
  const Case cases[] = {
      {"cancelled", nullptr, cancelled, "ok", "cancelled"},
      {"zero average", nullptr, zero_price, "ok", "cancelled"},
      {"open", nullptr, venue_order("live", "300", "0"), "ok", "accepted"},
      {"unknown word", nullptr, venue_order("mystery", "300", "0"),
       "external order returned an unrecognized cancellation state", "unknown"},
      {"owned", "I1", venue_order("canceled", "300", "0"), "external cancellation cannot own strategy inventory",
       "unknown"},
  };
  venue_->rules = swap_rules("0.01");
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string operation = "e" + std::to_string(++n);
    // An error stands in for the fills, so a read of them would surface as a refusal in the rows
    // expected to pass.
    script(c.status, EngineError("fills must not be read"));
    nlohmann::json record = order(operation);
    record["quantity"] = "3";
    record["external_cancel_only"] = true;
    // An order with an owning instance is refused, because this path mirrors the venue without
    // storing the executions behind it.
    record["instance_id"] = c.instance_id;
    const Result<std::vector<nlohmann::json>> fills = reconcile_order(context(), record);
    EXPECT_EQ(error_of(fills), c.error);
    if (fills) {
      EXPECT_TRUE(fills->empty());
    }
    // Refusals are stored too: the row with the unknown word and the owned row both end as
    // unknown.
    EXPECT_EQ(record["status"], c.state);
    EXPECT_EQ(stored(operation), record);
  }
  const nlohmann::json first = stored("e1");
  EXPECT_EQ(first["filled_quantity"], "1.00");
  EXPECT_EQ(first["avg_price"], "101.5");
  EXPECT_EQ(first["contract_size"], "0.01");
  EXPECT_EQ(first["reconciliation_complete"], true);
  EXPECT_FALSE(first.contains("error"));
  EXPECT_EQ(stored("e2")["avg_price"], nullptr);
  // An order still open after the cancellation is accepted but not complete, so a later call can
  // ask about it again.
  EXPECT_EQ(stored("e3")["reconciliation_complete"], false);
  EXPECT_EQ(stored("e4")["native_status"], "mystery");
  EXPECT_EQ(stored("e5")["error"], kMark);
  // rfind with position 0 tests for the prefix, so this finds a fills question whatever its
  // arguments.
  for (const std::string& call : venue_->calls) EXPECT_EQ(call.rfind("get_order_fills", 0), std::string::npos);
  EXPECT_EQ(fills_stored(), 0u);

  // Called on its own, a refusal leaves the record as it was.
  nlohmann::json owned = order("e9");
  owned["instance_id"] = "I1";
  const nlohmann::json before = owned;
  // Marking the order is the work of reconcile_order. This function alone returns its error and
  // changes nothing, so a direct caller has to record the refusal itself.
  EXPECT_EQ(error_of(record_external_cancellation(*ledger_, owned, cancelled, swap_rules("0.01"))),
            "external cancellation cannot own strategy inventory");
  EXPECT_EQ(owned, before);
}

// The match is exact in case, spelling and spacing. The venue's canceled is not the ledger's
// cancelled, so a native word has to be translated before it is tested here. A partly filled order
// is not final either, since more can still execute.
TEST(TerminalOrderStatus, OnlyTheThreeFinalWords) {
  for (const char* word : {"filled", "rejected", "cancelled"}) EXPECT_TRUE(is_terminal_order_status(word)) << word;
  for (const char* word : {"accepted", "partially_filled", "unknown", "prepared", "Filled", "canceled", "", "filled "}) {
    EXPECT_FALSE(is_terminal_order_status(word)) << word;
  }
}

}  // namespace
}  // namespace duru::trader::testing
