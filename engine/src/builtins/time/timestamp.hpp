// timestamp(): an instant from a date text, or from calendar fields in a zone, with month and day overflow
// carried into the next unit.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "builtins/core/builtin_call.hpp"

namespace duru {

// Date-text form: a named dateString, or one positional string without a named year. Field form otherwise:
// an optional zone (named, or a first positional string), then year, month, day, hour, minute, second.
Result<Value> builtin_timestamp(Engine& engine, const BuiltinCall& call);

// The instant in ms of a local wall-clock time (seconds since 1970-01-01 local) in a zone (absent: UTC). A
// time the zone passes twice takes the later instant; a time it skips takes the offset in force after the gap.
Result<std::int64_t> timestamp_local_to_utc(std::int64_t local_seconds, std::optional<std::string_view> zone);

}  // namespace duru
