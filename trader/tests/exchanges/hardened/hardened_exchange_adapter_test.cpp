// The account adapter hands each interface operation to the venue operation that carries it out: the first
// request each one sends shows which operation ran and with which arguments.
#include "exchanges/hardened/hardened_exchange_adapter.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "exchanges/exchange_test_support.hpp"
#include "wire/cancel_order_request.hpp"

namespace duru::trader {
namespace {

using testing::make_test_adapter;
using testing::RecordingHttpClient;

// Runs a table of calls, one per row, through the ExchangeAdapter interface of a
// HardenedExchangeAdapter set up for OKX, and compares the method and URL of the first request
// with the row's expected text. The results of the calls are thrown away: the recording client
// answers with a bare success code and no data, so what comes back is not under test. Requests
// after the first are not looked at, so an operation may send several.
struct Forwarding {
  const char* operation;
  std::function<void(ExchangeAdapter&)> call;
  const char* first_request;  // method and URL up to the query
};

// Without a query, find gives npos and substr keeps the whole URL. The empty case comes first
// because front() on an empty vector is undefined; its text matches no expected value, so a call
// that sends nothing shows up as a failed comparison.
std::string first_request(const std::vector<ExchangeHttpRequest>& sent) {
  if (sent.empty()) return "(nothing sent)";
  const std::string& url = sent.front().url;
  return sent.front().method + " " + url.substr(0, url.find('?'));
}

TEST(HardenedExchangeAdapter, EachOperationReachesItsVenueOperation) {
  const std::optional<std::string> none;
  const std::optional<std::string> order_id = std::string("123");
  CancelOrderRequest cancel;
  cancel.symbol = "BTCUSDT";
  cancel.asset_type = AssetType::Futures;
  cancel.order_id = "123";
  // Some rows share an expected URL, such as order status and order fills, or the two balance
  // calls. Their arguments travel outside the compared text, which stops at the '?' and leaves out
  // the body. The lambdas capturing by reference rely on the locals above outliving this array.
  const Forwarding cases[] = {
      {"get_instrument_rules", [](ExchangeAdapter& a) { (void)a.get_instrument_rules("BTCUSDT", AssetType::Futures); },
       "GET https://www.okx.com/api/v5/public/instruments"},
      {"get_order_status",
       [&](ExchangeAdapter& a) { (void)a.get_order_status("BTCUSDT", AssetType::Futures, order_id, none); },
       "GET https://www.okx.com/api/v5/trade/order"},
      {"get_order_fills",
       [&](ExchangeAdapter& a) { (void)a.get_order_fills("BTCUSDT", AssetType::Futures, order_id, none); },
       "GET https://www.okx.com/api/v5/trade/order"},
      {"get_position_mode", [](ExchangeAdapter& a) { (void)a.get_position_mode("BTCUSDT", AssetType::Futures); },
       "GET https://www.okx.com/api/v5/account/config"},
      {"get_positions", [](ExchangeAdapter& a) { (void)a.get_positions(); },
       "GET https://www.okx.com/api/v5/account/positions"},
      {"get_balances", [](ExchangeAdapter& a) { (void)a.get_balances(); },
       "GET https://www.okx.com/api/v5/account/balance"},
      {"get_balances_for", [](ExchangeAdapter& a) { (void)a.get_balances_for(AssetType::Spot); },
       "GET https://www.okx.com/api/v5/account/balance"},
      {"get_leverage_configuration",
       [](ExchangeAdapter& a) { (void)a.get_leverage_configuration("BTCUSDT", AssetType::Futures); },
       "GET https://www.okx.com/api/v5/account/leverage-info"},
      {"get_open_orders", [](ExchangeAdapter& a) { (void)a.get_open_orders(std::nullopt, AssetType::Futures); },
       "GET https://www.okx.com/api/v5/trade/orders-pending"},
      {"get_protection_orders",
       [](ExchangeAdapter& a) { (void)a.get_protection_orders(std::nullopt, AssetType::Futures); },
       "GET https://www.okx.com/api/v5/trade/orders-algo-pending"},
      {"get_trade_history", [](ExchangeAdapter& a) { (void)a.get_trade_history(std::string("BTCUSDT"), AssetType::Spot, 5); },
       "GET https://www.okx.com/api/v5/trade/fills-history"},
      {"cancel_order", [&](ExchangeAdapter& a) { (void)a.cancel_order(cancel); },
       "POST https://www.okx.com/api/v5/trade/cancel-order"},
  };
  for (const Forwarding& c : cases) {
    // A new client for each row keeps its record free of earlier rows; with a shared one, front()
    // would return the first row's request every time.
    auto client = std::make_shared<RecordingHttpClient>();
    HardenedExchangeAdapter adapter(std::make_shared<const HardenedAdapter>(
        make_test_adapter(Exchange::Okx, false, ApiCredentials{"key", "secret", "pass"}, client)));
    c.call(adapter);
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the operation
    // name tells which row failed.
    EXPECT_EQ(first_request(client->sent()), c.first_request) << c.operation;
  }
}

}  // namespace
}  // namespace duru::trader
