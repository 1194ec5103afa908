// Integers read out of stored records and request bodies, where JSON gives no fixed integer width: a value is
// used only when it is a JSON integer (never a number with a fraction or an exponent) inside the range asked for.
#pragma once

#include <cstdint>
#include <optional>

#include <nlohmann/json_fwd.hpp>

namespace duru::trader {

// A JSON integer within the signed 64-bit range (times in Unix milliseconds); none for anything else.
std::optional<std::int64_t> json_signed_integer(const nlohmann::json& value);

// A JSON integer of zero or more (counts such as "warmup" or "journal_seq"); none for anything else.
std::optional<std::uint64_t> json_count(const nlohmann::json& value);

}  // namespace duru::trader
