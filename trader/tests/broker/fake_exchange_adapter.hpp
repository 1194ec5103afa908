// A scripted venue for the broker's tests: every adapter the broker opens answers from one shared script and
// writes each call it receives into one log, so a test sees which requests an operation made and in what
// order, and which it did not make.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "broker/broker_context.hpp"

namespace duru::trader::testing {

struct FakeVenue {
  Result<AccountBalances> balances = AccountBalances{};
  Result<AccountPositions> positions = AccountPositions{};
  Result<AccountOpenOrders> open_orders = AccountOpenOrders{};
  Result<AccountProtectionOrders> protection_orders = AccountProtectionOrders{};
  Result<AccountTradeHistory> trade_history = AccountTradeHistory{};
  Result<InstrumentRules> rules = EngineError("rules not scripted");
  Result<PositionMode> position_mode = PositionMode::OneWay;
  Result<LeverageConfiguration> leverage = LeverageConfiguration{1};
  // The answer to every protection placement; protection cancellations answer one per call, in order, and
  // fail once the script is used up.
  Result<SetTpSlResult> tpsl = EngineError("set_tpsl not scripted");
  // The answer to every order placement.
  Result<PlaceOrderResult> placement = EngineError("place_order not scripted");
  std::deque<Result<CancelTpSlResult>> tpsl_cancellations;
  // Order look-ups answer one per call, in order, the last answer repeating; an empty script fails the call.
  std::deque<Result<ExchangeOrderStatus>> order_statuses;
  std::deque<Result<std::vector<ExchangeFill>>> order_fills;
  // For operations that ask about several orders: answers by the exchange order ID asked for (the client order
  // ID when none is), used in place of the answers in sequence once any is given; an ID they do not name is
  // not found.
  std::map<std::string, Result<ExchangeOrderStatus>> order_statuses_by_id;
  std::map<std::string, Result<std::vector<ExchangeFill>>> order_fills_by_id;
  // The answer to every order cancellation.
  Result<CancelOrderResult> cancellation = EngineError("cancel_order not scripted");
  // What a protection cancellation changes at the venue, run after each cancel_tpsl call.
  std::function<void(FakeVenue&)> after_tpsl_cancel;

  // One line per call: the operation's name and its arguments, "-" for an absent one.
  std::vector<std::string> calls;
  // The signing deadlines the broker gave its adapters, in order.
  std::vector<std::int64_t> write_deadlines;
  // One line per opened adapter: "<venue> demo" or "<venue> live".
  std::vector<std::string> opened;
};

inline std::string arg_text(const std::optional<std::string>& text) { return text ? *text : "-"; }
inline std::string arg_text(std::optional<AssetType> asset_type) {
  return asset_type ? std::string(variant_name(*asset_type)) : "-";
}

class FakeExchangeAdapter final : public ExchangeAdapter {
 public:
  explicit FakeExchangeAdapter(std::shared_ptr<FakeVenue> venue) : venue_(std::move(venue)) {}

  Result<InstrumentRules> get_instrument_rules(std::string_view symbol, AssetType asset_type) override {
    log("get_instrument_rules " + std::string(symbol) + " " + arg_text(asset_type));
    return venue_->rules;
  }
  Result<PositionMode> get_position_mode(std::string_view symbol, AssetType asset_type) override {
    log("get_position_mode " + std::string(symbol) + " " + arg_text(asset_type));
    return venue_->position_mode;
  }
  Result<AccountPositions> get_positions() override {
    log("get_positions");
    return venue_->positions;
  }
  Result<AccountBalances> get_balances() override {
    log("get_balances");
    return venue_->balances;
  }
  Result<AccountBalances> get_balances_for(AssetType asset_type) override {
    log("get_balances_for " + arg_text(asset_type));
    return venue_->balances;
  }
  Result<LeverageConfiguration> get_leverage_configuration(std::string_view symbol, AssetType asset_type) override {
    log("get_leverage_configuration " + std::string(symbol) + " " + arg_text(asset_type));
    return venue_->leverage;
  }
  Result<AccountTradeHistory> get_trade_history(const std::optional<std::string>& symbol,
                                                std::optional<AssetType> asset_type, std::uint32_t limit) override {
    log("get_trade_history " + arg_text(symbol) + " " + arg_text(asset_type) + " " + std::to_string(limit));
    return venue_->trade_history;
  }
  Result<AccountOpenOrders> get_open_orders(const std::optional<std::string>& symbol,
                                            std::optional<AssetType> asset_type) override {
    log("get_open_orders " + arg_text(symbol) + " " + arg_text(asset_type));
    return venue_->open_orders;
  }
  Result<AccountProtectionOrders> get_protection_orders(const std::optional<std::string>& symbol,
                                                        std::optional<AssetType> asset_type) override {
    log("get_protection_orders " + arg_text(symbol) + " " + arg_text(asset_type));
    return venue_->protection_orders;
  }

