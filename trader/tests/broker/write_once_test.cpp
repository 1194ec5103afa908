// An order reaches the venue once whatever happens to its connection or its answer, and an order whose answer
// was lost or unreadable settles at the venue's exact state, taken for absent only when the venue says so:
// durable submission and reconciliation of Binance futures and OKX swap orders against the HTTPS venue
// stand-in.
#include "broker/durable_order_submission.hpp"
#include "broker/durable_protection.hpp"
#include "broker/order_reconciliation.hpp"
#include "broker/protection_settlement.hpp"
#include "broker_test_support.hpp"
#include "standin_broker_context.hpp"

namespace duru::trader::testing {
namespace {

using nlohmann::json;

class WriteOnce : public BrokerTest {
 protected:
  void SetUp() override {
    BrokerTest::SetUp();
    standin_ = std::make_unique<VenueStandin>(scratch_dir("write-once-venue"));
    // One client for every operation, as in the program: its pooled connections outlive each operation.
    context_.emplace(standin_broker_context(*ledger_, *standin_));
  }

  const BrokerContext& broker() const { return *context_; }

  json order_request(const std::string& op, const std::string& account, const std::string& type) const {
    json request = {{"operation_id", op}, {"account_id", account}, {"symbol", "BTC/USDT"}, {"asset_type", "swap"},
                    {"side", "buy"},      {"quantity", "0.02"}};
    if (type == "limit") {
      request["order_type"] = "limit";
      request["price"] = "60000";
    }
    return request;
  }

  json submit(const json& request) { return submit_with(broker(), request); }

  static json submit_with(const BrokerContext& context, const json& request) {
    const Result<json> stored = submit_durable_order(context, request, std::nullopt);
    return stored ? *stored : json(error_of(stored));
  }

  // The order after one reconciliation pass.
  json settle(json order) {
    const Result<std::vector<json>> fills = reconcile_order(broker(), order);
    EXPECT_TRUE(fills.ok()) << error_of(fills) << "\n" << order.dump();
    return order;
  }

