// The rules an instance configuration must satisfy before an instance is created or started.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "support/error.hpp"

namespace duru::trader {

// The largest script source an instance takes, in bytes.
inline constexpr std::size_t kMaxInstanceSourceBytes = 1048576;

// The checks in a fixed order, the first failure returned: required texts; the symbol; the market; the source
// size; the budget and the four risk limits (decimal text above zero, the price deviation at most 10000 basis
// points); leverage 1 when given as a count; warm-up 1000..100000 when given as a count; the timeframe; the
// parameters an object when given; the script's live admission, whose provable warm-up the configured one must
// cover; and last no credential or routing key at all, whatever its value. Only the admission compiles.
Status validate_instance_configuration(const nlohmann::json& configuration);

}  // namespace duru::trader
