// The arguments of time() and time_close() called as functions: timeframe, session, timezone and bars_back.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "builtins/core/builtin_call.hpp"

namespace duru {

struct TimeCallArguments {
  std::string timeframe;                // the chart's timeframe for an empty text
  std::optional<std::string> session;   // a non-empty session text that parses
  std::optional<std::string> timezone;  // a non-empty zone text that resolves
};

// Reads the arguments of `name` ("time" or "time_close"). Positional arguments come first: the timeframe,
// then the session (or bars_back when the value is a number), then the zone (or bars_back when a number),
// then bars_back; named ones by their names. Every argument but the timeframe is evaluated before it is
// classified, in source order. An empty session or zone is the same as none; bars_back must be 0. Every
// message starts with the builtin's name.
Result<TimeCallArguments> eval_time_call(Engine& engine, const BuiltinCall& call, std::string_view name);

}  // namespace duru
