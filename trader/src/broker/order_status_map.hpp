// The venues' own order status words mapped onto the broker's.
#pragma once

#include <string_view>

#include "common/decimal.hpp"

namespace duru::trader {

// The native word is ASCII lower-cased and stripped of "_", "-" and " " (PARTIALLY_FILLED, Partially Filled
// and partially-filled read alike), then: a resting word ("new", "live", "open", "pending", "working",
// "untriggered") gives "partially_filled" once anything is filled, else "accepted"; a partial-fill word
// "partially_filled"; a filled word "filled" only when the filled quantity equals an ordered quantity above
// zero, since a venue that calls an order filled with quantities that disagree has not told the truth about
// one of them ("unknown" then); a cancel or expiry word "cancelled"; a rejection word "rejected"; anything
// else, the empty word included, "unknown". Never "prepared".
std::string_view map_exchange_order_status(std::string_view native, const Decimal& ordered, const Decimal& filled);

}  // namespace duru::trader
