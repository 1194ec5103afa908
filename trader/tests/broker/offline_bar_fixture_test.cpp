// The offline bar fixture: which resting orders and protection legs a bar fills and at what price, the
// records a triggered protection leaves, the cursor that keeps a bar from triggering twice, and refusals
// that write nothing.
#include "broker/offline_bar_fixture.hpp"

#include <cmath>
#include <limits>

#include "broker/durable_protection.hpp"
#include "protection_test_support.hpp"
#include "support/number_text.hpp"

namespace duru::trader::testing {
namespace {

using nlohmann::json;

// Feeds single price bars to step_offline_fixture and reads back the orders, protections, fills,
// paper wallet, paper position and bar cursor they leave in a test ledger. limit_order and protect
// put the starting records in place, step runs one bar and turns its result into text, and state
// takes a snapshot for the cases where nothing may change. Bars carry kBarTime unless a test
// passes another time. The cursor is kept per account, market and symbol, so a second bar in the
// same test needs a later time to have an effect.
constexpr std::int64_t kBarTime = 1'700'000'000'000;

// The time comes last here so that it can be left out, while Candle takes it first. Nothing is
// checked, which lets the refusal cases build bars whose high lies below their open or whose close
// is not a number.
Candle bar(double open, double high, double low, double close, std::int64_t time = kBarTime) {
  return Candle{time, open, high, low, close, 1};
}

class OfflineBarFixture : public ProtectionTest {
 protected:
  // An empty account stands for the fixture's own offline account. Success becomes "ok" and a
  // failure its error text, so one string comparison covers both outcomes.
  std::string step(const Candle& c, const std::string& market = "swap", const std::string& account = "") {
    const Status status =
        step_offline_fixture(*ledger_, account.empty() ? offline_ : account, "BTCUSDT", market, c);
    return status ? "ok" : status.error().to_string();
  }

  // Everything the fixture could write: each record kind it touches, and the event log.
  json state() {
    json all = json::object();
    // A record kind left out of this list could change unseen in the tests that compare two
    // snapshots, so a kind that the step starts to write belongs here as well.
    for (const char* kind : {"orders", "protections", "fills", "paper_wallet", "paper_positions", "paper_bar_cursor"}) {
      all[kind] = *list_records(*ledger_, kind);
    }
    all["events"] = events_after(*ledger_, 0)->at("events");
    return all;
  }

  // A resting paper limit order stored as submission leaves it.
  json limit_order(const std::string& operation_id, const std::string& side, const std::string& price,
                   json patch = json::object()) {
    // The defaults describe an order that a BTCUSDT swap bar on the offline account can fill, so a
    // test patches a single field to take it out of the bar's reach.
    json order = {{"operation_id", operation_id}, {"account_id", offline_}, {"symbol", "BTCUSDT"},
                  {"asset_type", "swap"}, {"side", side}, {"quantity", "1"}, {"order_type", "limit"},
                  {"price", price}, {"action", "open"}, {"exchange_order_id", "offline-" + operation_id},
                  {"status", "accepted"}};
    // A merge patch overwrites the fields it names and removes those it gives as null. A null in
    // the patch therefore leaves the order without that field; it does not store a null.
    order.merge_patch(patch);
    put("orders", operation_id, order);
    return order;
  }

