// The rules an instance trades by, apart from any broker call: the risk limits of an entry at and beside each
// boundary, the bar close as a decimal, the entry, close and bracket requests, and what the open protections
// call for.
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "scheduler/instance_bracket.hpp"
#include "scheduler/instance_close.hpp"
#include "scheduler/instance_entry.hpp"
#include "scheduler/intent_dispatch.hpp"

namespace duru::trader::testing {
namespace {

using nlohmann::json;

// The tests call the rule functions directly with JSON records and decimals; they share no state
// beyond constants, and no ledger, clock or session takes part. Limits and protections run through
// tables in which the result is reduced to a short text, so a row can expect either a success or
// an exact refusal. Several request builders are compared as whole JSON objects, so an added, lost
// or renamed field fails the test. This helper dereferences the parse result unchecked, so its
// argument has to be valid decimal text.
Decimal dec(const char* text) { return *parse_decimal_text(text); }

// Drops the value of a success. Tests that need the value, such as a decimal or a bracket action,
// read it from the result themselves.
template <class T>
std::string outcome(const Result<T>& result) {
  return result ? "ok" : result.error().to_string();
}

// One text serves three limits, so a row expecting it is told apart by the field it changes.
const char* const kLimit = "entry exceeds order/exposure/instance-equity limit";
const char* const kDailyLoss = "daily realized loss limit reached";
const char* const kDeviation = "price deviation limit exceeded";

TEST(EntryLimits, AreInclusiveAndCheckedInOrder) {
  struct Case {
    json instance_changes;
    json summary_changes;
    const char* notional;
    const char* ticker;
    const char* reference;
    std::string expected;
  };
  // A notional equal to the order, exposure or equity limit passes, and so does a deviation equal
  // to its limit. The daily loss works the other way: reaching the limit refuses, so a limit of 0
  // refuses even at a result of 0. Deviation is measured against the bar close: a ticker of 101
  // against 100 is 100 bps and passes, 101.01 is 101 bps and does not. A close of zero or below is
  // refused as a deviation.
  const std::vector<Case> cases = {
      {{}, {}, "200", "100", "100", "ok"},
      {{{"max_order_notional", "199.99"}}, {}, "200", "100", "100", kLimit},
      {{{"max_order_notional", "200.000"}}, {}, "200", "100", "100", "ok"},
      {{{"max_exposure", "200"}}, {}, "200", "100", "100", "ok"},
      {{{"max_exposure", "199.99"}}, {}, "200", "100", "100", kLimit},
      {{}, {{"equity", "200"}}, "200", "100", "100", "ok"},
      {{}, {{"equity", "150"}}, "200", "100", "100", kLimit},
      {{{"daily_loss_limit", "0.08"}}, {{"daily_pnl", "-0.08"}}, "200", "100", "100", kDailyLoss},
      {{{"daily_loss_limit", "0.0801"}}, {{"daily_pnl", "-0.08"}}, "200", "100", "100", "ok"},
      {{{"daily_loss_limit", "50"}}, {{"daily_pnl", "-50.00"}}, "200", "100", "100", kDailyLoss},
      {{{"daily_loss_limit", "50"}}, {{"daily_pnl", "-49.99"}}, "200", "100", "100", "ok"},
      {{{"daily_loss_limit", "0"}}, {{"daily_pnl", "0"}}, "200", "100", "100", kDailyLoss},
      // Ticker 100 against bar closes of 101 (99.0099 bps) and 99 (101.0101... bps) under 100 bps.
      {{}, {}, "200", "100", "101", "ok"},
      {{}, {}, "200", "100", "99", kDeviation},
      {{{"max_price_deviation_bps", "101.0101"}}, {}, "200", "100", "99", kDeviation},
      {{{"max_price_deviation_bps", "101.0102"}}, {}, "200", "100", "99", "ok"},
      {{}, {}, "200", "101", "100", "ok"},
      {{}, {}, "200", "101.01", "100", kDeviation},
      {{}, {}, "200", "100", "0", kDeviation},
      {{}, {}, "200", "100", "-1", kDeviation},
      // The first failing rule names the refusal.
      {{{"max_order_notional", "1"}, {"daily_loss_limit", "0"}}, {{"daily_pnl", "-1"}}, "200", "100", "50", kLimit},
      {{{"daily_loss_limit", "1"}}, {{"daily_pnl", "-1"}}, "200", "100", "50", kDailyLoss},
      // Limits are read as decimal fields.
      {{{"max_order_notional", 200}}, {}, "200", "100", "100", "max_order_notional must be a decimal string"},
      {{{"max_exposure", "lots"}}, {}, "200", "100", "100", "invalid max_exposure"},
      {{{"daily_loss_limit", nullptr}}, {}, "200", "100", "100", "daily_loss_limit must be a decimal string"},
      {{}, {{"equity", nullptr}}, "200", "100", "100", "equity must be a decimal string"},
      {{{"max_price_deviation_bps", "x"}}, {}, "200", "100", "100", "invalid max_price_deviation_bps"},
      // A notional or a deviation beyond the decimal range is an error, not a wrapped figure.
      {{}, {}, "1", "79228162514264337593543950335", "0.0000000000000000000000000001", "risk arithmetic overflow"},
  };
  const json limits = {{"max_order_notional", "200"}, {"max_exposure", "500"}, {"daily_loss_limit", "50"},
                       {"max_price_deviation_bps", "100"}};
  EXPECT_EQ(outcome(check_entry_limits(limits, {{"equity", "1000"}, {"daily_pnl", "0"}}, dec("2"), dec("100"),
                                       dec("100"), dec("100"))),
            "ok");
  // The notional is quantity times price without rounding: 2.0000000001 × 100 = 200.00000001, just
  // over the limit of 200.
  EXPECT_EQ(outcome(check_entry_limits(limits, {{"equity", "1000"}, {"daily_pnl", "0"}}, dec("2.0000000001"),
                                       dec("100"), dec("100"), dec("100"))),
            kLimit);
  // Ten times the largest decimal does not fit. The summary is empty, yet the overflow is what
  // gets reported, so the notional is worked out before equity is read.
  EXPECT_EQ(outcome(check_entry_limits(limits, {}, dec("79228162514264337593543950335"), dec("10"), dec("100"),
                                       dec("100"))),
            "risk arithmetic overflow");
  for (const Case& c : cases) {
    json instance = {{"max_order_notional", "200"},
                     {"max_exposure", "500"},
                     {"daily_loss_limit", "50"},
                     {"max_price_deviation_bps", "100"}};
    json summary = {{"equity", "1000"}, {"daily_pnl", "0"}};
    // An empty {} in a row becomes a JSON null, not an empty object, and update() throws on null;
    // hence the test for an object.
    if (c.instance_changes.is_object()) instance.update(c.instance_changes);
    if (c.summary_changes.is_object()) summary.update(c.summary_changes);
    // The price is 1, so the quantity column is the notional itself.
    EXPECT_EQ(outcome(check_entry_limits(instance, summary, dec(c.notional), dec("1"), dec(c.ticker), dec(c.reference))),
              c.expected)
        << c.instance_changes.dump() << " " << c.summary_changes.dump() << " ticker " << c.ticker << " close "
        << c.reference;
  }
}

TEST(BarPrice, IsTheShortestTextAsAnExactDecimal) {
  struct Case {
    double price;
    std::string expected;
  };
  // The double nearest 0.1 is not exactly 0.1, but its shortest text is, and that text is what
  // becomes the decimal. Negative zero loses its sign. 1e-28 uses the last of the 28 decimal
  // places; 1e-29 is refused and not rounded to zero. 1e30 lies above the largest decimal, about
  // 7.9e28, and gets the same text as NaN and the infinities.
  const std::vector<Case> cases = {
      {100.0, "100"},
      {0.1, "0.1"},
      {61250.5, "61250.5"},
      {1e-7, "0.0000001"},
      {-0.0, "0"},
      {1e21, "1000000000000000000000"},
      {1e-28, "0.0000000000000000000000000001"},
      {1e-29, "bar price range"},
      {1e30, "bar price range"},
      {std::numeric_limits<double>::quiet_NaN(), "bar price range"},
      {std::numeric_limits<double>::infinity(), "bar price range"},
      {-std::numeric_limits<double>::infinity(), "bar price range"},
  };
  for (const Case& c : cases) {
    const Result<Decimal> decimal = decimal_from_bar_price(c.price);
    EXPECT_EQ(decimal ? decimal->to_string() : outcome(decimal), c.expected) << c.price;
  }
}

// Shared by the request and protection tests. The activation ID "a1" becomes part of operation IDs
// such as "a1-T:1", so changing it here changes the expected IDs below.
const json kInstance = {{"id", "i1"},           {"account_id", "acc"}, {"symbol", "BTCUSDT"},
                        {"asset_type", "swap"}, {"activation_id", "a1"}};

TEST(EntryRequest, CarriesTheStrategysOwnQuantityAndEntry) {
  // The quantity is written "2.50" to show that the trailing zero survives into the request.
  const json limit_long = {{"intent_id", "T:1"},
                           {"duru_id", "L"},
                           {"body", {{"kind", "entry"}, {"direction", "long"}, {"quantity", "2.50"}, {"limit", "99.5"}}}};
  EXPECT_EQ(*build_entry_order_request(kInstance, limit_long, "swap", dec("2.50")),
            (json{{"operation_id", "a1-T:1"}, {"account_id", "acc"}, {"symbol", "BTCUSDT"}, {"asset_type", "swap"},
                  {"order_type", "limit"}, {"side", "buy"}, {"quantity", "2.50"}, {"price", "99.5"},
                  {"action", "open"}, {"entry_id", "L"}, {"leverage", 1}}));
  // A null limit makes a market order with a null price. The numeric duru_id 7 comes out as the
  // number 7, not as text.
  const json market_short = {{"intent_id", "T:2"},
                             {"duru_id", 7},
                             {"body", {{"kind", "entry"}, {"direction", "short"}, {"quantity", "1"}, {"limit", nullptr}}}};
  const json request = *build_entry_order_request(kInstance, market_short, "swap", dec("1"));
  EXPECT_EQ(request["order_type"], "market");
  EXPECT_EQ(request["side"], "sell");
  EXPECT_TRUE(request["price"].is_null());
  EXPECT_EQ(request["entry_id"], 7);
  // Anything but exactly "short" is long.
  json shouting = market_short;
  shouting["body"]["direction"] = "SHORT";
  EXPECT_EQ((*build_entry_order_request(kInstance, shouting, "swap", dec("1")))["side"], "buy");
  // The operation ID begins with the activation ID, so without one the builder returns an error
  // and no request.
  json unactivated = kInstance;
  unactivated.erase("activation_id");
  EXPECT_EQ(outcome(build_entry_order_request(unactivated, market_short, "swap", dec("1"))),
            "activation_id is required");
}

TEST(CloseRequest, ClosesTheWholeInventoryOnTheClosingSide) {
  // The negative quantity is a short position: it is closed by buying, and the request carries the
  // size without its sign. The entry ID comes from the summary.
  const json summary = {{"quantity", "-0.50"}, {"entry_id", "S"}};
  EXPECT_EQ(build_close_order_request("close-a1-T:3", kInstance, summary, dec("-0.50")),
            (json{{"operation_id", "close-a1-T:3"}, {"account_id", "acc"}, {"symbol", "BTCUSDT"},
                  {"asset_type", "swap"}, {"order_type", "market"}, {"side", "buy"}, {"quantity", "0.50"},
                  {"action", "close"}, {"entry_id", "S"}, {"leverage", 1}}));
  json spot = kInstance;
  spot["asset_type"] = "spot";
  // A positive quantity is closed by selling. With an empty summary the request is still built,
  // with a null entry ID.
  const json request = build_close_order_request("reverse-i1-T:4", spot, json::object(), dec("2"));
  EXPECT_EQ(request["side"], "sell");
  EXPECT_EQ(request["asset_type"], "spot");
  EXPECT_TRUE(request["entry_id"].is_null());
}

TEST(BracketRequest, IsNamedByTheNormalisedSize) {
  const json bracket = {{"intent_id", "T:5"},
                        {"duru_id", "X"},
                        {"body", {{"kind", "bracket"}, {"entry_id", "L"}, {"limit", "110"}, {"stop", nullptr}}}};
  // The operation ID holds the size without trailing zeros, 0.01, while the quantity field keeps
  // "0.0100". The same size written in another scale therefore gives the same ID. The bracket's
  // limit becomes the take-profit price and its null stop stays null.
  EXPECT_EQ(*build_bracket_protection_request(kInstance, bracket, {{"entry_id", "L"}}, dec("0.0100")),
            (json{{"operation_id", "bracket-a1-T:5-0.01"}, {"account_id", "acc"}, {"symbol", "BTCUSDT"},
                  {"asset_type", "swap"}, {"quantity", "0.0100"}, {"position_side", "long"}, {"side", "sell"},
                  {"take_profit_order_type", "limit"}, {"take_profit_price", "110"}, {"stop_loss_price", nullptr},
                  {"instance_id", "i1"}, {"entry_id", "L"}}));
  // For a short the sign shows in the position side and the reversed order side; neither the ID
  // nor the quantity carries it.
  const json short_request = *build_bracket_protection_request(kInstance, bracket, {}, dec("-2.000"));
  EXPECT_EQ(short_request["operation_id"], "bracket-a1-T:5-2");
  EXPECT_EQ(short_request["position_side"], "short");
  EXPECT_EQ(short_request["side"], "buy");
  EXPECT_EQ(short_request["quantity"], "2.000");
  EXPECT_EQ(outcome(build_bracket_protection_request(kInstance, json{{"body", bracket["body"]}}, {}, dec("1"))),
            "intent_id is required");
}

TEST(OpenProtections, CountOnlyTheInstancesUncancelledOnes) {
  // A record without a status, p4, counts as open, so an unknown state is not mistaken for a
  // cancelled one. A record without an instance ID, p5, belongs to nobody and is left out.
  const std::vector<json> protections = {
      {{"operation_id", "p1"}, {"instance_id", "i1"}, {"status", "active"}},
      {{"operation_id", "p2"}, {"instance_id", "i1"}, {"status", "cancelled"}},
      {{"operation_id", "p3"}, {"instance_id", "i2"}, {"status", "active"}},
      {{"operation_id", "p4"}, {"instance_id", "i1"}},
      {{"operation_id", "p5"}, {"status", "active"}},
  };
  std::vector<std::string> kept;
  for (const json& p : filter_owned_open_records(protections, kInstance)) kept.push_back(p["operation_id"]);
  EXPECT_EQ(kept, (std::vector<std::string>{"p1", "p4"}));
}

TEST(OpenProtections, EitherMatchTheBracketOrStopAutomaticTrading) {
  const char* const kDiffers =
      "manual protection differs from the frozen Duru bracket; reconcile protection before resuming automatic "
      "execution";
  const json body = {{"entry_id", "L"}, {"limit", "110"}, {"stop", "90"}};
  // The parameters are JSON values, so a row can pass null or a number where text is usual.
  const auto protection = [](json quantity, json take_profit, json stop_loss) {
    return json{{"quantity", std::move(quantity)},
                {"take_profit_price", std::move(take_profit)},
                {"stop_loss_price", std::move(stop_loss)}};
  };
  // The same protection with its stop-loss not at the venue: proven absent ("rejected", no order ID), still
  // unproven, or absent on a protection being cancelled.
  const auto short_of_stop = [&protection](json stop_loss_status, bool cancelling) {
    json p = protection("0.5", "110", "90");
    p.update({{"take_profit_order_id", "tp-1"}, {"missing_legs", {"stop_loss"}}});
    // A null status leaves the field out altogether, which is the unproven case.
    if (!stop_loss_status.is_null()) p["stop_loss_status"] = std::move(stop_loss_status);
    if (cancelling) p["cancellation_requested"] = true;
    return p;
  };
  struct Case {
    std::vector<json> open;
    json body;
    std::string expected;
  };
  // The position is 0.5. Size is judged before price: a protection of 1 is replaced although its
  // prices differ too. Prices are compared as numbers, so 90.000 matches 90. A price that is not
  // text counts as absent on either side: a numeric 90 in the protection differs from the
  // bracket's "90", but a numeric stop in the bracket matches a null one. Text that does not parse
  // is an error. Two open protections are refused even when both match.
  const std::vector<Case> cases = {
      {{}, body, "place"},
      {{short_of_stop("rejected", false)}, body, "carry on"},
      {{short_of_stop(nullptr, false)}, body, "keep"},
      {{short_of_stop("rejected", true)}, body, "keep"},
      {{protection("0.5", "110", "90")}, body, "keep"},
      {{protection("0.50", "110.0", "90.000")}, body, "keep"},
      {{protection("0.5", "111", "90")}, body, kDiffers},
      {{protection("0.5", "110", "89.9")}, body, kDiffers},
      {{protection("0.5", "110", nullptr)}, body, kDiffers},
      {{protection("0.5", "110", 90)}, body, kDiffers},
      {{protection("0.5", "110", nullptr)}, {{"limit", "110"}}, "keep"},
      {{protection("0.5", "110", nullptr)}, {{"limit", "110"}, {"stop", 90}}, "keep"},
      {{protection("0.5", "110", "90")}, {{"limit", "110"}}, kDiffers},
      {{protection("0.5", "1x", "90")}, body, "invalid take_profit_price"},
      {{protection("0.5", "110", "90")}, {{"limit", "110"}, {"stop", "nine"}}, "invalid stop"},
      {{protection("1", "111", "1")}, body, "replace"},
      {{protection(nullptr, "110", "90")}, body, "quantity must be a decimal string"},
      {{protection("0.5", "110", "90"), protection("0.5", "110", "90")}, body, "native bracket ownership mismatch"},
  };
  for (const Case& c : cases) {
    const Result<BracketAction> action = judge_open_protections(c.open, c.body, dec("0.5"));
    std::string got = outcome(action);
    if (action) {
      // The last branch takes whatever is left, so an action added to BracketAction would read as
      // "replace" until it is named here.
      got = *action == BracketAction::Place     ? "place"
            : *action == BracketAction::Keep    ? "keep"
            : *action == BracketAction::CarryOn ? "carry on"
                                                : "replace";
    }
    EXPECT_EQ(got, c.expected) << json(c.open).dump() << " " << c.body.dump();
  }
}

}  // namespace
}  // namespace duru::trader::testing
