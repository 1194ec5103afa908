// Cancelling tracked orders: offline in the ledger only, on a venue once with the attempt stored first, and
// never more than once whatever the venue answers.
#include "broker/durable_order_cancellation.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "broker_test_support.hpp"
#include "ledger/records.hpp"

namespace duru::trader::testing {
namespace {

// The full text expected in an unsettled order's "error" field. It is compared whole, so a
// rewording in the cancellation code has to be repeated here.
constexpr const char* kNotConfirmed = "cancel not confirmed; reconcile before further actions";

// One scripted answer to get_order_status. The quantity is fixed at 2 to agree with limit_order,
// and a test varies only the venue's own status word and how much has filled.
ExchangeOrderStatus venue_order(const char* native, const char* filled) {
  ExchangeOrderStatus status;
  status.exchange_order_id = "X1";
  status.symbol = "BTC-USDT-SWAP";
  status.native_status = native;
  status.client_order_id = "c1";
  status.quantity = dec("2");
  status.filled_quantity = dec(filled);
  status.side = OrderSide::Buy;
  return status;
}

class OrderCancellationTest : public BrokerTest {
 protected:
  void SetUp() override {
    BrokerTest::SetUp();
    InstrumentRules rules;
    rules.symbol = "BTC-USDT-SWAP";
    rules.base_currency = "BTC";
    rules.quote_currency = "USDT";
    // With a contract size of 1, contracts and base quantity are the same number, so the venue's 2
    // compares with the stored 2 without scaling.
    rules.contract_size = dec("1");
    venue_->rules = rules;
    // By default the venue reports no executions. A test that wants a fill replaces this list.
    venue_->order_fills = {std::vector<ExchangeFill>{}};
  }

