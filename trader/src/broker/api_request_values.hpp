// Two small readings the HTTP API makes of its requests: whether an instance was made from a deployment,
// and the integer of a query value.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace duru::trader {

// True when there is no instance record, or its "deployment_id" is missing or null: the instance was created
// directly, not from a deployment (whose instances start through their deployment).
bool lacks_deployment_id(const nlohmann::json* instance);

// An optional "+" or "-" and at least one ASCII digit, nothing else, within a signed 64-bit integer; none for
// any other text (a lone sign, blanks, an overflow) and for no text.
std::optional<std::int64_t> parse_integer_text(std::optional<std::string_view> text);

}  // namespace duru::trader
