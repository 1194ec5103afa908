// Binding the facts of a run's chart symbol, once each and checked against what is already bound.
//
// A binder that fails leaves the binding as it was. Nothing is inferred or defaulted here: what the caller
// does not bind stays unbound.
#pragma once

#include <string>
#include <string_view>

#include "interpreter/chart_binding.hpp"
#include "support/error.hpp"
#include "support/time/timeframe.hpp"  // normalize_timeframe

namespace duru {

// A binding for the chart symbol with nothing bound yet.
ChartBinding new_chart_binding(std::string chart_symbol);

// At least one field, every field finite and positive, and a point value of exactly 1.
Status validate_symbol_metadata(const SymbolMetadata& metadata);

// Non-empty, without surrounding white space, and exactly the name of an IANA time zone.
Status validate_chart_timezone(std::string_view timezone);

// Re-checks the bound time zone, instrument type and metadata against the chart symbol.
Status check_chart_binding(const ChartBinding& binding);

Status bind_chart_currency(ChartBinding& binding, const std::string& identity, const std::string& code);
Status bind_chart_instrument_type(ChartBinding& binding, const std::string& identity, const std::string& type);
Status bind_chart_timezone(ChartBinding& binding, const std::string& identity, const std::string& timezone);
// `metadata.symbol` is ignored; the identity is stored in its place.
Status bind_symbol_metadata(ChartBinding& binding, const std::string& identity, SymbolMetadata metadata);

// Stores the dataset under (symbol, normalised timeframe) after checking its fields and bars.
Status bind_requested_dataset(ChartBinding& binding, RequestedDataset dataset);

}  // namespace duru
