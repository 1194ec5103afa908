// A broker over a scratch ledger: accounts made through the ledger, the scripted venue behind every
// exchange account, and short helpers for results and decimals.
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "broker/broker_context.hpp"
#include "exchanges/exchange_test_support.hpp"
#include "exchanges/market_data/public_request.hpp"
#include "fake_exchange_adapter.hpp"
#include "ledger/accounts.hpp"
#include "ledger/test_ledger.hpp"

namespace duru::trader::testing {

template <class T>
std::string error_of(const Result<T>& result) {
  return result ? "ok" : result.error().to_string();
}

inline Decimal dec(const char* text) { return *parse_decimal_text(text); }

// A venue's rules of a BTC instrument counted in base units: steps of 0.001 and a tick of 0.1.
inline InstrumentRules btc_instrument_rules(const std::string& native_symbol) {
  InstrumentRules rules;
  rules.symbol = native_symbol;
  rules.base_currency = "BTC";
  rules.quote_currency = "USDT";
  rules.contract_size = dec("1");
  rules.quantity_step = dec("0.001");
  rules.min_quantity = dec("0.001");
  rules.tick_size = dec("0.1");
  return rules;
}

// Answers every public request with one body.
class FixedAnswerClient final : public ExchangeHttpClient {
 public:
  explicit FixedAnswerClient(std::string body) : body_(std::move(body)) {}
  Result<ExchangeHttpResponse> send(const ExchangeHttpRequest&) override {
    return ExchangeHttpResponse{200, body_, std::nullopt};
  }

 private:
  std::string body_;
};

class BrokerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ledger_ = open_test_ledger(scratch_dir("broker"));
    ASSERT_NE(ledger_, nullptr);
  }

  // A new account's id; exchange accounts get credentials (and a passphrase where the venue needs one).
  std::string add_account(const std::string& exchange, const std::string& environment, bool enabled = true) {
    AccountInput in;
    in.name = exchange + " " + environment;
    in.exchange = exchange;
    in.environment = environment;
    in.enabled = enabled;
    if (environment != "offline") {
      in.api_key = "key";
      in.secret_key = "secret";
      if (exchange == "okx" || exchange == "bitget") in.passphrase = "phrase";
    }
    Result<AccountPublic> account = upsert_account(*ledger_, std::nullopt, in);
    EXPECT_TRUE(account.ok()) << error_of(account);
    return account ? account->id : std::string();
  }

  BrokerContext context() { return BrokerContext{*ledger_, fake_adapter_opener(venue_), MarketDataContext{}}; }

  // The broker context whose public market data (tickers) answers every request with `body`.
  BrokerContext public_answer_context(std::string body) {
    BrokerContext base = context();
    auto client = std::make_shared<FixedAnswerClient>(std::move(body));
    HostPacingTable* table = &pacing_;
    base.market_data.open_transport = [client, table]() -> Result<PublicMarketTransport> {
      return PublicMarketTransport{client, std::make_shared<const VenueEndpoints>(), table};
    };
    return base;
  }

  std::shared_ptr<Ledger> ledger_;
  std::shared_ptr<FakeVenue> venue_ = std::make_shared<FakeVenue>();
  ManualClock clock_;
  HostPacingTable pacing_{clock_};
};

}  // namespace duru::trader::testing
