// The built-in plain names: the variables listed here, and what the builtin tables of the interpreter know.
#include "setup/builtin_plain_names.hpp"

#include <array>
#include <string>

#include "interpreter/builtin_name_index.hpp"
#include "interpreter/strategy_constant_names.hpp"

namespace duru {
namespace {

// The built-in variables: the bar's series and price combinations, the bar's index and times, the calendar
// fields of the bar, the true range and the old spelling of the ticker id.
constexpr auto kBuiltinVariables = std::to_array<std::string_view>({
    "open", "high", "low", "close", "volume", "hl2", "hlc3", "ohlc4", "hlcc4", "tr",
    "time", "time_close", "timenow", "bar_index", "last_bar_index", "last_bar_time",
    "year", "month", "dayofmonth", "dayofweek", "weekofyear", "hour", "minute", "second",
    "tickerid",
});

}  // namespace

bool is_builtin_plain_name(std::string_view name) {
  if (name.find('.') != std::string_view::npos) return false;
  for (std::string_view variable : kBuiltinVariables) {
    if (variable == name) return true;
  }
  // Version 0 admits the rows of every version; no family matches a name without a dot.
  if (match_builtin_name(name, 0) || is_builtin_namespace(name)) return true;
  // A constant family answers for every member; a member name after the dot makes the family name one.
  return is_strategy_constant_name(std::string(name) + ".");
}

}  // namespace duru
