// The bar of a timeframe that contains an instant (its bucket): where it opens and where it closes.
//
// Buckets are laid out on the local calendar of a zone (absent: UTC) and converted back to instants, so a
// one-day bucket across a change of UTC offset lasts 23 or 25 hours, and a boundary that falls into a local
// time the zone skips is an error rather than a shifted time. Seconds and minutes buckets restart at every
// local midnight, days at every 1 January, weeks on Mondays counted from 1970-01-05, months from January of
// year 0. These are the engine's one definition of "the same bar of a higher timeframe".
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "support/error.hpp"
#include "support/time/timeframe.hpp"

namespace duru {

// The open time (ms) of the bucket of the timeframe text that contains `time_ms`. A text that is not a
// timeframe fails with "invalid timeframe: " followed by the text.
Result<std::int64_t> bar_open_time(std::int64_t time_ms, std::string_view timeframe,
                                   std::optional<std::string_view> zone);

// The close time (ms) of that bucket: its open plus the period on the local calendar; a days bucket ends at
// the latest on the next 1 January.
Result<std::int64_t> bar_close_time(std::int64_t time_ms, std::string_view timeframe,
                                    std::optional<std::string_view> zone);

// The same for a timeframe already read.
Result<std::int64_t> bar_open_time(std::int64_t time_ms, Timeframe timeframe, std::optional<std::string_view> zone);
Result<std::int64_t> bar_close_time(std::int64_t time_ms, Timeframe timeframe, std::optional<std::string_view> zone);

}  // namespace duru
