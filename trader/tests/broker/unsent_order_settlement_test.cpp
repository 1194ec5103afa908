// Orders and protections whose submission stopped before or around the send always settle: a "prepared"
// record (and a paper order stopped before its fill) is carried on by its operation's retry or settled as never
// executed, and an "unknown" one the venue does not know is settled as not placed only once its signed request
// can no longer be accepted. The process
// stop is a ledger fault point that ends the operation where a kill would.
#include "broker/durable_order_submission.hpp"
#include "broker/durable_protection.hpp"
#include "broker/order_reconciliation.hpp"
#include "broker/protection_settlement.hpp"
#include "broker/send_window.hpp"
#include "exchanges/transport/response_outcome.hpp"
#include "ledger/accounts.hpp"
#include "ledger/ledger.hpp"
#include "protection_test_support.hpp"

namespace duru::trader::testing {
namespace {

using nlohmann::json;

constexpr std::int64_t kStart = 1'700'000'000'000;
constexpr const char* kNeverSubmitted =
    "order was never submitted: its submission stopped before the send and was not retried";

class UnsentSettlement : public ProtectionTest {
 protected:
  void SetUp() override {
    ProtectionTest::SetUp();
    script_okx_swap("0.01", "1", "1", "90", "cross");
    demo_ = add_account("okx", "demo");
  }

  BrokerContext broker() {
    BrokerContext base = ticker_context("100");
    base.wall_clock_ms = [this] { return *now_; };
    base.started_at_ms = kStart;
    return base;
  }
  // The process stops at `point`: the operation ends there with nothing after it done.
  void stop_at(std::string point) {
    ledger_->set_fault_hook([point](std::string_view at) -> Status {
      if (at == point) return EngineError("process stopped at " + std::string(at));
      return {};
    });
  }
  void restart() { ledger_->set_fault_hook(nullptr); }

  json submit(const json& request) {
    const Result<json> stored = submit_durable_order(broker(), request, std::nullopt);
    return stored ? *stored : json(error_of(stored));
  }
  std::string reconcile(json& order) {
    const Result<std::vector<json>> fills = reconcile_order(broker(), order);
    return fills ? "ok" : fills.error().to_string();
  }
  json limit_buy(const std::string& op, const std::string& account) const {
    return {{"operation_id", op}, {"account_id", account}, {"symbol", "BTCUSDT"}, {"side", "buy"},
            {"quantity", "0.05"}, {"order_type", "limit"}, {"price", "99"}};
  }
  std::size_t placements() const {
    std::size_t sent = 0;
    for (const std::string& call : venue_->calls) sent += call.starts_with("place_order") ? 1 : 0;
    return sent;
  }

