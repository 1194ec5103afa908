// Finding an instrument's record and its filters in a venue listing, and precision fields read as steps.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string_view>

#include "common/decimal.hpp"
#include "support/error.hpp"

namespace duru::trader {

// A field giving a number of decimal places (text or number: an optional "+" and digits within 32 bits, else
// "invalid instrument precision" over the parse failure; above 28: "instrument precision exceeds Decimal
// capacity") as the step 1 at that scale: 0 gives 1, 4 gives 0.0001.
Result<Decimal> read_precision_step(const nlohmann::json& record, std::string_view name);

// The first filter whose "filterType" text is `type`; filters without a readable type are skipped. None:
// "missing required instrument filter".
Result<const nlohmann::json*> find_instrument_filter(const nlohmann::json& filters, std::string_view type);

// The first element whose `key` field, read as text, is exactly `value`; elements whose field is missing,
// null or unreadable are skipped. Null when there is none.
const nlohmann::json* find_record_by_text(const nlohmann::json& list, std::string_view key,
                                          std::string_view value);

}  // namespace duru::trader
