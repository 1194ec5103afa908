// The adapter interface's default operations and the write guard.
#include "exchanges/transport/exchange_adapter.hpp"

#include <gtest/gtest.h>

namespace duru::trader {
namespace {

// This text matches none of the expected messages, so a default that wrongly called one of the
// unanswered operations would fail its test.
EngineError unused() { return EngineError("not answered by this fake"); }

// Answers the two reads the defaults build on, and counts them.
class FakeAdapter final : public ExchangeAdapter {
 public:
  // Returns the same symbol whatever was asked, except for BAD. A test that asks for BTCUSDT can
  // thus tell whether a result carries the symbol of the rules or that of the caller.
  Result<InstrumentRules> get_instrument_rules(std::string_view symbol, AssetType) override {
    // Counted before the failure branch, so a refused lookup is a read too.
    ++reads;
    if (symbol == "BAD") return EngineError("unknown instrument BAD");
    InstrumentRules rules;
    rules.symbol = "BTC-USDT-SWAP";
    // Three different values, so that a mix-up of the copied fields would show.
    rules.contract_size = *parse_decimal_text("0.01");
    rules.tick_size = *parse_decimal_text("0.1");
    rules.min_quantity = *parse_decimal_text("1");
    return rules;
  }
  Result<PositionMode> get_position_mode(std::string_view, AssetType asset_type) override {
    ++reads;
    // Kept even when the read is about to fail, so the market asked for can be checked either way.
    last_asset_type = asset_type;
    if (fail_mode) return EngineError("position mode unavailable");
    return mode;
  }

  // The defaults under test reach none of these.
  Result<PlaceOrderResult> place_order(const OrderRequest&) override { return unused(); }
  Result<ExchangeOrderStatus> get_order_status(std::string_view, AssetType, const std::optional<std::string>&,
                                               const std::optional<std::string>&) override {
    return unused();
  }
  Result<std::vector<ExchangeFill>> get_order_fills(std::string_view, AssetType, const std::optional<std::string>&,
                                                    const std::optional<std::string>&) override {
    return unused();
  }
  Result<AccountPositions> get_positions() override { return unused(); }
  Result<AccountBalances> get_balances() override { return unused(); }
  Result<AccountBalances> get_balances_for(AssetType) override { return unused(); }
  Result<LeverageConfiguration> get_leverage_configuration(std::string_view, AssetType) override { return unused(); }
  Result<SetTpSlResult> set_tpsl(const SetTpSlRequest&) override { return unused(); }
  Result<CancelOrderResult> cancel_order(const CancelOrderRequest&) override { return unused(); }
  Result<CancelTpSlResult> cancel_tpsl(const CancelTpSlRequest&) override { return unused(); }
  Result<AccountTradeHistory> get_trade_history(const std::optional<std::string>&, std::optional<AssetType>,
                                                std::uint32_t) override {
    return unused();
  }
  Result<AccountOpenOrders> get_open_orders(const std::optional<std::string>&, std::optional<AssetType>) override {
    return unused();
  }
  Result<AccountProtectionOrders> get_protection_orders(const std::optional<std::string>&,
                                                        std::optional<AssetType>) override {
    return unused();
  }

