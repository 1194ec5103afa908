// What the protection tests share: an offline account holding a long position, an exchange account whose
// venue answers a fixed ticker, and readers for the records and events an operation left.
#pragma once

#include <deque>
#include <memory>
#include <string>

#include "broker/paper_fills.hpp"
#include "broker_test_support.hpp"
#include "ledger/records.hpp"

namespace duru::trader::testing {

class ProtectionTest : public BrokerTest {
 protected:
  void SetUp() override {
    BrokerTest::SetUp();
    offline_ = add_account("okx", "offline");
  }

  // The broker context whose public market data answers OKX's ticker of BTC-USDT-SWAP at `price`.
  BrokerContext ticker_context(const std::string& price) {
    return public_answer_context(R"({"code":"0","msg":"","data":[{"instId":"BTC-USDT-SWAP","last":")" + price +
                                 R"("}]})");
  }

  // The scripted venue lists OKX's BTC-USDT-SWAP (tick 0.1, steps and minimum of one contract of
  // `contract_size`), holds 1000 USDT for futures and one long position.
  void script_okx_swap(const char* contract_size, const char* step, const char* size, const char* entry_price,
                       const char* margin_mode) {
    InstrumentRules rules = btc_instrument_rules("BTC-USDT-SWAP");
    rules.contract_size = dec(contract_size);
    rules.quantity_step = dec(step);
    rules.min_quantity = dec(step);
    venue_->rules = rules;
    AccountBalances balances;
    balances.futures = {ExchangeBalance{"USDT", dec("1000"), dec("0"), dec("1000")}};
    venue_->balances = balances;
    ExchangePosition position;
    position.symbol = "BTC-USDT-SWAP";
    position.side = "long";
    position.size = dec(size);
    position.entry_price = dec(entry_price);
    position.margin_mode = margin_mode;
    venue_->positions = AccountPositions{"OKX", {position}};
  }

  // A paper market fill on the offline account: buy (open) or sell (close) `quantity` at `price`.
  void paper_fill(const std::string& operation_id, const std::string& side, const std::string& quantity,
                  const std::string& price, const std::string& market = "swap") {
    nlohmann::json order = {{"operation_id", operation_id}, {"account_id", offline_}, {"symbol", "BTCUSDT"},
                            {"asset_type", market}, {"side", side}, {"quantity", quantity},
                            {"order_type", "market"}, {"action", side == "buy" ? "open" : "close"},
                            {"exchange_order_id", "offline-" + operation_id},
                            {"status", "accepted"}};
    const Status filled = apply_paper_fill(*ledger_, order, dec(price.c_str()), 1000);
    ASSERT_TRUE(filled.ok()) << filled.error().to_string();
  }

  nlohmann::json record(const std::string& kind, const std::string& id) {
    const Result<std::optional<nlohmann::json>> value = get_record(*ledger_, kind, id);
    return value && *value ? **value : nlohmann::json(nullptr);
  }
  void put(const std::string& kind, const std::string& id, const nlohmann::json& value) {
    ASSERT_TRUE(put_record(*ledger_, kind, id, value).ok());
  }
  std::size_t count(const std::string& kind) { return list_records(*ledger_, kind)->size(); }

  // The kinds of all events so far, oldest first.
  std::vector<std::string> event_kinds() {
    std::vector<std::string> kinds;
    const Result<nlohmann::json> events = events_after(*ledger_, 0);
    for (const nlohmann::json& event : events->at("events")) kinds.push_back(event.at("kind").get<std::string>());
    return kinds;
  }
  nlohmann::json last_event() { return events_after(*ledger_, 0)->at("events").back(); }

  std::string offline_;
};

}  // namespace duru::trader::testing
