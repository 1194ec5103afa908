// str.format_time and its formatter of date-time patterns ("yyyy-MM-dd'T'HH:mm:ssZ"): runs of a letter give
// one field each, the run's length setting the width or the form, and text between single quotes is copied.
#pragma once

#include <string>
#include <string_view>

#include "builtins/core/builtin_call.hpp"
#include "support/time/time_zone.hpp"

namespace duru {

// The local date and time of `time` written by the pattern. Letters without a meaning are copied as they
// are; fails on an unclosed quote and on four or more "z".
Result<std::string> format_time_pattern(const ZonedDateTime& time, std::string_view pattern);

// Arguments time, format and timezone (positional or named). A na time gives "na"; the zone defaults to the
// chart's ("syminfo.timezone"), then UTC; the format to "yyyy-MM-dd'T'HH:mm:ssZ".
Result<Value> builtin_str_format_time(Engine& engine, const BuiltinCall& call);

// Puts str.format_time's handler into the table.
void register_time_pattern_builtins(BuiltinHandlerTable& table);

}  // namespace duru