  // The offline protection p1 of a long (or short) of 1 opened at 100.
  json protect(const std::string& position, const json& prices) {
    // The opening fill goes in before the protection, so that a triggered leg has a position to
    // close. Its time of 1000 lies far before kBarTime.
    json open = {{"operation_id", "open1"}, {"account_id", offline_}, {"symbol", "BTCUSDT"},
                 {"asset_type", "swap"}, {"side", position == "long" ? "buy" : "sell"}, {"quantity", "1"},
                 {"order_type", "market"}, {"action", "open"}, {"exchange_order_id", "offline-open1"},
                 {"status", "accepted"}};
    EXPECT_TRUE(apply_paper_fill(*ledger_, open, dec("100"), 1000).ok());
    json request = {{"operation_id", "p1"}, {"account_id", offline_}, {"symbol", "BTCUSDT"},
                    {"side", position}, {"quantity", "1"}};
    // A leg whose price the caller leaves out has no price field in the request at all.
    request.merge_patch(prices);
    const Result<json> placed = place_protection(context(), request);
    EXPECT_TRUE(placed.ok()) << error_of(placed);
    return placed ? *placed : json();
  }
};

// The bar spans 89 to 111 and so reaches both the stop at 90 and the target at 110. A bar does not
// tell which came first, and the stop is the one taken.
TEST_F(OfflineBarFixture, StopLegWinsABarThatReachesBothAndTheBarCountsOnce) {
  const json placed = protect("long", {{"take_profit_price", "110"}, {"stop_loss_price", "90"}});
  ASSERT_EQ(step(bar(100, 111, 89, 105)), "ok");

  const json p = record("protections", "p1");
  EXPECT_EQ(p.at("triggered_leg"), "stop_loss");
  EXPECT_EQ(p.at("stop_loss_status"), "filled");
  EXPECT_EQ(p.at("take_profit_status"), "cancelled");
  EXPECT_EQ(p.at("status"), "cancelled");
  EXPECT_EQ(p.at("reconciliation_complete"), true);
  EXPECT_EQ(p.at("closed_at"), kBarTime);
  EXPECT_TRUE(p.at("reconciled_at").is_number_integer());
  // Remove what the trigger adds and put the status back, and the record must equal the one
  // placement returned. This catches a trigger that rewrites or drops any other field of the
  // protection.
  json unchanged = p;
  for (const char* key : {"triggered_leg", "stop_loss_status", "take_profit_status", "reconciliation_complete",
                          "closed_at", "reconciled_at"}) {
    unchanged.erase(key);
  }
  unchanged["status"] = "active";
  EXPECT_EQ(unchanged, placed);

  const json leg = record("orders", "p1:stop_loss");
  EXPECT_EQ(leg.at("status"), "filled");
  EXPECT_EQ(leg.at("avg_price"), "90");
  EXPECT_EQ(leg.at("protection_operation_id"), "p1");
  const json fill = record("fills", "offline-fill-p1:stop_loss");
  // A long of 1 opened at 100 and closed at 90 loses 10. The fee of 0.0360 is 0.0004 of the 90
  // notional.
  EXPECT_EQ(fill.at("realized_pnl"), "-10");
  EXPECT_EQ(fill.at("fee"), "0.0360");
  EXPECT_EQ(fill.at("price"), "90");
  // The leg that did not trigger gets no order record; its cancellation shows in the protection
  // alone.
  EXPECT_TRUE(record("orders", "p1:take_profit").is_null());
  const json position = record("paper_positions", offline_ + "/swap/BTCUSDT");
  EXPECT_EQ(position.at("quantity"), "0");
  EXPECT_EQ(position.at("avg_price"), "0");
  // The mark is the bar's close, not the stop price the position was closed at, and it is written
  // even though the quantity is now zero.
  EXPECT_EQ(position.at("mark_price"), "105");
  // 100000 less the opening fee of 0.04, the loss of 10 and the closing fee of 0.0360 gives
  // 99989.9240.
  EXPECT_EQ(record("paper_wallet", offline_).at("available"), "99989.9240");
  EXPECT_EQ(record("paper_bar_cursor", offline_ + "/swap/BTCUSDT"), (json{{"timestamp", kBarTime}}));
  // The first pair comes from opening the position and placing the protection, the second from the
  // leg's fill and the protection's own update, in that order.
  EXPECT_EQ(event_kinds(), (std::vector<std::string>{"fill", "protection", "fill", "protection"}));
  EXPECT_EQ(last_event().at("data"), p);

  // The same bar, or an earlier one, is done: nothing is written whatever it would reach.
  limit_order("L1", "buy", "100");
  // Taken after L1 is stored, a buy at 100 that these bars would fill. An unchanged state
  // therefore shows that the cursor stopped the bar, not that there was nothing to do.
  const json before = state();
  ASSERT_EQ(step(bar(100, 111, 89, 105)), "ok");
  ASSERT_EQ(step(bar(100, 111, 89, 95, kBarTime - 60'000)), "ok");
  EXPECT_EQ(state(), before);
  // A later bar is not.
  ASSERT_EQ(step(bar(100, 111, 89, 95, kBarTime + 60'000)), "ok");
  EXPECT_EQ(record("orders", "L1").at("status"), "filled");
}

struct ProtectionCase {
  const char* position;  // what the protection guards
  Candle bar;
  const char* leg;  // the leg that fills, or "" when none
  const char* price;
};

class ProtectionTriggers : public OfflineBarFixture, public ::testing::WithParamInterface<ProtectionCase> {};

// For a long the target is 110 and the stop 90; for a short they swap sides. A leg fills at its
// own price when the bar reaches it during its range, and at the open when the bar already starts
// beyond it.
TEST_P(ProtectionTriggers, FillTheReachedLegAtItsPriceOrABeyondOpen) {
  const ProtectionCase& c = GetParam();
  const bool long_position = std::string(c.position) == "long";
  protect(c.position, {{"take_profit_price", long_position ? "110" : "90"},
                       {"stop_loss_price", long_position ? "90" : "110"}});
  ASSERT_EQ(step(c.bar), "ok");
  const json p = record("protections", "p1");
  if (std::string(c.leg).empty()) {
    EXPECT_EQ(p.at("status"), "active");
    // The one order is the opening one; a triggered leg would add a second under p1.
    EXPECT_EQ(count("orders"), 1U);
    return;
  }
  EXPECT_EQ(p.at("triggered_leg"), c.leg);
  EXPECT_EQ(p.at(std::string(c.leg) + "_status"), "filled");
  EXPECT_EQ(record("orders", std::string("p1:") + c.leg).at("avg_price"), c.price);
  EXPECT_EQ(record("paper_positions", offline_ + "/swap/BTCUSDT").at("quantity"), "0");
}

INSTANTIATE_TEST_SUITE_P(
    Legs, ProtectionTriggers,
    ::testing::Values(ProtectionCase{"long", bar(85, 95, 84, 90), "stop_loss", "85"},
                      ProtectionCase{"long", bar(100, 112, 95, 105), "take_profit", "110"},
                      ProtectionCase{"long", bar(111, 112, 109, 110), "take_profit", "111"},
                      ProtectionCase{"long", bar(100, 109.5, 90.5, 100), "", ""},
                      ProtectionCase{"short", bar(100, 111, 89, 105), "stop_loss", "110"},
                      ProtectionCase{"short", bar(115, 116, 100, 105), "stop_loss", "115"},
                      ProtectionCase{"short", bar(100, 105, 88, 95), "take_profit", "90"},
                      ProtectionCase{"short", bar(85.5, 95, 84, 90), "take_profit", "85.5"}));

// The low of 50 would set off any plausible stop, yet with no stop price the protection stays
// active.
TEST_F(OfflineBarFixture, ALegWithoutAPriceNeverTriggers) {
  protect("long", {{"take_profit_price", "110"}});
  ASSERT_EQ(step(bar(100, 105, 50, 100)), "ok");
  EXPECT_EQ(record("protections", "p1").at("status"), "active");
  // The high equals the target exactly, and touching the price is enough. The time moves on by 1
  // because the first bar has already advanced the cursor.
  ASSERT_EQ(step(bar(100, 110, 99, 100, kBarTime + 1)), "ok");
  const json p = record("protections", "p1");
  EXPECT_EQ(p.at("take_profit_status"), "filled");
  // The leg without a price is still marked cancelled when the other one fills.
  EXPECT_EQ(p.at("stop_loss_status"), "cancelled");
}

struct LimitCase {
  const char* side;
  const char* price;
  Candle bar;
  const char* fill;  // "" when the order keeps resting
};

class LimitFills : public OfflineBarFixture, public ::testing::WithParamInterface<LimitCase> {};

// A buy fills once the low is at or under its limit and a sell once the high is at or over it. The
// price is the limit, or the open when that is better for the order.
TEST_P(LimitFills, FillAtTheLimitOrABetterOpen) {
  const LimitCase& c = GetParam();
  limit_order("L1", c.side, c.price);
  ASSERT_EQ(step(c.bar), "ok");
  const json order = record("orders", "L1");
  if (std::string(c.fill).empty()) {
    EXPECT_EQ(order.at("status"), "accepted");
    EXPECT_EQ(count("fills"), 0U);
  } else {
    EXPECT_EQ(order.at("status"), "filled");
    EXPECT_EQ(order.at("avg_price"), c.fill);
    EXPECT_EQ(record("fills", "offline-fill-L1").at("price"), c.fill);
  }
  // This holds for the resting cases too: the bar writes a mark to the position record even when
  // no order filled.
  EXPECT_EQ(record("paper_positions", offline_ + "/swap/BTCUSDT").at("mark_price"), shortest_decimal_text(c.bar.close));
}

// A buy at 100 fills at 100 when the bar opens at 105 and dips to 99, at 98 when it opens there,
// and rests when the low is 100.5. A sell at 100 fills at 102 when the bar opens there, and one at
// 105 rests under a high of 104.9.
INSTANTIATE_TEST_SUITE_P(Orders, LimitFills,
                         ::testing::Values(LimitCase{"buy", "100", bar(105, 110, 99, 104), "100"},
                                           LimitCase{"buy", "100", bar(98, 110, 97, 104), "98"},
                                           LimitCase{"buy", "100", bar(105, 110, 100.5, 104), ""},
                                           LimitCase{"buy", "90", bar(85.5, 110, 85, 104), "85.5"},
                                           LimitCase{"sell", "100", bar(95, 101, 94, 100.25), "100"},
                                           LimitCase{"sell", "100", bar(102, 104, 101, 104), "102"},
                                           LimitCase{"sell", "105", bar(95, 104.9, 94, 104), ""}));

// The bar would reach each of these buys at 100, so price is no reason for any of them to be
// passed over. The one field patched in each order is what keeps it from filling.
TEST_F(OfflineBarFixture, OnlyTheMarketsRestingPlainLimitOrdersFill) {
  limit_order("other-symbol", "buy", "100", {{"symbol", "ETHUSDT"}});
  limit_order("other-market", "buy", "100", {{"asset_type", "spot"}});
  limit_order("market-type", "buy", "100", {{"order_type", "market"}});
  limit_order("leg", "buy", "100", {{"protection_operation_id", "p9"}});
  limit_order("unknown", "buy", "100", {{"status", "unknown"}});
  limit_order("other-account", "buy", "100", {{"account_id", add_account("okx", "offline")}});
  limit_order("plain", "buy", "100", {{"protection_operation_id", nullptr}});
  ASSERT_EQ(step(bar(100, 110, 90, 104)), "ok");
  EXPECT_EQ(record("orders", "plain").at("status"), "filled");
  EXPECT_EQ(record("orders", "unknown").at("status"), "unknown");
  for (const char* kept : {"other-symbol", "other-market", "market-type", "leg", "other-account"}) {
    EXPECT_EQ(record("orders", kept).at("status"), "accepted") << kept;
  }
  EXPECT_EQ(count("fills"), 1U);
}

// Refused bars carry a time after the control's, so the cursor cannot pass them over as done
// before the check under test is reached. The first two come before the control, when no cursor
// exists yet.
TEST_F(OfflineBarFixture, RefusalsWriteNothingAndKeepTheCursor) {
  const std::string live = add_account("okx", "live");
  const std::string disabled = add_account("okx", "offline", false);
  const double inf = std::numeric_limits<double>::infinity();
  // The expected text comes from the decimal parser itself, given 1e-30 written out in full. That
  // bar passes the OHLC check, since its four equal prices are positive and finite, and fails on
  // conversion to a decimal.
  const std::string too_fine = parse_decimal_text("0." + std::string(29, '0') + "1").error().to_string();
  struct Case {
    Candle bar;
    std::string market, account, message;
  };
  const std::vector<Case> cases = {
      {bar(100, 110, 90, 105, 0), "swap", "", "invalid offline OHLC/time"},
      {bar(100, 99, 90, 95), "swap", "", "invalid offline OHLC/time"},
      {bar(100, 110, 90, 105.5), "swap", "", "ok"},  // a control: the cases around it differ by one price
      {bar(100, 110, 101, 105, kBarTime + 1), "swap", "", "invalid offline OHLC/time"},
      {bar(100, 110, 90, 111, kBarTime + 1), "swap", "", "invalid offline OHLC/time"},
      {bar(-1, 110, -2, 105, kBarTime + 1), "swap", "", "invalid offline OHLC/time"},
      {bar(100, inf, 90, 105, kBarTime + 1), "swap", "", "invalid offline OHLC/time"},
      {bar(100, 110, 90, std::nan(""), kBarTime + 1), "swap", "", "invalid offline OHLC/time"},
      {bar(1e-30, 1e-30, 1e-30, 1e-30, kBarTime + 1), "swap", "", too_fine},
      {bar(100, 110, 90, 105, kBarTime + 1), "futures", "", "unsupported offline market"},
      {bar(100, 110, 90, 105, kBarTime + 1), "Swap", "", "unsupported offline market"},
      {bar(100, 110, 90, 105, kBarTime + 1), "swap", live, "offline bar fixture cannot operate a real/demo account"},
      {bar(100, 110, 90, 105, kBarTime + 1), "swap", disabled, "account disabled"},
      {bar(100, 110, 90, 105, kBarTime + 1), "swap", "missing", "account not found"},
  };
  // The buy at 95 lies within the control bar's range, as its low is 90. It also gives the refused
  // bars before the control something to fill if they were let through.
  limit_order("L1", "buy", "95", {{"quantity", "0.01"}});
  for (const Case& c : cases) {
    if (c.message == "ok") {
      ASSERT_EQ(step(c.bar, c.market, c.account), "ok");
      continue;
    }
    // Taken anew for each case, because the control writes records in the middle of the list.
    const json before = state();
    EXPECT_EQ(step(c.bar, c.market, c.account), c.message) << c.market << " " << c.bar.close;
    EXPECT_EQ(state(), before) << c.message;
  }
  EXPECT_EQ(record("paper_bar_cursor", offline_ + "/swap/BTCUSDT"), (json{{"timestamp", kBarTime}}));
}

// The cursor moves after the fills, so a bar whose fill fails is not counted as done and can be
// stepped again. Moving it first would make the second attempt skip the order silently.
TEST_F(OfflineBarFixture, AFillThatIsRefusedStopsTheStepBeforeTheCursorMoves) {
  // A spot buy pays its notional: 5000 at 100 is more than the paper wallet holds.
  limit_order("big", "buy", "100", {{"quantity", "5000"}, {"asset_type", "spot"}});
  EXPECT_EQ(step(bar(100, 110, 90, 104), "spot"), "insufficient paper balance");
  EXPECT_TRUE(record("paper_bar_cursor", offline_ + "/spot/BTCUSDT").is_null());
  EXPECT_EQ(record("orders", "big").at("status"), "accepted");
  // The same bar comes again and meets the same refusal; once the order is gone the bar goes through.
  EXPECT_EQ(step(bar(100, 110, 90, 104), "spot"), "insufficient paper balance");
  // With the status no longer accepted the order is passed over, nothing is left to refuse the
  // bar, and the cursor is written for the first time.
  json cancelled = record("orders", "big");
  cancelled["status"] = "cancelled";
  put("orders", "big", cancelled);
  EXPECT_EQ(step(bar(100, 110, 90, 104), "spot"), "ok");
  EXPECT_EQ(record("paper_bar_cursor", offline_ + "/spot/BTCUSDT"), (json{{"timestamp", kBarTime}}));
}

}  // namespace
}  // namespace duru::trader::testing