  std::unique_ptr<VenueStandin> standin_;
  std::optional<BrokerContext> context_;
};

struct FaultCase {
  const char* exchange;
  const char* type;  // "market" or "limit" (resting, then filled when the price comes down)
  WriteFault fault;
  const char* name;
};

// Each case places one order with the fault armed for its write, settles it, and holds the ledger to the
// venue: one placement of the client order ID, the same state, the same fill.
TEST_F(WriteOnce, LostOrUncertainAnswersSettleAtTheVenueState) {
  const std::vector<FaultCase> cases = {
      {"binance", "market", WriteFault::ExecuteThenClose, "closed after execution"},
      {"binance", "limit", WriteFault::ExecuteThenClose, "closed after execution"},
      {"okx", "market", WriteFault::ExecuteThenClose, "closed after execution"},
      {"okx", "limit", WriteFault::ExecuteThenClose, "closed after execution"},
      {"binance", "market", WriteFault::StalePooledConnection, "pooled connection closed"},
      {"binance", "limit", WriteFault::StalePooledConnection, "pooled connection closed"},
      {"okx", "market", WriteFault::StalePooledConnection, "pooled connection closed"},
      {"okx", "limit", WriteFault::StalePooledConnection, "pooled connection closed"},
      {"binance", "market", WriteFault::ExecuteThenVenueError, "-1001 after execution"},
      {"okx", "market", WriteFault::ExecuteThenVenueError, "50001 after execution"},
      {"binance", "limit", WriteFault::ExecuteThenHttp503, "503 after execution"},
      {"okx", "market", WriteFault::ExecuteThenHttp503, "503 after execution"},
  };
  int serial = 0;
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(std::string(c.exchange) + " " + c.type + ": " + c.name);
    standin_->set_price("BTC", "65000");
    const std::string account = add_account(c.exchange, "live");
    // A first order opens the pooled connections a stale one is chosen from.
    const json warm = submit(order_request("warm" + std::to_string(serial), account, "market"));
    ASSERT_TRUE(warm.is_object()) << warm;
    ASSERT_EQ(warm.at("status"), "accepted") << warm;
    standin_->arm_fault(c.fault);
    const json stored = submit(order_request("op" + std::to_string(serial++), account, c.type));
    ASSERT_TRUE(stored.is_object()) << stored;
    const std::string client_id = stored.at("client_order_id");
    // A write never rides a pooled connection, so the stale one costs it nothing; every other fault hides
    // the outcome.
    EXPECT_EQ(stored.at("status"), c.fault == WriteFault::StalePooledConnection ? "accepted" : "unknown") << stored;
    EXPECT_EQ(standin_->placements_of(client_id), 1U);

    json settled = settle(stored);
    const bool market = std::string(c.type) == "market";
    EXPECT_EQ(settled.at("status"), market ? "filled" : "accepted") << settled;
    EXPECT_EQ(settled.at("reconciliation_complete"), market) << settled;
    if (!market) {
      // The resting order fills when the price comes through it, and the ledger follows.
      standin_->set_price("BTC", "59000");
      settled = settle(settled);
      EXPECT_EQ(settled.at("status"), "filled") << settled;
      EXPECT_EQ(settled.at("avg_price"), "60000") << settled;
    }
    EXPECT_EQ(settled.at("filled_quantity"), "0.02") << settled;
    EXPECT_EQ(settled.at("exchange_order_id"), standin_->order(client_id)->order_id);
    EXPECT_EQ(standin_->order(client_id)->state, "filled");
    EXPECT_EQ(standin_->trade_count(client_id), 1U);
    EXPECT_EQ(standin_->placements_of(client_id), 1U) << "reconciliation never writes";
  }
}

// Only the venue's own "no such order" proves that an order whose outcome was lost is absent. Lookups
// answered by a bare 404 (a moved endpoint or a proxy) leave it "unknown" however late, and the next
// reconciliation settles it at the venue's state: filled with its fill when the venue executed it, "not placed"
// when its write never went out.
TEST_F(WriteOnce, BareNotFoundAnswerProvesNothing) {
  struct Case {
    const char* exchange;
    const char* lookup_path;
    bool sent;  // executed at the venue with its answer lost; else stopped before the send
  };
  const std::vector<Case> cases = {
      {"binance", "/fapi/v1/order", true},
      {"binance", "/fapi/v1/order", false},
      {"okx", "/api/v5/trade/order", true},
      {"okx", "/api/v5/trade/order", false},
  };
  int serial = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.exchange) + (c.sent ? " executed" : " never sent"));
    standin_->set_price("BTC", "65000");
    const std::string account = add_account(c.exchange, "live");
    const std::string op = "bare" + std::to_string(serial++);
    if (c.sent) {
      standin_->arm_fault(WriteFault::ExecuteThenClose);
    } else {
      ledger_->set_fault_hook([](std::string_view at) -> Status {
        if (at == "orders.before-send") return EngineError("process stopped");
        return {};
      });
    }
    const json stored = submit(order_request(op, account, "market"));
    ledger_->set_fault_hook(nullptr);
    ASSERT_TRUE(stored.is_object()) << stored;
    ASSERT_EQ(stored.at("status"), "unknown") << stored;
    const std::string client_id = stored.at("client_order_id");
    EXPECT_EQ(standin_->placements_of(client_id), c.sent ? 1U : 0U);

    // Long after the venue could have accepted the write.
    BrokerContext late = standin_broker_context(*ledger_, *standin_);
    late.wall_clock_ms = [] { return system_wall_clock_ms() + 3'600'000; };
    standin_->answer_reads_bare(c.lookup_path, 404);
    json order = stored;
    const Result<std::vector<json>> bare = reconcile_order(late, order);
    EXPECT_EQ(error_of(bare), "order details unavailable; reconciliation required");
    EXPECT_EQ(order.at("status"), "unknown") << order;
    EXPECT_FALSE(order.contains("not_placed_evidence")) << order;

    standin_->answer_reads_bare(c.lookup_path, 0);
    const Result<std::vector<json>> settled = reconcile_order(late, order);
    ASSERT_TRUE(settled.ok()) << error_of(settled);
    EXPECT_EQ(order.at("status"), c.sent ? "filled" : "rejected") << order;
    EXPECT_EQ(order.at("reconciliation_complete"), true);
    EXPECT_EQ(settled->size(), c.sent ? 1U : 0U);
    if (!c.sent) {
      EXPECT_EQ(order.at("error"), "not placed at the venue");
    }
    EXPECT_EQ(standin_->placements_of(client_id), c.sent ? 1U : 0U) << "reconciliation never writes";
  }
}

