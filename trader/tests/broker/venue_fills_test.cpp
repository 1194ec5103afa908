// Fills are facts: manual sequences on a one-way Binance account against the HTTPS venue stand-in, where every
// order the venue took settles "filled" and the ledger's fills are exactly the venue's trades, whatever the
// ledger's replay of the manual fills makes of their history.
#include <set>

#include "broker/durable_order_submission.hpp"
#include "broker/fill_ingestion.hpp"
#include "broker/order_reconciliation.hpp"
#include "broker_test_support.hpp"
#include "ledger/records.hpp"
#include "standin_broker_context.hpp"

namespace duru::trader::testing {
namespace {

using nlohmann::json;

class VenueFills : public BrokerTest {
 protected:
  void SetUp() override {
    BrokerTest::SetUp();
    standin_ = std::make_unique<VenueStandin>(scratch_dir("venue-fills"));
    standin_->set_price("ETH", "2000");
    context_.emplace(standin_broker_context(*ledger_, *standin_));
    account_ = add_account("binance", "demo");
  }

  // Submits a manual market order of ETHUSDT and settles it once; the settled record, or the refusal's text.
  json trade(const std::string& op, const char* side, const char* action, const char* quantity = "0.03") {
    const json request = {{"operation_id", op}, {"account_id", account_}, {"symbol", "ETHUSDT"},
                          {"asset_type", "swap"}, {"side", side},         {"action", action},
                          {"quantity", quantity}, {"order_type", "market"}};
    const Result<json> stored = submit_durable_order(*context_, request, std::nullopt);
    if (!stored) return json(error_of(stored));
    json order = *stored;
    const Result<std::vector<json>> fills = reconcile_order(*context_, order);
    EXPECT_TRUE(fills.ok()) << error_of(fills) << "\n" << order.dump();
    return order;
  }

  // Every order the venue holds is filled, and the ledger holds exactly one fill per venue trade.
  void expect_ledger_equals_venue() {
    std::size_t venue_trades = 0;
    for (const StandinOrder& order : standin_->orders()) {
      EXPECT_EQ(order.state, "filled") << order.client_order_id;
      venue_trades += standin_->trade_count(order.client_order_id);
    }
    const Result<std::vector<json>> fills = list_records(*ledger_, "fills");
    ASSERT_TRUE(fills.ok());
    std::set<std::string> trade_ids;
    for (const json& fill : *fills) trade_ids.insert(fill.at("exchange_trade_id").get<std::string>());
    EXPECT_EQ(fills->size(), venue_trades);
    EXPECT_EQ(trade_ids.size(), venue_trades);
  }

  std::unique_ptr<VenueStandin> standin_;
  std::optional<BrokerContext> context_;
  std::string account_;
};

// Buy 0.03, sell 0.03 entered as an opening order, buy 0.03: the venue would net the sell against the long, so
// it is refused before anything is sent, as the paper account refuses it.
TEST_F(VenueFills, AnOpeningSellAgainstALongIsRefusedUnsent) {
  EXPECT_EQ(trade("m1", "buy", "open").value("status", ""), "filled");
  const std::size_t writes = standin_->writes().size();
  EXPECT_EQ(trade("m2", "sell", "open"), json("reverse requires closing existing position first"));
  EXPECT_EQ(standin_->writes().size(), writes);
  EXPECT_EQ(trade("m3", "buy", "open").value("status", ""), "filled");
  EXPECT_EQ(standin_->position(StandinVenue::Binance, "ETHUSDT"), "0.06");
  expect_ledger_equals_venue();
}

// A ledger whose manual fills the replay refuses (a long followed by a sell entered as an opening one, as an
// earlier build let through) keeps no later execution out: closes and new orders settle with their fills.
TEST_F(VenueFills, AHistoryTheReplayRefusesKeepsNoFillOut) {
  EXPECT_EQ(trade("m1", "buy", "open").value("status", ""), "filled");
  EXPECT_EQ(trade("m2", "sell", "close").value("status", ""), "filled");
  // The close entered as an opening sell, as the ledger of an earlier build holds it.
  const Result<std::vector<json>> stored = list_records(*ledger_, "fills");
  ASSERT_TRUE(stored.ok());
  for (json fill : *stored) {
    if (fill.at("operation_id") != "m2") continue;
    fill["action"] = "open";
    ASSERT_TRUE(put_record(*ledger_, "fills", fill.at("trade_id").get<std::string>(), fill));
  }

  EXPECT_EQ(trade("m3", "buy", "open").value("status", ""), "filled");
  EXPECT_EQ(trade("m4", "sell", "close", "0.01").value("status", ""), "filled");
  EXPECT_EQ(trade("m5", "buy", "open").value("status", ""), "filled");
  EXPECT_EQ(standin_->position(StandinVenue::Binance, "ETHUSDT"), "0.05");
  expect_ledger_equals_venue();
}

}  // namespace
}  // namespace duru::trader::testing
