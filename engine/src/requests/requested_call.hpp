// A builtin call met in a requested context, and the readers of its arguments over the requested bars.
//
// Arguments count by position among those written without a name. Each reader evaluates its argument as a
// column and answers a value, nothing (the argument has no requested form, or not the form the call needs:
// the call is then not handled) or an error, which ends the call. A source is a column of numbers with na as
// NaN; a length, number or flag must hold one value over all bars (see requested_constants.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <initializer_list>
#include <unordered_map>
#include <vector>

#include "requests/requested_evaluator.hpp"

namespace duru {

struct RequestedCall {
  Engine& engine;
  const Expression& expression;  // the call node
  const Call& call;
  std::string_view name;  // the callee as written
  const RequestedSeries& context;
  const RequestedScope& scope;
  unsigned depth;
  int option = 0;  // what the dispatch table's entry gives the handler

  std::size_t bars() const { return context.bars.size(); }
  std::span<const CallArg> args() const { return call.args; }
  const Expression* positional(std::size_t k) const;
  // The argument named `named`, else the positional argument k.
  const Expression* named_else_positional(std::string_view named, std::size_t k) const;

  // A missing argument (null) reads as nothing.
  RequestedOutcome column(const Expression* argument) const;
  Result<std::optional<std::vector<double>>> source(const Expression* argument) const;
  Result<std::optional<std::uint64_t>> length(const Expression* argument) const;
  Result<std::optional<double>> number(const Expression* argument) const;
  Result<std::optional<bool>> flag(const Expression* argument) const;
  // An optional constant: `absent` when the argument is not written.
  Result<std::optional<std::uint64_t>> length_or(const Expression* argument, std::uint64_t absent) const;
  Result<std::optional<bool>> flag_or(const Expression* argument, bool absent) const;

  // The context's min tick, else the chart's.
  double min_tick() const;
};

// The bars' fields as number columns, for the kernels that read candles.
struct RequestedBarColumns {
  std::vector<double> high, low, close, volume;
  explicit RequestedBarColumns(const std::vector<RequestedBar>& bars);
};

// A column of Bool from a kernel's flags.
Column bools_to_values(const std::vector<bool>& flags);

// The dispatch of requested builtin calls: the callee name as written to its handler, with the option the
// handler is given (a direction, a mode, a variant of one computation).
using RequestedHandler = RequestedOutcome (*)(const RequestedCall&);
struct RequestedBuiltin {
  RequestedHandler handler = nullptr;
  int option = 0;
};
using RequestedBuiltinTable = std::unordered_map<std::string_view, RequestedBuiltin>;

// Enters every name of `names` with one handler and option.
void add_requested_builtin(RequestedBuiltinTable& table, std::initializer_list<std::string_view> names,
                           RequestedHandler handler, int option = 0);

}  // namespace duru

// Binds the value of a Result<std::optional<T>> to `lhs`; returns its error, or not handled when it is empty.
#define DURU_REQUESTED_TRY(lhs, expr) DURU_REQUESTED_TRY_IMPL(DURU_CONCAT(duru_requested_, __LINE__), lhs, expr)
#define DURU_REQUESTED_TRY_IMPL(tmp, lhs, expr) \
  auto tmp = (expr);                            \
  if (!tmp) return std::move(tmp).error();      \
  if (!tmp.value()) return not_handled();       \
  lhs = std::move(*std::move(tmp).value())
