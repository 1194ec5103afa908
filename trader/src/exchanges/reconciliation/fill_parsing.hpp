// Reading one venue execution record into an ExchangeFill.
//
// A fill is taken only when its fee can be stated as one amount in one currency: point fees, extra fee
// components and several fee currencies are refused rather than guessed, because the fill ledger sums fees
// per currency and a wrong one would never be noticed. Figures stay as the venue reported them (quantity in
// its unit, fee with its sign); the ingestion converts them.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "common/decimal.hpp"
#include "support/error.hpp"
#include "wire/enumerations.hpp"

namespace duru::trader {

struct ExchangeFill {
  std::string trade_id;
  std::string order_id;  // for a strategy order's execution, the child order's ID
  std::string symbol;    // the venue's instrument name
  std::string fee_currency;
  std::optional<std::string> client_order_id;  // set by the fill fetch, never by the parse
  std::int64_t timestamp = 0;                  // Unix milliseconds
  Decimal price;                               // above zero
  Decimal quantity;                            // absolute, in the venue's unit
  Decimal fee;                                 // the venue's sign
  OrderSide side = OrderSide::Buy;
};

// One record of OKX, Binance, Bitget, Gate.io or Bybit. Its own refusals: "point-denominated fee cannot be
// represented as a single currency fee", "additional fee components require manual reconciliation", "fill
// side unavailable", "fill fee missing", "missing exchange result list", "multiple fill fee currencies cannot
// be represented as a single fee", "timestamp overflow"; otherwise the readers' messages.
Result<ExchangeFill> parse_fill(Exchange exchange, const nlohmann::json& record, AssetType asset_type);

}  // namespace duru::trader
