// Protection placement: the offline record and its replay, every refusal in the order of the checks with
// nothing written, and exchange accounts against the scripted venue (the request sent, whole and per-leg
// outcomes of the answer, OKX isolated margin, spot).
#include "broker/durable_protection.hpp"

#include "broker/client_order_id.hpp"
#include "exchanges/orders/protection_legs.hpp"
#include "protection_test_support.hpp"

namespace duru::trader::testing {
namespace {

using nlohmann::json;

// An offline account that has bought 1 BTCUSDT at 100, with a request that closes all of that
// long. Tests patch the request to reach one check at a time, so both the held quantity of 1 and
// the price of 100 are part of the expected results below.
class DurableProtection : public ProtectionTest {
 protected:
  // The base setup comes first, since the fill is booked on the offline account it provides.
  // Without the fill there would be no position for the protections to close.
  void SetUp() override {
    ProtectionTest::SetUp();
    paper_fill("buy1", "buy", "1", "100");
  }
  // The patch follows JSON merge-patch rules: a member given as null is removed from the request,
  // not set to null. A test that needs a literal null has to assign it after this call.
  json request(json patch = json::object()) {
    json r = {{"operation_id", "p1"}, {"account_id", offline_}, {"symbol", "BTCUSDT"}, {"side", "long"},
              {"quantity", "1"}, {"take_profit_price", "110"}, {"stop_loss_price", "90"}};
    r.merge_patch(patch);
    return r;
  }
  // Turns success into "ok" and a refusal into its message, so tables can compare both as plain
  // text.
  std::string place(const json& r) {
    const Result<json> placed = place_protection(context(), r);
    return placed ? "ok" : placed.error().to_string();
  }
};

// An offline placement involves no venue, so the record is active in the answer itself. The
// request is then repeated after the position is sold, to show that the operation ID and the
// request content alone decide a replay.
TEST_F(DurableProtection, OfflineProtectionIsActiveAtOnceAndReplays) {
  const Result<json> placed = place_protection(context(), request({{"confirmation_token", "t1"}}));
  ASSERT_TRUE(placed.ok()) << error_of(placed);
  const json& p = *placed;
  const BrokerCodes& codes = **configured_broker_codes();
  // A long is closed by selling, hence side "sell" with action "close". The cost basis of 100 is
  // the price of the opening fill. The hash is taken from the request without its confirmation
  // token, which is why a later call with another token still counts as the same request.
  const json expected_keys = {
      {"status", "active"},
      {"order_id", "offline-protection-p1"},
      {"take_profit_order_id", "offline-protection-p1-tp"},
      {"stop_loss_order_id", "offline-protection-p1-sl"},
      {"side", "sell"},
      {"action", "close"},
      {"asset_type", "swap"},
      {"quantity", "1"},
      {"cost_basis", "100"},
      {"contract_size", "1"},
      {"base_currency", "BTC"},
      {"position_side", nullptr},
      {"take_profit_client_order_id", make_client_order_id(codes, "okx", offline_, "p1", "tp")},
      {"stop_loss_client_order_id", make_client_order_id(codes, "okx", offline_, "p1", "sl")},
      {"request_hash", hash_request_body(request())},
  };
  for (const auto& [key, value] : expected_keys.items()) EXPECT_EQ(p.at(key), value) << key;
  EXPECT_FALSE(p.contains("confirmation_token"));
  EXPECT_TRUE(p.at("created_at").is_number_integer());
  // The caller's answer, the stored record and the event data must be one and the same JSON,
  // otherwise a replay would answer differently from the first call.
  EXPECT_EQ(record("protections", "p1"), p);
  // The "fill" is the purchase made in the fixture's setup; the placement itself adds a single
  // event.
  EXPECT_EQ(event_kinds(), (std::vector<std::string>{"fill", "protection"}));
  EXPECT_EQ(last_event().at("data"), p);
  EXPECT_TRUE(venue_->opened.empty());

  // The same request (any confirmation token) is the stored record, with nothing checked or written again.
  paper_fill("sell1", "sell", "1", "100");  // the position it protects is gone: no check runs on a replay
  const Result<json> again = place_protection(context(), request({{"confirmation_token", "t2"}}));
  ASSERT_TRUE(again.ok()) << error_of(again);
  EXPECT_EQ(*again, p);
  // Two fills and one protection make three; a fourth event would mean that the replay had been
  // recorded again.
  EXPECT_EQ(event_kinds().size(), 3U);
}

// Protection p1 stays active throughout the table, so a p2 request with nothing else wrong ends at
// the last refusal, the one about an existing protection. A case that gets its own message
// therefore shows that its check runs before that one, and a dropped check would surface as a
// different message.
TEST_F(DurableProtection, RefusalsInCheckOrderWriteNothing) {
  // This spot holding is for the placement after the table, which needs a position of its own on
  // the spot market.
  paper_fill("spot1", "buy", "1", "100", "spot");
  ASSERT_EQ(place(request()), "ok");
  const json p1 = record("protections", "p1");
  const std::size_t events = event_kinds().size();
  // A new operation ID is needed to get past the replay check; cases that use request() directly
  // keep p1 and are meant to stop there.
  const json next = request({{"operation_id", "p2"}});
  const auto with = [&](const json& patch) {
    json r = next;
    r.merge_patch(patch);
    return r;
  };
  // Only the two prices go, so the request is complete apart from having no leg to place.
  json no_prices = next;
  no_prices.erase("take_profit_price");
  no_prices.erase("stop_loss_price");
  json exchange_null = next;
  // Assigned directly because a merge patch would delete the member. The key being present is
  // enough for the refusal, even with a null value.
  exchange_null["exchange"] = nullptr;
  struct Case {
    json request;
    const char* expected;
  };
  // Some cases break a rule by the smallest step. An ID of 101 bytes is one too many, 1.5 is more
  // than the 1 held, and a take profit of 100 is refused because it has to lie beyond the current
  // price. A quantity of 2 under p1 is reported as a reused ID and not as an excessive close, so
  // the replay check comes first. With the prices swapped to 90 and 110 both legs are wrong, and
  // the take profit is the one reported.
  const std::vector<Case> cases = {
      {with({{"account_id", ""}}), "account_id is required"},
      {with({{"account_id", "nobody"}}), "account not found"},
      {with({{"operation_id", nullptr}}), "operation_id is required"},
      {with({{"operation_id", std::string(101, 'x')}}), "operation ID too long"},
      {request({{"quantity", "2"}}), "protection operation ID reused for different configuration"},
      {request({{"instance_id", "i1"}}), "protection operation ID reused for different configuration"},
      {exchange_null, "protection credentials, routing and client IDs are server controlled"},
      {with({{"stop_loss_client_order_id", "mine"}}),
       "protection credentials, routing and client IDs are server controlled"},
      {with({{"symbol", "BTCUSDC"}}), "only USDT instruments supported"},
      {with({{"asset_type", "futures"}}), "unsupported market"},
      {with({{"quantity", "0"}}), "explicit positive protection quantity required"},
      {with({{"quantity", "-1"}}), "explicit positive protection quantity required"},
      {with({{"stop_loss_price", 90}}), "stop_loss_price must be a decimal string"},
      {with({{"take_profit_order_type", "LIMIT"}}), "unsupported take profit order type; no order was sent"},
      {with({{"take_profit_order_type", 1}}), "unsupported take profit order type; no order was sent"},
      {no_prices, "protection price required"},
      {with({{"side", "Long"}}), "unsupported protection closing direction"},
      {with({{"side", "short"}}), "close side disagrees with actual position"},
      {with({{"quantity", "1.5"}}), "close exceeds actual position"},
      {with({{"take_profit_price", "110.005"}}), "protection price violates instrument tick"},
      {with({{"take_profit_price", "0"}}), "protection price violates instrument tick"},
      {with({{"stop_loss_price", "-90"}}), "protection price violates instrument tick"},
      {with({{"take_profit_price", "100"}}), "take profit is already triggered or on wrong side of current price"},
      {with({{"stop_loss_price", "101"}}), "stop loss is already triggered or on wrong side of current price"},
      {with({{"take_profit_price", "90"}, {"stop_loss_price", "110"}}),
       "take profit is already triggered or on wrong side of current price"},
      {next, "existing protection must be reconciled/cancelled before replacement"},
      {with({{"take_profit_order_type", nullptr}, {"stop_loss_price", nullptr}}),
       "existing protection must be reconciled/cancelled before replacement"},
  };
  for (const Case& c : cases) EXPECT_EQ(place(c.request), c.expected) << c.request;
  // Counting the records, comparing p1 and counting the events together cover a new record, a
  // changed one and a stray event.
  EXPECT_EQ(count("protections"), 1U);
  EXPECT_EQ(record("protections", "p1"), p1);
  EXPECT_EQ(event_kinds().size(), events);

  // The other market of the same symbol is not blocked; an operation ID of 100 bytes is accepted.
  ASSERT_EQ(place(with({{"operation_id", std::string(100, 'x')}, {"asset_type", "spot"}})), "ok");
  // Once the first is cancelled, a new one on its market is allowed, and the closing side may be named.
  json cancelled = p1;
  // The stored status is edited in place, without going through a cancellation, because the status
  // is what stops p1 from blocking its market.
  cancelled["status"] = "cancelled";
  put("protections", "p1", cancelled);
  // "sell" is the closing side of a long and is accepted like "long". The null price removes the
  // take profit from the request, leaving a stop loss alone.
  const Result<json> p3 =
      place_protection(context(), with({{"operation_id", "p3"}, {"side", "sell"}, {"take_profit_price", nullptr}}));
  ASSERT_TRUE(p3.ok()) << error_of(p3);
  // A leg that was not requested has null for both IDs, so a reader can tell it from a leg that
  // was placed.
  EXPECT_EQ(p3->at("take_profit_client_order_id"), nullptr);
  EXPECT_EQ(p3->at("take_profit_order_id"), nullptr);
  EXPECT_EQ(p3->at("stop_loss_order_id"), "offline-protection-p3-sl");
}

// An OKX one-way account holding a cross long of 2 at 80, ticker 100.
class DurableExchangeProtection : public ProtectionTest {
 protected:
  // The live account goes through the scripted venue, and its position comes from the venue's
  // answer and not from paper fills.
  void SetUp() override {
    ProtectionTest::SetUp();
    live_ = add_account("okx", "live");
    script_okx_swap("1", "0.001", "2", "80", "cross");
  }
  // The symbol is written with a dash on purpose: the stored record and the request sent to the
  // venue must both carry BTCUSDT.
  json request(json patch = json::object()) {
    json r = {{"operation_id", "x1"}, {"account_id", live_}, {"symbol", "BTC-USDT"}, {"side", "long"},
              {"quantity", "1"}, {"take_profit_price", "110"}, {"stop_loss_price", "90"},
              {"take_profit_order_type", "limit"}};
    r.merge_patch(patch);
    return r;
  }
  // Places the operation with the venue's answer; the stored record.
  json place_with(Result<SetTpSlResult> answer, const std::string& operation_id = "x1") {
    // The answer has to be in the script before the call, since the adapter returns whatever is
    // there when set_tpsl arrives.
    venue_->tpsl = std::move(answer);
    const Result<json> placed = place_protection(ticker_context("100"), request({{"operation_id", operation_id}}));
    // EXPECT is used because the ASSERT macros can only be used in functions returning void. A
    // failed placement is reported here and null is handed back.
    EXPECT_TRUE(placed.ok()) << error_of(placed);
    EXPECT_EQ(record("protections", operation_id), placed ? *placed : json());
    return placed ? *placed : json();
  }
  std::string live_;
};

// Both legs come back with an ID, which makes the record active with no error. The call log then
// shows what was sent and that it was sent once.
TEST_F(DurableExchangeProtection, SendsOneRequestAndStoresTheAcknowledgement) {
  SetTpSlResult answer;
  answer.take_profit_order_id = "algo:1";
  answer.stop_loss_order_id = "algo:2";
  const json p = place_with(answer);
  EXPECT_EQ(p.at("status"), "active");
  EXPECT_EQ(p.at("take_profit_order_id"), "algo:1");
  EXPECT_EQ(p.at("stop_loss_order_id"), "algo:2");
  // A one-way account has no separate long and short side, so the position side is "both", in the
  // record and on the wire alike.
  EXPECT_EQ(p.at("position_side"), "both");
  // The basis is the venue's entry price of 80, not the ticker price of 100.
  EXPECT_EQ(p.at("cost_basis"), "80");
  EXPECT_EQ(p.at("symbol"), "BTCUSDT");
  EXPECT_FALSE(p.contains("error"));
  ASSERT_FALSE(venue_->calls.empty());
  // The position mode is read before anything else, as the request's position side depends on it.
  EXPECT_EQ(venue_->calls.front(), "get_position_mode BTCUSDT futures");
  const std::string& sent = venue_->calls.back();
  ASSERT_TRUE(sent.starts_with("set_tpsl ")) << sent;
  // The first 9 characters are "set_tpsl " with its space; the rest is the logged request as JSON.
  const json wire = json::parse(sent.substr(9));
  // The client order IDs sent must equal the stored ones, because they are what a later query can
  // use to find the legs when no exchange ID came back.
  EXPECT_EQ(wire.at("take_profit_client_order_id"), p.at("take_profit_client_order_id"));
  EXPECT_EQ(wire.at("stop_loss_client_order_id"), p.at("stop_loss_client_order_id"));
  EXPECT_EQ(wire.at("exchange"), "okx");
  EXPECT_EQ(wire.at("symbol"), "BTCUSDT");
  EXPECT_EQ(wire.at("asset_type"), "futures");
  EXPECT_EQ(wire.at("side"), "sell");
  EXPECT_EQ(wire.at("quantity"), "1");
  EXPECT_EQ(wire.at("quantity_unit"), "base");
  EXPECT_EQ(wire.at("take_profit_order_type"), "limit");
  EXPECT_EQ(wire.at("position_side"), "both");
  EXPECT_EQ(wire.at("testnet"), false);
  EXPECT_EQ(wire.at("account_id"), live_);
  EXPECT_EQ(std::count_if(venue_->calls.begin(), venue_->calls.end(),
                          [](const std::string& c) { return c.starts_with("set_tpsl"); }),
            1);
}

// A failed call can still have left a leg at the venue. The record may say cancelled only when
// both legs are known not to exist; in the other cases it stays unknown.
TEST_F(DurableExchangeProtection, FailedPlacementStoresEachLegsOutcome) {
  using Kind = ProtectionLegOutcome::Kind;
  const EngineError refusal("OKX API error: 51000");
  // Attaches an outcome for each leg to one and the same venue error, so the cases differ in the
  // legs alone.
  const auto failed = [&](std::optional<ProtectionLegOutcome> tp, std::optional<ProtectionLegOutcome> sl) {
    return with_protection_legs(refusal, ProtectionLegOutcomes{std::move(tp), std::move(sl)});
  };
  const std::string uncertain = "protection outcome uncertain; query both durable leg IDs before any replacement";
  struct Case {
    const char* name;
    Result<SetTpSlResult> answer;
    json expected;  // members of the stored record; null stands for a missing one
  };
  SetTpSlResult one_id;
  one_id.stop_loss_order_id = "algo:2";
  // Refused and NotSent both become "rejected", as neither leg exists at the venue. With one leg
  // placed and one refused, the venue's own error is kept and the absent leg is listed in
  // missing_legs. As soon as a leg is Unknown, or no leg is named, the error becomes the uncertain
  // text. The last case is a successful answer with a single ID, which is unknown too but carries
  // no error.
  const std::vector<Case> cases = {
      {"take profit placed, stop loss refused", failed(ProtectionLegOutcome{Kind::Placed, "algo:1"},
                                                       ProtectionLegOutcome{Kind::Refused, ""}),
       {{"status", "unknown"}, {"take_profit_order_id", "algo:1"}, {"stop_loss_status", "rejected"},
        {"take_profit_status", nullptr}, {"error", refusal.to_string()}, {"reconciliation_complete", nullptr},
        {"missing_legs", json::array({"stop_loss"})}}},
      {"both refused", failed(ProtectionLegOutcome{Kind::Refused, ""}, ProtectionLegOutcome{Kind::NotSent, ""}),
       {{"status", "cancelled"}, {"take_profit_status", "rejected"}, {"stop_loss_status", "rejected"},
        {"reconciliation_complete", true}, {"error", refusal.to_string()}}},
      {"one unknown", failed(ProtectionLegOutcome{Kind::Unknown, ""}, ProtectionLegOutcome{Kind::NotSent, ""}),
       {{"status", "unknown"}, {"stop_loss_status", "rejected"}, {"take_profit_status", nullptr},
        {"error", uncertain}, {"reconciliation_complete", nullptr}}},
      {"no legs named", EngineError("connection reset"),
       {{"status", "unknown"}, {"error", uncertain}, {"take_profit_status", nullptr}, {"stop_loss_status", nullptr}}},
      {"one leg acknowledged", one_id,
       {{"status", "unknown"}, {"stop_loss_order_id", "algo:2"}, {"take_profit_order_id", nullptr},
        {"error", nullptr}}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    // Each case needs a fresh ID: with a repeated one the placement would return the first case's
    // record and never reach the venue.
    const std::string operation_id = "x" + std::to_string(i);
    const json p = place_with(c.answer, operation_id);
    for (const auto& [key, value] : c.expected.items()) {
      if (value.is_null()) {
        EXPECT_TRUE(!p.contains(key) || p.at(key).is_null()) << key << ": " << p.dump();
      } else {
        // A missing member reads as null here, so it fails the comparison with its name shown and
        // the remaining members are still checked.
        EXPECT_EQ(p.value(key, json()), value) << key;
      }
    }
    // Out of the way of the next case's placement on the same symbol.
    json settled = p;
    settled["status"] = "cancelled";
    put("protections", operation_id, settled);
  }
}

// The three refusals share operation ID x1, which works only because none of them stores a record.
TEST_F(DurableExchangeProtection, VenueRefusalsBeforeAnythingIsWritten) {
  ExchangePosition isolated = venue_->positions->positions.front();
  isolated.margin_mode = "isolated";
  // The list is replaced by one isolated copy of the scripted position, with size and price
  // unchanged, so the margin mode alone causes the refusal.
  venue_->positions = AccountPositions{"OKX", {isolated}};
  const Result<json> refused = place_protection(ticker_context("100"), request());
  EXPECT_EQ(error_of(refused),
            "OKX isolated protection is unsupported until the native protection request carries the verified "
            "margin mode");
  EXPECT_EQ(error_of(place_protection(ticker_context("100"), request({{"asset_type", "spot"}}))),
            "native spot protection is not verified/supported");
  // The isolated position is still in place, yet the position mode's error is the one returned.
  // That read therefore fails the placement before the margin mode is judged.
  venue_->position_mode = EngineError("position mode unavailable");
  EXPECT_EQ(error_of(place_protection(ticker_context("100"), request())), "position mode unavailable");
  EXPECT_EQ(count("protections"), 0U);
  for (const std::string& call : venue_->calls) EXPECT_FALSE(call.starts_with("set_tpsl")) << call;
}

}  // namespace
}  // namespace duru::trader::testing