// A documented refusal is final with no lookup; a late answer past the client's time-out is unknown and
// settles like a lost one.
TEST_F(WriteOnce, RefusalIsFinalAndALateAnswerSettles) {
  for (const char* exchange : {"binance", "okx"}) {
    SCOPED_TRACE(exchange);
    const std::string account = add_account(exchange, "live");
    standin_->arm_fault(WriteFault::RefuseUnexecuted);
    const json refused = submit(order_request(std::string("r-") + exchange, account, "market"));
    ASSERT_TRUE(refused.is_object()) << refused;
    EXPECT_EQ(refused.at("status"), "rejected") << refused;
    EXPECT_EQ(refused.at("reconciliation_complete"), true);
    EXPECT_FALSE(standin_->order(refused.at("client_order_id")).has_value());
  }
  const std::string account = add_account("binance", "live");
  standin_->set_late_delay(std::chrono::milliseconds(1500));
  standin_->arm_fault(WriteFault::AnswerLate);
  HttpTimeouts short_wait;
  short_wait.request = std::chrono::milliseconds(500);
  const json late = submit_with(standin_broker_context(*ledger_, *standin_, short_wait),
                                order_request("late", account, "market"));
  ASSERT_TRUE(late.is_object()) << late;
  EXPECT_EQ(late.at("status"), "unknown") << late;
  EXPECT_EQ(settle(late).at("status"), "filled");
  EXPECT_EQ(standin_->placements_of(late.at("client_order_id")), 1U);
}

// A protection's legs go out once each, whatever happens to their connections, and a leg whose answer was lost
// is found by reconciliation.
TEST_F(WriteOnce, ProtectionLegsAreWrittenOnce) {
  for (const char* exchange : {"binance", "okx"}) {
    SCOPED_TRACE(exchange);
    standin_->set_price("BTC", "65000");
    const std::string account = add_account(exchange, "live");
    const json bought = submit(order_request(std::string("long-") + exchange, account, "market"));
    ASSERT_TRUE(bought.is_object()) << bought;
    standin_->arm_fault(WriteFault::StalePooledConnection);
    standin_->arm_fault(WriteFault::ExecuteThenClose);
    const json request = {{"operation_id", std::string("p-") + exchange}, {"account_id", account},
                          {"symbol", "BTC/USDT"}, {"side", "long"}, {"quantity", "0.02"},
                          {"take_profit_price", "70000"}, {"stop_loss_price", "60000"}};
    const Result<json> placed = place_protection(broker(), request);
    ASSERT_TRUE(placed.ok()) << error_of(placed);
    json protection = *placed;
    // The take-profit went out first and its answer was lost; the stop-loss was then never sent.
    const std::string take_profit = protection.at("take_profit_client_order_id");
    const std::string stop_loss = protection.at("stop_loss_client_order_id");
    EXPECT_EQ(protection.at("status"), "unknown") << protection;
    EXPECT_EQ(standin_->placements_of(take_profit), 1U);
    EXPECT_EQ(standin_->placements_of(stop_loss), 0U);
    EXPECT_EQ(protection.at("stop_loss_status"), "rejected") << protection;

    const Result<std::vector<json>> settled = reconcile_protection(broker(), protection);
    ASSERT_TRUE(settled.ok()) << error_of(settled);
    // Found, but short of its stop-loss: not "active".
    EXPECT_EQ(protection.at("status"), "unknown") << protection;
    EXPECT_EQ(protection.at("missing_legs"), json::array({"stop_loss"})) << protection;
    EXPECT_EQ(protection.at("take_profit_status"), "accepted") << protection;
    EXPECT_EQ(protection.at("take_profit_order_id"), "algo:" + standin_->order(take_profit)->order_id);
    EXPECT_EQ(standin_->placements_of(take_profit), 1U) << "reconciliation never writes";

    standin_->set_price("BTC", "70000");
    // The take-profit fires at the venue; its fill closes the position and settles the protection.
    const bool okx = std::string(exchange) == "okx";
    standin_->set_price("BTC", "70000");
    const Result<std::vector<json>> fired = reconcile_protection(broker(), protection);
    ASSERT_TRUE(fired.ok()) << error_of(fired);
    EXPECT_EQ(protection.at("take_profit_status"), "filled") << protection;
    EXPECT_EQ(protection.at("take_profit_child_order_ids"),
              json::array({standin_->order(take_profit)->child_order_id}));
    EXPECT_EQ(protection.at("reconciliation_complete"), true) << protection;
    EXPECT_TRUE(dec(standin_->position(okx ? StandinVenue::Okx : StandinVenue::Binance,
                                       okx ? "BTC-USDT-SWAP" : "BTCUSDT").c_str())
                    .is_zero());
  }
}

}  // namespace
}  // namespace duru::trader::testing
