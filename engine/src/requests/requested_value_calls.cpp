// Requested value calls.
#include "requests/requested_value_calls.hpp"

#include <cmath>

#include "builtins/core/builtin_call.hpp"
#include "builtins/value/value_builtins.hpp"
#include "values/coercions.hpp"

namespace duru {

namespace {

// These values travel as the integer option of a call, which lets one function serve two builtins.
// They are set at registration and compared in cast and magnitude.
enum class Cast : int { Int, Float };
enum class Magnitude : int { Abs, Log };

// Arithmetic marks a gap with NaN and a column marks it with na. The logarithm of -1, for example,
// is NaN and comes out as na.
Value number_or_na(double x) { return std::isnan(x) ? Value::na() : Value::number(x); }

// A running sum over the numbers; an na entry is na and leaves the sum as it was.
std::vector<double> series_cum(std::span<const double> column) {
  std::vector<double> out(column.size());
  double sum = 0;
  for (std::size_t i = 0; i < column.size(); ++i) {
    // Adding a single NaN would turn the sum into NaN for all later bars, so the entry is skipped.
    // The numbers 1, NaN, 2 give 1, NaN, 3.
    if (std::isnan(column[i])) {
      out[i] = column[i];
      continue;
    }
    sum += column[i];
    out[i] = sum;
  }
  return out;
}

RequestedOutcome cum(const RequestedCall& call) {
  DURU_REQUESTED_TRY(std::vector<double> source, call.source(call.positional(0)));
  return std::optional<Column>(numbers_to_values(series_cum(source)));
}

RequestedOutcome magnitude(const RequestedCall& call) {
  DURU_REQUESTED_TRY(std::vector<double> source, call.source(call.positional(0)));
  Column out;
  out.reserve(source.size());
  const bool abs = call.option == static_cast<int>(Magnitude::Abs);
  for (double x : source) out.push_back(number_or_na(abs ? std::fabs(x) : std::log(x)));
  return std::optional<Column>(std::move(out));
}

RequestedOutcome fixnan(const RequestedCall& call) {
  DURU_REQUESTED_TRY(Column values, call.column(call.positional(0)));
  // The whole column is passed at once, because a gap is filled from an earlier bar and cannot be
  // settled entry by entry.
  return std::optional<Column>(fixnan_values(values));
}

RequestedOutcome cast(const RequestedCall& call) {
  DURU_REQUESTED_TRY(Column values, call.column(call.positional(0)));
  for (Value& entry : values) {
    DURU_TRY_ASSIGN(double x, to_number(entry));
    // Truncation goes toward zero: 2.7 gives 2 and -2.7 gives -2, where rounding down would give
    // -3. NaN passes through it and comes out as na.
    entry = number_or_na(call.option == static_cast<int>(Cast::Int) ? std::trunc(x) : x);
  }
  return std::optional<Column>(std::move(values));
}

RequestedOutcome na(const RequestedCall& call) {
  DURU_REQUESTED_TRY(Column values, call.column(call.positional(0)));
  for (Value& entry : values) entry = Value::boolean(is_na_value(entry));
  return std::optional<Column>(std::move(values));
}

RequestedOutcome nz(const RequestedCall& call) {
  DURU_REQUESTED_TRY(Column values, call.column(call.positional(0)));
  Column replacement;
  // The replacement is a column too, and a gap takes the entry of its own bar. If that entry is
  // na, the result stays na there.
  if (const Expression* written = call.positional(1)) {
    DURU_REQUESTED_TRY(replacement, call.column(written));
  } else {
    replacement.assign(values.size(), Value::number(0));
  }
  for (std::size_t i = 0; i < values.size(); ++i)
    if (is_na_value(values[i])) values[i] = replacement[i];
  return std::optional<Column>(std::move(values));
}

RequestedOutcome barssince(const RequestedCall& call) {
  DURU_REQUESTED_TRY(Column condition, call.column(call.positional(0)));
  // Empty until the first match, which keeps "no match yet" apart from a match at bar 0.
  std::optional<std::size_t> last;
  // Entry k is read before it is overwritten and not needed again, so one column serves as input
  // and output. False, true, false, false gives na, 0, 1, 2.
  for (std::size_t k = 0; k < condition.size(); ++k) {
    if (selects(condition[k])) last = k;
    condition[k] = last ? Value::number(static_cast<double>(k - *last)) : Value::na();
  }
  return std::optional<Column>(std::move(condition));
}

// Each bar gives the source of the match `occurrence` places before the newest one, once there are that many.
RequestedOutcome valuewhen(const RequestedCall& call) {
  DURU_TRY_ASSIGN(ValuewhenArgs bound, bind_valuewhen_args(call.args()));
  // The occurrence is one count for the whole call, while condition and source are columns.
  DURU_REQUESTED_TRY(std::uint64_t occurrence, call.length(bound.occurrence));
  DURU_REQUESTED_TRY(Column condition, call.column(bound.condition));
  DURU_REQUESTED_TRY(Column source, call.column(bound.source));
  std::vector<std::size_t> matches;
  Column out(condition.size(), Value::na());
  for (std::size_t k = 0; k < condition.size(); ++k) {
    // The current bar is recorded before the lookup, so occurrence 0 on a matching bar gives that
    // bar's own source.
    if (selects(condition[k])) matches.push_back(k);
    // The size test also keeps the unsigned subtraction from wrapping. With matches at bars 2, 5
    // and 9, occurrence 1 gives index 3 - 1 - 1 = 1, which is bar 5; occurrence 3 leaves na.
    if (matches.size() > occurrence) out[k] = source[matches[matches.size() - 1 - occurrence]];
  }
  return std::optional<Column>(std::move(out));
}

}  // namespace

// An option must come from the enum its function compares with. Both enums start at 0, so a mix-up
// would pass unnoticed.
void add_requested_value_calls(RequestedBuiltinTable& table) {
  add_requested_builtin(table, {"cum", "ta.cum"}, cum);
  add_requested_builtin(table, {"abs", "math.abs"}, magnitude, static_cast<int>(Magnitude::Abs));
  add_requested_builtin(table, {"log", "math.log"}, magnitude, static_cast<int>(Magnitude::Log));
  add_requested_builtin(table, {"fixnan", "ta.fixnan"}, fixnan);
  add_requested_builtin(table, {"int"}, cast, static_cast<int>(Cast::Int));
  add_requested_builtin(table, {"float"}, cast, static_cast<int>(Cast::Float));
  add_requested_builtin(table, {"na"}, na);
  add_requested_builtin(table, {"nz"}, nz);
  add_requested_builtin(table, {"barssince", "ta.barssince"}, barssince);
  add_requested_builtin(table, {"valuewhen", "ta.valuewhen"}, valuewhen);
}

}  // namespace duru
