// What plain identifiers and dotted names mean: user variables first, then built-in series and constants.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "syntax/ast.hpp"
#include "interpreter/engine_state.hpp"
#include "support/error.hpp"
#include "values/value.hpp"

namespace duru {

// The value of an identifier; Na for an unknown name. Never fails.
Value eval_identifier(const Engine& engine, NameId name);
Value eval_identifier(const Engine& engine, std::string_view name);
// Where eval_identifier finds the value of a name that is none of the known names (which it may treat
// specially): the value in place, or null when it finds none (the name then reads as na).
const Value* find_plain_identifier(const Engine& engine, NameId name);
// find_plain_identifier of a name that is no local of the current call: the scope's entry, the saved
// scopes' from the innermost outwards, then the value kept from earlier bars.
const Value* find_nonlocal_identifier(const Engine& engine, NameId name);

// The same lookup as a number: nothing for an unknown or na name, the number, or a coercion error.
std::optional<Result<double>> builtin_series_value(const Engine& engine, NameId name);
std::optional<Result<double>> builtin_series_value(const Engine& engine, std::string_view name);

// The value of a dotted name; Na for an unknown one. Never fails (display paths are checked by the
// evaluator).
Value resolve_dotted_name(Engine& engine, const PathPlan& plan);
Value resolve_dotted_name(Engine& engine, const std::vector<std::string>& segments);

enum class BuiltinSeriesCode : std::uint8_t {
  Open = 0,
  High = 1,
  Low = 2,
  Close = 3,
  Volume = 4,
  Hl2 = 5,
  Hlc3 = 6,
  Ohlc4 = 7,
  Time = 8,
  TimeClose = 9,
};

struct BuiltinSeriesRef {
  BuiltinSeriesCode code;
  std::uint64_t offset;
};

// A price series operand (close, close[2]) with a constant non-negative whole offset, or nothing.
std::optional<BuiltinSeriesRef> builtin_series_ref(const Expression& expression);

// False when a declaration, a local of the current call or a declared type shadows the name.
bool is_unshadowed_builtin_name(const Engine& engine, std::string_view name,
                                const std::vector<std::string>& first_declared,
                                const std::vector<std::string>& second_declared);

// "syminfo.mintick" of the built-in values when it is a number, else 0.01.
double syminfo_mintick(const Engine& engine);

}  // namespace duru