  // A resting limit buy of 2 at 99.5 as submission stores it.
  nlohmann::json limit_order(const std::string& account_id, const std::string& operation_id) {
    // The ledger gets this version, with its "offline-" exchange ID. Tests that change the
    // returned copy, for example to "X1", do not touch the stored record, so finding the change in
    // the ledger later shows that the cancellation wrote it.
    nlohmann::json order = {{"account_id", account_id},    {"operation_id", operation_id}, {"symbol", "BTCUSDT"},
                            {"asset_type", "swap"},        {"side", "buy"},                {"quantity", "2"},
                            {"order_type", "limit"},       {"price", "99.5"},              {"action", "open"},
                            {"client_order_id", "c1"},     {"exchange_order_id", "offline-" + operation_id},
                            {"status", "accepted"},        {"filled_quantity", "0"},       {"instance_id", nullptr}};
    EXPECT_TRUE(put_record(*ledger_, "orders", operation_id, order).ok());
    return order;
  }
  nlohmann::json stored(const std::string& operation_id) {
    const Result<std::optional<nlohmann::json>> value = get_record(*ledger_, "orders", operation_id);
    // A failed read and a missing record both give null, which then fails the comparison with the
    // expected order instead of dereferencing nothing.
    return value && *value ? **value : nlohmann::json(nullptr);
  }
  std::vector<nlohmann::json> order_events() {
    std::vector<nlohmann::json> events;
    // Copied into a local because looping over the events of the temporary result would leave the
    // references dangling.
    const nlohmann::json listed = *events_after(*ledger_, 0);
    for (const nlohmann::json& event : listed.at("events")) {
      if (event["kind"] == "order") events.push_back(event["data"]);
    }
    return events;
  }
  std::vector<nlohmann::json> cancel_requests() {
    std::vector<nlohmann::json> requests;
    for (const std::string& call : venue_->calls) {
      // "cancel_order " is 13 characters long, so what follows is the request as JSON.
      if (call.starts_with("cancel_order ")) requests.push_back(nlohmann::json::parse(call.substr(13)));
    }
    return requests;
  }
};

// An offline order has no venue to ask, so one call settles it: the returned record, the stored
// record and the single journal event are all the same object.
TEST_F(OrderCancellationTest, OfflineOrdersAreCancelledInTheLedger) {
  const std::string offline = add_account("okx", "offline");
  const Result<nlohmann::json> cancelled = cancel_durable_order(context(), limit_order(offline, "L1"));
  ASSERT_TRUE(cancelled.ok()) << error_of(cancelled);
  EXPECT_EQ((*cancelled)["status"], "cancelled");
  EXPECT_EQ((*cancelled)["reconciliation_complete"], true);
  EXPECT_TRUE((*cancelled)["reconciled_at"].is_number_integer());
  EXPECT_FALSE(cancelled->contains("cancellation_requested"));
  EXPECT_EQ(stored("L1"), *cancelled);
  EXPECT_EQ(order_events(), std::vector<nlohmann::json>{*cancelled});
  // No adapter was opened. Since the order had never filled, its cancellation creates neither a
  // wallet nor a fill.
  EXPECT_TRUE(venue_->opened.empty());
  EXPECT_TRUE(list_records(*ledger_, "paper_wallet")->empty());
  EXPECT_TRUE(list_records(*ledger_, "fills")->empty());

  // Cancelling it again, or cancelling any final order, changes nothing.
  const Result<nlohmann::json> again = cancel_durable_order(context(), *cancelled);
  EXPECT_EQ(again.ok() ? *again : nlohmann::json(), *cancelled);
  for (const char* status : {"filled", "rejected", "cancelled"}) {
    nlohmann::json final_order = limit_order(offline, std::string("F-") + status);
    // Only the copy passed in becomes final, while the ledger still says "accepted". If the call
    // wrote anything, the stored status would change, so "accepted" below shows that the argument
    // came back without a write.
    final_order["status"] = status;
    const Result<nlohmann::json> unchanged = cancel_durable_order(context(), final_order);
    EXPECT_EQ(unchanged.ok() ? *unchanged : nlohmann::json(), final_order) << status;
    EXPECT_EQ(stored(std::string("F-") + status)["status"], "accepted") << status;
  }
  // Still the one event of the first cancellation, after four more calls.
  EXPECT_EQ(order_events().size(), 1u);
}

TEST_F(OrderCancellationTest, AVenueCancellationIsStoredFirstAndSettledAfter) {
  const std::string account = add_account("okx", "demo");
  // Answers are taken in order: "live" for the reconciliation before the request, which makes
  // cancelling necessary, and "canceled" for the one after it, which settles the order.
  venue_->order_statuses = {venue_order("live", "0"), venue_order("canceled", "0")};
  venue_->cancellation = CancelOrderResult{"okx", "BTC-USDT-SWAP", "X1"};
  nlohmann::json order = limit_order(account, "C1");
  order["exchange_order_id"] = "X1";
  const Result<nlohmann::json> cancelled = cancel_durable_order(context(), order);
  ASSERT_TRUE(cancelled.ok()) << error_of(cancelled);
  EXPECT_EQ((*cancelled)["status"], "cancelled");
  EXPECT_EQ((*cancelled)["cancellation_requested"], true);
  EXPECT_EQ((*cancelled)["reconciliation_complete"], true);
  EXPECT_EQ(stored("C1"), *cancelled);
  // One event for the whole operation, carrying the final record; the attempt stored before the
  // request adds no order event of its own.
  EXPECT_EQ(order_events(), std::vector<nlohmann::json>{*cancelled});
  const std::vector<nlohmann::json> requests = cancel_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["order_id"], "X1");
  EXPECT_EQ(requests[0]["client_order_id"], "c1");
  EXPECT_EQ(requests[0]["exchange"], "okx");
  // The demo account is what sets testnet, and the order's "swap" reaches the venue request as
  // "futures".
  EXPECT_EQ(requests[0]["testnet"], true);
  EXPECT_EQ(requests[0]["asset_type"], "futures");
  // Reconciled, cancelled, reconciled again.
  std::vector<std::string> order_calls;
  for (const std::string& call : venue_->calls) {
    // Keeps the call's name, the text before the first space. A call without a space is kept
    // whole, since substr accepts npos as its length.
    order_calls.push_back(call.substr(0, call.find(' ')));
  }
  // Comparing the exact list also rules out a second cancel_order and any further query.
  EXPECT_EQ(order_calls, (std::vector<std::string>{"get_instrument_rules", "get_order_status", "get_order_fills",
                                                    "cancel_order", "get_instrument_rules", "get_order_status",
                                                    "get_order_fills"}));
}

// Whatever goes wrong on the way, the order ends "unknown" with the same error text. The rows
// differ in whether a request went out, and cancellation_requested has to be present exactly when
// it did.
TEST_F(OrderCancellationTest, AnUnconfirmedCancellationIsLeftUnknown) {
  struct Case {
    const char* name;
    bool enabled;
    std::deque<Result<ExchangeOrderStatus>> statuses;
    Result<CancelOrderResult> cancellation;
    std::size_t sent;
    bool requested;
  };
  const CancelOrderResult ok{"okx", "BTC-USDT-SWAP", "X1"};
  const Case cases[] = {
      {"refused", true, {venue_order("live", "0")}, EngineError("order already closing"), 1, true},
      {"second reconciliation fails", true, {venue_order("live", "0"), EngineError("timeout")}, ok, 1, true},
      {"first reconciliation fails", true, {EngineError("timeout")}, ok, 0, false},
      {"account disabled", false, {venue_order("live", "0")}, ok, 0, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared so that the number of requests counts this row alone. Order events do accumulate,
    // which is why the check below looks at the last one and the final count is 4, one for each
    // row.
    venue_->calls.clear();
    venue_->order_statuses = c.statuses;
    venue_->cancellation = c.cancellation;
    const std::string account = add_account("okx", "live", c.enabled);
    // A new operation ID for each row keeps the records apart in the shared ledger.
    const std::string operation = "U" + std::to_string(++n);
    nlohmann::json order = limit_order(account, operation);
    order["exchange_order_id"] = "X1";
    const Result<nlohmann::json> result = cancel_durable_order(context(), order);
    // An unconfirmed cancellation is an ordinary result, reported through the order's status and
    // not as an engine error.
    ASSERT_TRUE(result.ok()) << error_of(result);
    EXPECT_EQ((*result)["status"], "unknown");
    EXPECT_EQ((*result)["error"], kNotConfirmed);
    EXPECT_EQ(result->contains("cancellation_requested"), c.requested);
    EXPECT_EQ(stored(operation), *result);
    EXPECT_EQ(order_events().back(), *result);
    EXPECT_EQ(cancel_requests().size(), c.sent);
  }
  EXPECT_EQ(order_events().size(), 4u);
}

// The first reconciliation finds the order filled, so it is settled from the venue's trade and no
// request is sent. One trade of 2 at 99.5 gives the average price of 99.5.
TEST_F(OrderCancellationTest, AnOrderThatFinishedFirstIsOnlySettled) {
  const std::string account = add_account("okx", "live");
  ExchangeFill fill;
  fill.trade_id = "t1";
  fill.order_id = "X1";
  fill.symbol = "BTC-USDT-SWAP";
  fill.fee_currency = "USDT";
  fill.timestamp = 10;
  fill.price = dec("99.5");
  fill.quantity = dec("2");
  fill.side = OrderSide::Buy;
  venue_->order_statuses = {venue_order("filled", "2")};
  venue_->order_fills = {std::vector<ExchangeFill>{fill}};
  nlohmann::json order = limit_order(account, "D1");
  order["exchange_order_id"] = "X1";
  const Result<nlohmann::json> result = cancel_durable_order(context(), order);
  ASSERT_TRUE(result.ok()) << error_of(result);
  EXPECT_EQ((*result)["status"], "filled");
  EXPECT_EQ((*result)["avg_price"], "99.5");
  EXPECT_FALSE(result->contains("cancellation_requested"));
  EXPECT_TRUE(cancel_requests().empty());
  EXPECT_EQ(stored("D1"), *result);
  EXPECT_EQ(order_events(), std::vector<nlohmann::json>{*result});
}

TEST_F(OrderCancellationTest, WithoutAnExchangeOrderIdTheClientIdCancels) {
  const std::string account = add_account("bybit", "live");
  ExchangeOrderStatus by_client = venue_order("New", "0");
  // The venue's answer has no exchange ID either, so reconciliation cannot supply one and the
  // request must go out with an empty order_id and the client ID.
  by_client.exchange_order_id = "";
  by_client.symbol = "BTCUSDT";
  venue_->order_statuses = {by_client};
  // The request was sent and its effect is not known, hence "unknown" at the end.
  venue_->cancellation = EngineError("unknown outcome");
  nlohmann::json order = limit_order(account, "N1");
  order.erase("exchange_order_id");
  const Result<nlohmann::json> result = cancel_durable_order(context(), order);
  ASSERT_TRUE(result.ok()) << error_of(result);
  const std::vector<nlohmann::json> requests = cancel_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["order_id"], "");
  EXPECT_EQ(requests[0]["client_order_id"], "c1");
  EXPECT_EQ((*result)["status"], "unknown");
}

TEST_F(OrderCancellationTest, AStoreThatFailsIsTheResult) {
  const std::string offline = add_account("okx", "offline");
  nlohmann::json order = limit_order(offline, "S1");
  // The operation ID is the key the order is stored under. Without it the result cannot be saved,
  // so the call returns the error and journals nothing.
  order.erase("operation_id");
  EXPECT_EQ(error_of(cancel_durable_order(context(), order)), "operation_id is required");
  EXPECT_TRUE(order_events().empty());
}

}  // namespace
}  // namespace duru::trader::testing
