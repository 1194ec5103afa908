// An instance's trading operations through the broker: entry cancellation over an offline account and a
// scripted venue.
#include <string>
#include <vector>

#include "broker/broker_test_support.hpp"
#include "ledger/records.hpp"
#include "scheduler/instance_close.hpp"

namespace duru::trader::testing {
namespace {

using nlohmann::json;

class InstanceTrading : public BrokerTest {
 protected:
  json instance(const std::string& account_id) const {
    return {{"id", "i1"},         {"account_id", account_id}, {"symbol", "BTCUSDT"}, {"asset_type", "swap"},
            {"budget", "1000"},   {"activation_id", "a1"},    {"status", "running"}};
  }
  void put_order(const std::string& account_id, const std::string& op, const json& patch) {
    json order = {{"operation_id", op}, {"account_id", account_id}, {"symbol", "BTCUSDT"}, {"asset_type", "swap"},
                  {"side", "buy"},      {"quantity", "1"},          {"order_type", "limit"}, {"price", "90"},
                  {"action", "open"},   {"entry_id", "L"},          {"instance_id", "i1"},   {"status", "accepted"},
                  {"exchange_order_id", "x-" + op}};
    order.merge_patch(patch);
    ASSERT_TRUE(put_record(*ledger_, "orders", op, order).ok());
  }
  std::string status_of(const std::string& op) {
    const auto stored = get_record(*ledger_, "orders", op);
    return stored && *stored ? (**stored).value("status", "") : "missing";
  }
};

TEST_F(InstanceTrading, CancelsOnlyTheInstancesPendingEntries) {
  const std::string account = add_account("okx", "offline");
  put_order(account, "e1", json::object());
  put_order(account, "e2", {{"status", "partially_filled"}, {"entry_id", "M"}});
  put_order(account, "e3", {{"status", "filled"}});
  put_order(account, "c1", {{"action", "close"}, {"side", "sell"}});
  put_order(account, "o1", {{"instance_id", "i2"}});
  const Status status = cancel_instance_entry(context(), instance(account));
  ASSERT_TRUE(status) << status.error().to_string();
  const std::vector<std::string> expected = {"cancelled", "cancelled", "filled", "accepted", "accepted"};
  std::vector<std::string> got;
  for (const char* op : {"e1", "e2", "e3", "c1", "o1"}) got.push_back(status_of(op));
  EXPECT_EQ(got, expected);
}

TEST_F(InstanceTrading, StopsAtTheFirstUnconfirmedCancellation) {
  const std::string account = add_account("bybit", "demo");
  put_order(account, "e1", json::object());
  put_order(account, "e2", json::object());
  venue_->cancellation = EngineError("venue unavailable");
  const Status status = cancel_instance_entry(context(), instance(account));
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().to_string(), "cancel not confirmed; reconcile before further actions");
  EXPECT_EQ(status_of("e1"), "unknown");
  EXPECT_EQ(status_of("e2"), "accepted");  // never attempted
}

}  // namespace
}  // namespace duru::trader::testing
