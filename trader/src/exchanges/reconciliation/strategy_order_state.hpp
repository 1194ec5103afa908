// Reading one venue strategy (conditional) order record into an ExchangeOrderStatus.
//
// A strategy order trades only through the orders it creates when it triggers, so the record read here has
// no fills of its own: filled quantity zero and no average price until the children are checked. Its
// exchange order ID takes the "algo:" form, which tells every later lookup to ask the strategy namespace.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>

#include "exchanges/reconciliation/exchange_order_status.hpp"
#include "support/error.hpp"
#include "wire/enumerations.hpp"

namespace duru::trader {

inline constexpr std::string_view kStrategyIdPrefix = "algo:";

// The venue ID inside an exchange order ID: every leading "algo:" removed.
std::string_view strip_strategy_prefix(std::string_view exchange_order_id);

// A JSON boolean as itself; a text that is "true" or "yes" in any ASCII case as true and any other text as
// false; anything else as absent.
std::optional<bool> read_flag_value(const nlohmann::json& value);

// The strategy record of OKX, Binance, Bitget or Gate.io, whose instrument must be `venue_symbol`
// ("protection symbol mismatch"). Other failures: the readers' messages, "missing trigger initial order"
// (Gate.io), "unexpected algo venue" (Bybit).
Result<ExchangeOrderStatus> parse_strategy_order_state(Exchange exchange, const nlohmann::json& record,
                                                       std::string_view venue_symbol);

}  // namespace duru::trader
