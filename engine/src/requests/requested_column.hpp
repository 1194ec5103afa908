// Columns, the unit of work of requested evaluation: one Value per bar of a requested series, oldest first. A
// requested expression is computed once over all of its bars; a value that does not vary is repeated.
//
// An evaluation has three outcomes, carried as a Result of an optional column: a column; nothing (the
// expression lies outside what can be evaluated over requested bars; not an error, the caller decides what
// follows); or an EngineError, which ends the evaluation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "collections/matrix_storage.hpp"  // numbers_to_values: numbers as a column, NaN becoming na
#include "interpreter/builtin_names.hpp"
#include "interpreter/chart_binding.hpp"
#include "support/error.hpp"
#include "values/value.hpp"

namespace duru {

using Column = std::vector<Value>;
using RequestedOutcome = Result<std::optional<Column>>;

inline RequestedOutcome not_handled() { return std::optional<Column>(); }

// The value of a built-in price series at one bar (hl2, hlc3 and ohlc4 computed from the bar's prices).
double requested_field(const RequestedBar& bar, BuiltinSeriesCode code);

// The column of a built-in series: entry i is the series at bar i - offset, na while i < offset.
Column collect_requested_values(const std::vector<RequestedBar>& bars, BuiltinSeriesCode code,
                                std::uint64_t offset);

// The open times of the bars as Numbers.
Column numbers_from_bar_times(const std::vector<RequestedBar>& bars);

// Entry i of `first` where entry i of the condition is not na and reads as true, else entry i of `second`
// (a condition that does not read as a bool counts as false). The three columns have one length.
Column select_values_by_condition(const Column& condition, const Column& first, const Column& second);

// A copy in which every na entry (a Number holding NaN too) is the last entry before it that was not na; na
// before the first such entry.
Column fixnan_values(const Column& column);

// Number, Bool, String, Color or na: the kinds a chart value or a requested scalar may have to be repeated
// or carried over requested bars.
bool is_scalar_value(const Value& value);

// Whether a condition entry selects: not na and true under to_bool (a coercion error counts as false).
bool selects(const Value& condition);

}  // namespace duru