  // Counts only the two reads answered above; a call to another operation shows through its error
  // text instead.
  int reads = 0;
  // The mode the account is taken to have; a test sets the requested mode against it.
  PositionMode mode = PositionMode::OneWay;
  bool fail_mode = false;
  // Starts as Spot so that finding Futures afterwards proves that the default passed it.
  AssetType last_asset_type = AssetType::Spot;
};

std::string outcome(const Status& status) { return status ? "ok" : status.error().to_string(); }

// Each of these operations would need something the adapter does not have, such as a stable client
// ID, or is kept out of this transport on purpose. The defaults refuse with a message, often
// naming the call to use instead.
TEST(ExchangeAdapterDefaults, RefuseWithoutAnyRequest) {
  FakeAdapter adapter;
  EXPECT_EQ(outcome(adapter.close_all()),
            "close_all requires caller-owned enumeration and stable client IDs; use place_order(action=close)");
  EXPECT_EQ(outcome(adapter.close_position_side()),
            "close_position_side requires an explicit quantity and stable client ID; use place_order(action=close)");
  EXPECT_EQ(outcome(adapter.set_leverage("BTCUSDT", 5)),
            "account configuration writes are outside the hardened order transport");
  EXPECT_EQ(outcome(adapter.set_margin_mode("BTCUSDT", MarginMode::Isolated)),
            "account configuration writes are outside the hardened order transport");
  EXPECT_EQ(outcome(adapter.get_position_history("BTCUSDT", 10)),
            "position history is not supported by the hardened transport");
  EXPECT_EQ(outcome(adapter.cancel_all_orders()),
            "bulk cancellation requires caller-owned order IDs; use cancel_order/cancel_tpsl");
  // Refusing must not cost a request: none of the calls above may read rules or the position mode
  // before it answers.
  EXPECT_EQ(adapter.reads, 0);
}

// Setting the mode reads the current one and compares. A match is "ok", a difference is an error,
// and the account is not changed in either case.
TEST(ExchangeAdapterDefaults, PositionModeIsOnlyConfirmed) {
  FakeAdapter adapter;
  EXPECT_EQ(outcome(adapter.set_position_mode("BTCUSDT", PositionMode::OneWay)), "ok");
  // The caller gives no market, so the default has to choose one; position mode is asked for
  // futures.
  EXPECT_EQ(adapter.last_asset_type, AssetType::Futures);
  // The fake still reports OneWay, so the request for Hedge is refused, not carried out.
  EXPECT_EQ(outcome(adapter.set_position_mode("BTCUSDT", PositionMode::Hedge)),
            "position mode mismatch; mode changes are not performed by adapters");
  // A failed read must come back as its own error. Reported as "ok" it would confirm a mode nobody
  // had seen, and as a mismatch it would blame the account.
  adapter.fail_mode = true;
  EXPECT_EQ(outcome(adapter.set_position_mode("BTCUSDT", PositionMode::OneWay)), "position mode unavailable");
}

// The default builds the specification from get_instrument_rules, so an adapter that supplies
// rules needs no separate request for it.
TEST(ExchangeAdapterDefaults, ContractSpecificationComesFromTheRules) {
  FakeAdapter adapter;
  const auto specification = adapter.get_contract_specification("BTCUSDT", AssetType::Futures);
  ASSERT_TRUE(specification.ok());
  // The venue's spelling from the rules, not the BTCUSDT that was asked for.
  EXPECT_EQ(specification->symbol, "BTC-USDT-SWAP");
  EXPECT_EQ(specification->contract_size.to_string(), "0.01");
  EXPECT_EQ(specification->tick_size.to_string(), "0.1");
  EXPECT_EQ(specification->min_quantity.to_string(), "1");
  // An error from the rules is passed on unchanged.
  EXPECT_EQ(adapter.get_contract_specification("BAD", AssetType::Spot).error().to_string(),
            "unknown instrument BAD");
}

TEST(WriteGuard, ExchangeFirstThenEnvironment) {
  // Exchange and environment both differ here, and the exchange is the one reported, which fixes
  // the order of the two checks.
  EXPECT_EQ(outcome(check_write_target(Exchange::Okx, true, Exchange::Bybit, false)),
            "request exchange does not match adapter");
  // With the exchange equal, testnet against live is refused, so an order meant for one
  // environment cannot go to the other.
  EXPECT_EQ(outcome(check_write_target(Exchange::Okx, true, Exchange::Okx, false)),
            "request testnet does not match adapter environment");
  // A request that names no environment is accepted even by a testnet adapter: only a stated value
  // is compared.
  EXPECT_EQ(outcome(check_write_target(Exchange::Okx, true, Exchange::Okx, std::nullopt)), "ok");
  EXPECT_EQ(outcome(check_write_target(Exchange::Okx, false, Exchange::Okx, false)), "ok");
}

}  // namespace
}  // namespace duru::trader
