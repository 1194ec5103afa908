// Argument readers of requested builtin calls.
#include "requests/requested_call.hpp"

#include "builtins/core/builtin_call.hpp"
#include "builtins/ta/series_kernels.hpp"
#include "interpreter/builtin_names.hpp"
#include "requests/requested_constants.hpp"

namespace duru {

// Turns the written arguments of a builtin call into what its handler needs: a column, a number
// series or one constant. The readers build on each other: `source` goes through `column`, and
// `length`, `number` and `flag` go through the constant readers, so an argument is evaluated with
// the call's own context, scope and depth. The rest of the code splits bars into number columns,
// turns flags into values and fills the dispatch table.
const Expression* RequestedCall::positional(std::size_t k) const { return positional_arg(call.args, k); }

const Expression* RequestedCall::named_else_positional(std::string_view named, std::size_t k) const {
  // The qualification is needed: inside the class the member of the same name hides the free
  // function.
  return duru::named_else_positional(call.args, named, k);
}

RequestedOutcome RequestedCall::column(const Expression* argument) const {
  if (!argument) return not_handled();
  return eval_requested_expression(engine, *argument, context, scope, depth);
}

Result<std::optional<std::vector<double>>> RequestedCall::source(const Expression* argument) const {
  DURU_TRY_ASSIGN(std::optional<Column> values, column(argument));
  if (!values) return std::optional<std::vector<double>>();
  return values_to_f64_series(*values);
}

Result<std::optional<std::uint64_t>> RequestedCall::length(const Expression* argument) const {
  if (!argument) return std::optional<std::uint64_t>();
  return requested_constant_integer(engine, *argument, context, scope, depth);
}

Result<std::optional<double>> RequestedCall::number(const Expression* argument) const {
  if (!argument) return std::optional<double>();
  return requested_constant_number(engine, *argument, context, scope, depth);
}

Result<std::optional<bool>> RequestedCall::flag(const Expression* argument) const {
  if (!argument) return std::optional<bool>();
  return requested_constant_bool(engine, *argument, context, scope, depth);
}

// `absent` stands in only for an argument that is not written. One that is written but varies over
// the bars still gives nothing, so the call is not handled rather than run with the default.
Result<std::optional<std::uint64_t>> RequestedCall::length_or(const Expression* argument, std::uint64_t absent) const {
  if (!argument) return std::optional<std::uint64_t>(absent);
  return length(argument);
}

Result<std::optional<bool>> RequestedCall::flag_or(const Expression* argument, bool absent) const {
  if (!argument) return std::optional<bool>(absent);
  return flag(argument);
}

double RequestedCall::min_tick() const { return context.min_tick ? *context.min_tick : syminfo_mintick(engine); }

// The four columns stay parallel: entry i of each comes from bar i.
RequestedBarColumns::RequestedBarColumns(const std::vector<RequestedBar>& bars) {
  for (std::vector<double>* c : {&high, &low, &close, &volume}) c->reserve(bars.size());
  for (const RequestedBar& bar : bars) {
    high.push_back(bar.high);
    low.push_back(bar.low);
    close.push_back(bar.close);
    volume.push_back(bar.volume);
  }
}

Column bools_to_values(const std::vector<bool>& flags) {
  Column out;
  out.reserve(flags.size());
  for (bool b : flags) out.push_back(Value::boolean(b));
  return out;
}

// Assigns through the index operator, so a name already in the table gets the new handler and
// option.
void add_requested_builtin(RequestedBuiltinTable& table, std::initializer_list<std::string_view> names,
                           RequestedHandler handler, int option) {
  for (std::string_view name : names) table[name] = RequestedBuiltin{handler, option};
}

}  // namespace duru
