// The paged searches two venues need to find a strategy order: Gate.io by client order ID through its open
// and finished price-triggered orders, Bitget through its open strategies, its retained history and the
// strategy's sub-orders.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "exchanges/transport/hardened_adapter.hpp"
#include "support/error.hpp"

namespace duru::trader {

// Pages of at most 100 entries each listing a venue offers to one search.
inline constexpr int kMaxStrategyPages = 100;

// The first Gate.io price-triggered order whose initial order's "text" is `client_order_id`.
Result<nlohmann::json> search_gate_strategy_by_client_id(const HardenedAdapter& adapter,
                                                         const std::string& venue_symbol,
                                                         const std::string& client_order_id);

// A Bitget strategy record, checked against the IDs and symbol, with its sub-order IDs and a side (its own,
// the first child's, or the close direction of its position side).
struct BitgetStrategy {
  nlohmann::json record;
  std::vector<std::string> child_order_ids;
};

Result<BitgetStrategy> search_bitget_strategy(const HardenedAdapter& adapter, const std::string& venue_symbol,
                                              const std::optional<std::string>& venue_id,
                                              const std::optional<std::string>& client_order_id);

}  // namespace duru::trader