  // Protection writes log their whole request (credentials redacted) and answer from the script.
  Result<SetTpSlResult> set_tpsl(const SetTpSlRequest& request) override {
    log("set_tpsl " + set_tpsl_request_print_json(request).dump());
    return venue_->tpsl;
  }
  Result<CancelTpSlResult> cancel_tpsl(const CancelTpSlRequest& request) override {
    log("cancel_tpsl " + cancel_tpsl_request_print_json(request).dump());
    if (venue_->tpsl_cancellations.empty()) return EngineError("cancel_tpsl not scripted");
    Result<CancelTpSlResult> answer = std::move(venue_->tpsl_cancellations.front());
    venue_->tpsl_cancellations.pop_front();
    if (venue_->after_tpsl_cancel) venue_->after_tpsl_cancel(*venue_);
    return answer;
  }

  // An order placement logs its whole request (credentials redacted) and answers from the script.
  Result<PlaceOrderResult> place_order(const OrderRequest& request) override {
    log("place_order " + order_request_print_json(request).dump());
    return venue_->placement;
  }

  // Order reads log their arguments; the cancellation logs its whole request (credentials redacted).
  Result<ExchangeOrderStatus> get_order_status(std::string_view symbol, AssetType asset_type,
                                               const std::optional<std::string>& exchange_order_id,
                                               const std::optional<std::string>& client_order_id) override {
    log("get_order_status " + std::string(symbol) + " " + arg_text(asset_type) + " " + arg_text(exchange_order_id) +
        " " + arg_text(client_order_id));
    if (!venue_->order_statuses_by_id.empty()) {
      return by_id(venue_->order_statuses_by_id, exchange_order_id, client_order_id);
    }
    return next_answer(venue_->order_statuses, "get_order_status");
  }
  Result<std::vector<ExchangeFill>> get_order_fills(std::string_view symbol, AssetType asset_type,
                                                    const std::optional<std::string>& exchange_order_id,
                                                    const std::optional<std::string>& client_order_id) override {
    log("get_order_fills " + std::string(symbol) + " " + arg_text(asset_type) + " " + arg_text(exchange_order_id) +
        " " + arg_text(client_order_id));
    if (!venue_->order_fills_by_id.empty()) {
      return by_id(venue_->order_fills_by_id, exchange_order_id, client_order_id);
    }
    return next_answer(venue_->order_fills, "get_order_fills");
  }
  void sign_writes_by(std::int64_t unix_ms) override { venue_->write_deadlines.push_back(unix_ms); }
  Result<CancelOrderResult> cancel_order(const CancelOrderRequest& request) override {
    log("cancel_order " + cancel_order_request_print_json(request).dump());
    return venue_->cancellation;
  }

 private:
  template <class T>
  static Result<T> next_answer(std::deque<Result<T>>& script, const char* name) {
    if (script.empty()) return EngineError(std::string(name) + " not scripted");
    Result<T> answer = script.front();
    if (script.size() > 1) script.pop_front();
    return answer;
  }
  void log(std::string call) { venue_->calls.push_back(std::move(call)); }
  template <class T>
  static Result<T> by_id(const std::map<std::string, Result<T>>& script,
                         const std::optional<std::string>& exchange_order_id,
                         const std::optional<std::string>& client_order_id) {
    const auto found = script.find(exchange_order_id ? *exchange_order_id : arg_text(client_order_id));
    if (found == script.end()) return EngineError("OKX API error: 51603 order does not exist");
    return found->second;
  }
  std::shared_ptr<FakeVenue> venue_;
};

// An opener that hands out adapters over the venue and records each opening.
inline AdapterOpener fake_adapter_opener(std::shared_ptr<FakeVenue> venue) {
  return [venue](Exchange exchange, const ApiCredentials&, bool demo) -> Result<std::unique_ptr<ExchangeAdapter>> {
    venue->opened.push_back(std::string(variant_name(exchange)) + (demo ? " demo" : " live"));
    return std::unique_ptr<ExchangeAdapter>(std::make_unique<FakeExchangeAdapter>(venue));
  };
}

}  // namespace duru::trader::testing
