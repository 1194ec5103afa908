// Closing an instance's inventory and cancelling its open entries, each as the broker's durable operations.
//
// A close always takes the whole inventory the instance's own confirmed fills built, in one market order: the
// instance never holds part of a position and never closes what it cannot prove it owns.
#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "common/decimal.hpp"
#include "support/error.hpp"

namespace duru::trader {

// The durable market order that closes a non-zero signed inventory `position`: the given operation id, the
// instance's account and symbol, its market, "sell" for a long and "buy" for a short, |position| with its
// scale kept, action "close", the summary's "entry_id" (null when absent) and leverage 1. No "price" key.
nlohmann::json build_close_order_request(const std::string& operation_id, const nlohmann::json& instance,
                                         const nlohmann::json& summary, const Decimal& position);

}  // namespace duru::trader