  std::string demo_;
  std::shared_ptr<std::int64_t> now_ = std::make_shared<std::int64_t>(kStart + 1000);
};

TEST_F(UnsentSettlement, PreparedOrderIsCarriedOnByItsRetryAndSentOnce) {
  PlaceOrderResult ack;
  ack.order_id = "okx-5";
  venue_->placement = ack;
  for (const std::string& account : {demo_, offline_}) {
    const std::string op = "kept-" + account;
    stop_at("orders.after-prepare");
    EXPECT_EQ(submit(limit_buy(op, account)), json("process stopped at orders.after-prepare"));
    EXPECT_EQ(record("orders", op).at("status"), "prepared");
    restart();
    // A retry with another confirmation is the same request; it carries the submission on.
    json retry = limit_buy(op, account);
    retry["confirmation_token"] = "fresh";
    const json stored = submit(retry);
    EXPECT_EQ(stored.at("status"), "accepted") << stored;
    EXPECT_EQ(record("orders", op), stored);
    EXPECT_EQ(submit(retry), stored);
  }
  EXPECT_EQ(placements(), 1U);  // the venue account's order, once; the offline one rests on paper
  EXPECT_EQ(record("orders", "kept-" + offline_).at("exchange_order_id"), "offline-kept-" + offline_);

  // A market order on paper is filled by its retry.
  stop_at("orders.after-prepare");
  json market = limit_buy("paper-market", offline_);
  market.erase("price");
  market["order_type"] = "market";
  submit(market);
  restart();
  EXPECT_EQ(submit(market).at("status"), "filled");
  EXPECT_EQ(record("fills", "offline-fill-paper-market").at("quantity"), "0.05");
}

TEST_F(UnsentSettlement, PreparedOrderNobodyRetriesIsSettledAsNeverSubmitted) {
  venue_->placement = EngineError("must not be sent");
  for (const std::string& account : {demo_, offline_}) {
    const std::string op = "left-" + account;
    stop_at("orders.after-prepare");
    submit(limit_buy(op, account));
    restart();
    venue_->calls.clear();
    EXPECT_FALSE(delete_account(*ledger_, account).ok());
    // Within the grace after its creation and after the process start it waits for its retry.
    *now_ = kStart + kUnsentRetryGraceMs - 1;
    json order = record("orders", op);
    EXPECT_EQ(reconcile(order), "ok");
    EXPECT_EQ(record("orders", op).at("status"), "prepared");
    *now_ = kStart + 1000 + kUnsentRetryGraceMs;
    order = record("orders", op);
    EXPECT_EQ(reconcile(order), "ok");
    const json settled = record("orders", op);
    EXPECT_EQ(settled.at("status"), "rejected");
    EXPECT_EQ(settled.at("reconciliation_complete"), true);
    EXPECT_EQ(settled.at("error"), kNeverSubmitted);
    EXPECT_EQ(order, settled);
    EXPECT_EQ(last_event().at("data"), settled);
    EXPECT_TRUE(venue_->calls.empty());
    // A late retry gets the final record and sends nothing.
    EXPECT_EQ(submit(limit_buy(op, account)), settled);
    // Nothing of the account is left open: it can be deleted.
    const Status deleted = delete_account(*ledger_, account);
    EXPECT_TRUE(deleted.ok()) << deleted.error().to_string();
    *now_ = kStart + 1000;
  }
  EXPECT_EQ(placements(), 0U);
}

// On paper the ledger is the venue: an order stopped between its "unknown" mark and its paper fill was not
// executed. Its retry carries it on (a market order is filled, once; a limit order rests), and one nobody
// retries is settled after the grace; so is one an unconfirmed cancellation left "unknown".
TEST_F(UnsentSettlement, PaperOrderStoppedBeforeItsFillIsCarriedOnByItsRetryOrSettled) {
  struct Case {
    std::string op;
    std::string type;
    bool retried;
    std::string status;  // once retried or settled
  };
  const std::vector<Case> cases = {
      {"paper-market", "market", true, "filled"},
      {"paper-limit", "limit", true, "accepted"},
      {"paper-left", "market", false, "rejected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    json request = limit_buy(c.op, offline_);
    if (c.type == "market") {
      request.erase("price");
      request["order_type"] = "market";
    }
    stop_at("orders.before-send");
    EXPECT_EQ(submit(request).at("status"), "unknown");
    restart();
    const std::string fill_id = "offline-fill-" + c.op;
    EXPECT_EQ(record("fills", fill_id), nullptr);
    if (c.retried) {
      const json carried = submit(request);
      EXPECT_EQ(carried.at("status"), c.status) << carried;
      EXPECT_EQ(record("orders", c.op), carried);
      EXPECT_EQ(submit(request), carried);
      EXPECT_EQ(record("fills", fill_id) == nullptr, c.type != "market");
      continue;
    }
    // Within the grace it waits for its retry; after it, the pass's reconciliation settles it, and a late retry
    // gets the final record and fills nothing.
    *now_ = kStart + kUnsentRetryGraceMs - 1;
    json order = record("orders", c.op);
    EXPECT_EQ(reconcile(order), "ok");
    EXPECT_EQ(record("orders", c.op).at("status"), "unknown");
    *now_ = kStart + 1000 + kUnsentRetryGraceMs;
    order = record("orders", c.op);
    EXPECT_EQ(reconcile(order), "ok");
    const json settled = record("orders", c.op);
    EXPECT_EQ(settled.at("status"), c.status);
    EXPECT_EQ(settled.at("reconciliation_complete"), true);
    EXPECT_EQ(settled.at("error"),
              "paper order was not executed: its submission stopped before the paper fill and was not retried");
    EXPECT_EQ(order, settled);
    EXPECT_EQ(last_event().at("data"), settled);
    EXPECT_EQ(submit(request), settled);
    EXPECT_EQ(record("fills", fill_id), nullptr);
    *now_ = kStart + 1000;
  }
  EXPECT_EQ(count("fills"), 1U);

  // A resting paper order whose cancellation could not be written stays "unknown" with the cancel's error; it
  // is not carried on by a retry, and settles as cancelled.
  json resting = record("orders", "paper-limit");
  resting["status"] = "unknown";
  resting["error"] = "cancel not confirmed; reconcile before further actions";
  put("orders", "paper-limit", resting);
  json retry = limit_buy("paper-limit", offline_);
  EXPECT_EQ(submit(retry), resting);
  *now_ = kStart + 1000 + kUnsentRetryGraceMs;
  EXPECT_EQ(reconcile(resting), "ok");
  EXPECT_EQ(resting.at("status"), "cancelled");
  EXPECT_EQ(resting.at("reconciliation_complete"), true);
  EXPECT_FALSE(resting.contains("error"));
  EXPECT_EQ(record("orders", "paper-limit"), resting);
}

TEST_F(UnsentSettlement, UnknownOrderTheVenueDoesNotKnowIsNotPlacedOnlyOnceItsRequestExpired) {
  venue_->placement = EngineError("must not be sent");
  stop_at("orders.before-send");
  const json stopped = submit(limit_buy("u1", demo_));
  restart();
  ASSERT_EQ(stopped.at("status"), "unknown") << stopped;
  EXPECT_EQ(placements(), 0U);
  const std::int64_t deadline = stopped.at(std::string(kSendDeadlineKey)).get<std::int64_t>();
  EXPECT_EQ(deadline, kStart + 1000 + kSendWindowMs);
  const std::int64_t ended = *request_acceptance_end_ms(stopped, "okx");
  EXPECT_EQ(ended, deadline + 30'000 + kClockSkewMarginMs);

  venue_->order_statuses = {make_rejected_error(Exchange::Okx, "51603")};
  // Up to the moment the venue can no longer take the request, its absence proves nothing.
  for (const std::int64_t at : {deadline, ended}) {
    *now_ = at;
    json order = record("orders", "u1");
    EXPECT_EQ(reconcile(order),
              "order not found at the venue while its request may still be accepted; reconciliation required");
    EXPECT_EQ(record("orders", "u1").at("status"), "unknown");
  }
  // A lookup failure of any other kind proves nothing either, however late.
  *now_ = ended + 1;
  venue_->order_statuses = {EngineError("OKX request outcome unknown (timeout)")};
  json order = record("orders", "u1");
  EXPECT_EQ(reconcile(order), "order details unavailable; reconciliation required");
  EXPECT_EQ(record("orders", "u1").at("status"), "unknown");

  venue_->order_statuses = {make_rejected_error(Exchange::Okx, "51603")};
  order = record("orders", "u1");
  EXPECT_EQ(reconcile(order), "ok");
  const json settled = record("orders", "u1");
  EXPECT_EQ(settled.at("status"), "rejected");
  EXPECT_EQ(settled.at("reconciliation_complete"), true);
  EXPECT_EQ(settled.at("error"), "not placed at the venue");
  EXPECT_EQ(settled.at("not_placed_evidence"),
            absence_evidence(make_rejected_error(Exchange::Okx, "51603").to_string(), ended + 1, ended));
  EXPECT_EQ(order, settled);

  // An order the venue once acknowledged is never taken for unplaced, nor one without a signing deadline.
  for (const json& patch : {json{{"exchange_order_id", "okx-7"}}, json{{kSendDeadlineKey, nullptr}}}) {
    json other = stopped;
    other.merge_patch(patch);
    other["operation_id"] = "u2";
    put("orders", "u2", other);
    EXPECT_EQ(reconcile(other), "order details unavailable; reconciliation required") << patch;
    EXPECT_EQ(record("orders", "u2").at("status"), "unknown");
  }
}

TEST_F(UnsentSettlement, TheSendingAdapterSignsByTheStoredDeadline) {
  PlaceOrderResult ack;
  ack.order_id = "okx-8";
  venue_->placement = ack;
  const json stored = submit(limit_buy("d1", demo_));
  ASSERT_EQ(stored.at("status"), "accepted") << stored;
  EXPECT_EQ(venue_->write_deadlines, (std::vector<std::int64_t>{stored.at(std::string(kSendDeadlineKey))}));
}

// An OKX live account holding a cross long of 2 at 80, ticker 100; its protection of 1 was stopped before its
// legs' writes, and the venue holds the take-profit leg alone (the process ended between the two writes).
class UnsentProtection : public UnsentSettlement {
 protected:
  void SetUp() override {
    UnsentSettlement::SetUp();
    script_okx_swap("1", "0.001", "2", "80", "cross");
    live_ = add_account("okx", "live");
    stop_at("protections.before-send");
    EXPECT_EQ(place("k1"), "process stopped at protections.before-send");
    restart();
    stored_ = record("protections", "k1");
    EXPECT_EQ(stored_.at("status"), "unknown");
    const std::string take = stored_.at("take_profit_client_order_id");
    const std::string stop = stored_.at("stop_loss_client_order_id");
    venue_->order_statuses_by_id.insert_or_assign(take, take_profit("live"));
    venue_->order_statuses_by_id.insert_or_assign("tp-1", take_profit("live"));
    venue_->order_statuses_by_id.insert_or_assign(stop, make_rejected_error(Exchange::Okx, "51603"));
    venue_->order_fills_by_id.insert_or_assign("tp-1", std::vector<ExchangeFill>{});
    ended_ = *request_acceptance_end_ms(stored_, "okx");
  }
  std::string place(const std::string& op) {
    const json request = {{"operation_id", op},     {"account_id", live_},        {"symbol", "BTCUSDT"},
                          {"side", "long"},         {"quantity", "1"},            {"take_profit_price", "110"},
                          {"stop_loss_price", "90"}};
    const Result<json> placed = place_protection(broker(), request);
    return placed ? placed->at("status").get<std::string>() : placed.error().to_string();
  }
  ExchangeOrderStatus take_profit(const std::string& native) const {
    ExchangeOrderStatus status;
    status.exchange_order_id = "tp-1";
    status.client_order_id = stored_.at("take_profit_client_order_id").get<std::string>();
    status.symbol = "BTC-USDT-SWAP";
    status.native_status = native;
    status.quantity = dec("1");
    status.side = OrderSide::Sell;
    status.position_action = OrderAction::Close;
    status.reduce_only = true;
    return status;
  }
  std::string reconcile(json& protection) {
    const Result<std::vector<json>> fills = reconcile_protection(broker(), protection);
    return fills ? "ok" : fills.error().to_string();
  }
  std::string cancel(json& protection) {
    const Status cancelled = cancel_protection(broker(), protection);
    return cancelled ? "ok" : cancelled.error().to_string();
  }
  std::vector<std::string> cancellations() const {
    std::vector<std::string> sent;
    for (const std::string& call : venue_->calls) {
      if (call.starts_with("cancel_tpsl")) sent.push_back(call);
    }
    return sent;
  }

  std::string live_;
  json stored_;
  std::int64_t ended_ = 0;
};

TEST_F(UnsentProtection, PlacedLegIsCancellableAndTheUnsentLegSettlesOnceItsRequestExpired) {
  *now_ = ended_;
  json p = stored_;
  ASSERT_EQ(reconcile(p), "ok");
  EXPECT_EQ(p.at("status"), "unknown");
  EXPECT_EQ(p.at("take_profit_status"), "accepted");
  EXPECT_EQ(p.at("take_profit_order_id"), "tp-1");
  EXPECT_EQ(p.at("stop_loss_status"), "unknown");
  EXPECT_EQ(place("k2"), "existing protection must be reconciled/cancelled before replacement");

  // The cancel cancels the leg that exists; the other may still arrive, so the protection is not yet final.
  venue_->tpsl_cancellations.push_back(CancelTpSlResult{});
  venue_->after_tpsl_cancel = [this](FakeVenue& v) {
    v.order_statuses_by_id.insert_or_assign("tp-1", take_profit("canceled"));
  };
  EXPECT_EQ(cancel(p), "protection cancellation acknowledged but not yet confirmed");
  ASSERT_EQ(cancellations().size(), 1U);
  const json sent = json::parse(cancellations()[0].substr(std::string("cancel_tpsl ").size()));
  EXPECT_EQ(sent.at("take_profit_order_id"), "tp-1");
  EXPECT_EQ(sent.at("stop_loss_order_id"), nullptr);
  EXPECT_EQ(p.at("take_profit_status"), "cancelled");
  EXPECT_EQ(record("protections", "k1").at("status"), "unknown");

  // Once the venue can no longer accept the leg's request, its absence settles it and the protection is final.
  *now_ = ended_ + 1;
  json later = record("protections", "k1");
  EXPECT_EQ(cancel(later), "ok");
  EXPECT_EQ(later.at("status"), "cancelled");
  EXPECT_EQ(later.at("reconciliation_complete"), true);
  EXPECT_EQ(later.at("stop_loss_status"), "rejected");
  EXPECT_EQ(later.at("stop_loss_error"), "not placed at the venue");
  EXPECT_EQ(later.at("stop_loss_not_placed_evidence").at("acceptance_ended_at"), ended_);
  EXPECT_EQ(record("protections", "k1"), later);
  EXPECT_EQ(cancellations().size(), 1U);

  SetTpSlResult answer;
  answer.take_profit_order_id = "tp-2";
  answer.stop_loss_order_id = "sl-2";
  venue_->tpsl = answer;
  EXPECT_EQ(place("k2"), "active");
}

TEST_F(UnsentProtection, ReconciliationAloneSettlesItAfterTheWindow) {
  *now_ = ended_ + 1;
  json p = stored_;
  ASSERT_EQ(reconcile(p), "ok");
  // The take-profit leg rests at the venue, the stop-loss never reached it: not a whole protection.
  EXPECT_EQ(p.at("status"), "unknown");
  EXPECT_EQ(p.at("stop_loss_status"), "rejected");
  EXPECT_EQ(p.at("missing_legs"), json::array({"stop_loss"}));
  venue_->order_statuses_by_id.insert_or_assign("tp-1", take_profit("canceled"));
  ASSERT_EQ(reconcile(p), "ok");
  EXPECT_EQ(p.at("status"), "cancelled");
  EXPECT_EQ(p.at("reconciliation_complete"), true);
  EXPECT_TRUE(cancellations().empty());
}

}  // namespace
}  // namespace duru::trader::testing
