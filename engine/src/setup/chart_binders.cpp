// The chart binders and the checks they share.
#include "setup/chart_binders.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "support/text_trim.hpp"
#include "support/time/time_zone.hpp"

namespace duru {
namespace {

// Rejects NaN and both infinities as well as zero and negative numbers.
bool finite_positive(double v) {
  return std::isfinite(v) && v > 0;
}

// Non-empty, without surrounding white space, and exactly the chart symbol.
bool names_chart(const ChartBinding& binding, const std::string& identity) {
  // The trim test still matters next to the equality: a chart symbol that itself has surrounding
  // spaces would equal its identity, and is refused here.
  return !identity.empty() && trim(identity) == identity && identity == binding.symbol;
}

// Accepts the letters A to Z at any length: `USD` passes, while `usd`, `US1` and an empty code do
// not.
bool is_uppercase_code(const std::string& code) {
  if (code.empty()) return false;
  for (char c : code) {
    if (c < 'A' || c > 'Z') return false;
  }
  return true;
}

// Every bound dataset of `symbol` must be in `timezone`.
Status check_dataset_timezones(const ChartBinding& binding, const std::string& symbol, const std::string& timezone) {
  for (const auto& [key, dataset] : binding.requested_datasets) {
    // The key's first part is the symbol, so the datasets of all its timeframes are compared.
    if (key.first == symbol && dataset->timezone != timezone) {
      return EngineError("chart timezone conflicts with requested dataset for " + symbol);
    }
  }
  return {};
}

// Every bound dataset of `symbol` must have exactly `mintick`.
Status check_dataset_minticks(const ChartBinding& binding, const std::string& symbol, double mintick) {
  for (const auto& [key, dataset] : binding.requested_datasets) {
    // The comparison is exact, with no tolerance for rounding.
    if (key.first == symbol && dataset->min_tick != mintick) {
      return EngineError("chart metadata mintick conflicts with requested dataset for " + symbol);
    }
  }
  return {};
}

Status check_bar_values(const RequestedBar& bar, const std::string& prefix) {
  for (double v : {bar.open, bar.high, bar.low, bar.close, bar.volume}) {
    // Finiteness has to be settled first: comparisons with NaN are false, so a NaN price would
    // slip through the range test below.
    if (!std::isfinite(v)) return EngineError(prefix + ": nonfinite OHLCV");
  }
  // The high must reach the larger of open and close, and the low the smaller: open 10, close 12
  // and high 11 is refused because 11 is below 12. Zero volume is accepted.
  if (bar.high < std::max(bar.open, bar.close) || bar.low > std::min(bar.open, bar.close) || bar.volume < 0) {
    return EngineError(prefix + ": inconsistent OHLCV");
  }
  return {};
}

Status check_requested_bars(const std::vector<RequestedBar>& bars) {
  for (std::size_t i = 0; i < bars.size(); ++i) {
    const RequestedBar& bar = bars[i];
    const std::string prefix = "requested bar " + std::to_string(i);
    if (bar.open_time >= bar.close_time) return EngineError(prefix + ": close time must follow open time");
    // A bar may open exactly when the previous one closes, and gaps are allowed: after a close at
    // 100, an open at 100 passes and one at 99 fails. As each bar also closes after it opens,
    // comparing neighbours is enough to order the whole list.
    if (i > 0 && bar.open_time < bars[i - 1].close_time) return EngineError(prefix + ": overlapping or unordered bars");
    DURU_TRY(check_bar_values(bar, prefix));
  }
  return {};
}

}  // namespace

ChartBinding new_chart_binding(std::string chart_symbol) {
  ChartBinding binding;
  binding.symbol = std::move(chart_symbol);
  return binding;
}

// An absent field is skipped, but metadata with no field at all is an error. A point value may be
// given only as exactly 1.
Status validate_symbol_metadata(const SymbolMetadata& metadata) {
  if (!metadata.mintick && !metadata.mincontract && !metadata.pointvalue) {
    return EngineError("symbol metadata must explicitly provide at least one field");
  }
  const std::pair<const char*, const std::optional<double>*> fields[] = {
      {"mintick", &metadata.mintick}, {"mincontract", &metadata.mincontract}, {"pointvalue", &metadata.pointvalue}};
  for (const auto& [name, value] : fields) {
    // The first dereference reaches the optional, the second its number, so the number is read
    // only when the field is present.
    if (*value && !finite_positive(**value)) {
      return EngineError(std::string("symbol ") + name + " must be a finite positive number");
    }
  }
  if (metadata.pointvalue && *metadata.pointvalue != 1.0) {
    return EngineError("pointvalue other than 1 is not supported by the contract accounting model");
  }
  return {};
}

Status validate_chart_timezone(std::string_view timezone) {
  if (timezone.empty() || trim(timezone) != timezone) {
    return EngineError("chart timezone must be nonempty without surrounding whitespace");
  }
  if (!is_database_zone_name(timezone)) {
    return EngineError("chart timezone must be a valid IANA timezone: " + std::string(timezone));
  }
  return {};
}

// Each fact carries the symbol it was bound for, so changing the binding's symbol afterwards is
// detected here. The timezone, instrument type and metadata are checked again; the currency and
// the datasets are not.
Status check_chart_binding(const ChartBinding& binding) {
  if (binding.timezone) {
    if (binding.timezone->symbol != binding.symbol) return EngineError("chart symbol changed after timezone binding");
    DURU_TRY(validate_chart_timezone(binding.timezone->text));
  }
  if (binding.instrument_type) {
    if (binding.instrument_type->symbol != binding.symbol) {
      return EngineError("chart symbol changed after instrument type binding");
    }
    if (binding.instrument_type->text != "crypto") return EngineError("unsupported chart instrument type");
  }
  if (binding.metadata) {
    if (binding.metadata->symbol != binding.symbol) return EngineError("chart symbol changed after metadata binding");
    DURU_TRY(validate_symbol_metadata(*binding.metadata));
  }
  return {};
}

// All checks come before the assignment, so a refused call leaves the binding as it was. The
// currency can be set once; binding it again fails even with the same code.
Status bind_chart_currency(ChartBinding& binding, const std::string& identity, const std::string& code) {
  if (identity.empty() || identity != binding.symbol) {
    return EngineError("chart currency identity must exactly match chart symbol");
  }
  if (!is_uppercase_code(code)) return EngineError("chart currency must be an uppercase currency code");
  if (binding.currency) return EngineError("chart currency is already bound");
  if (binding.account_fx && binding.account_fx->quote_currency != code) {
    return EngineError("FX quote currency conflicts with chart currency");
  }
  binding.currency = SymbolFact{identity, code};
  return {};
}

Status bind_chart_instrument_type(ChartBinding& binding, const std::string& identity, const std::string& type) {
  // Facts bound earlier are checked again first, so a new one is not added to a binding whose
  // symbol has changed.
  DURU_TRY(check_chart_binding(binding));
  if (!names_chart(binding, identity)) {
    return EngineError("chart instrument type identity must exactly match chart symbol");
  }
  if (type != "crypto") return EngineError("unsupported chart instrument type; only explicit crypto is supported");
  if (binding.instrument_type) return EngineError("chart instrument type is already bound");
  binding.instrument_type = SymbolFact{identity, type};
  return {};
}

Status bind_chart_timezone(ChartBinding& binding, const std::string& identity, const std::string& timezone) {
  DURU_TRY(check_chart_binding(binding));
  if (!names_chart(binding, identity)) return EngineError("chart timezone identity must exactly match chart symbol");
  DURU_TRY(validate_chart_timezone(timezone));
  if (binding.timezone) return EngineError("chart timezone is already bound");
  // Covers datasets bound before the timezone; bind_requested_dataset covers those bound after it.
  // A conflict is therefore found in either order.
  DURU_TRY(check_dataset_timezones(binding, identity, timezone));
  binding.timezone = SymbolFact{identity, timezone};
  return {};
}

Status bind_symbol_metadata(ChartBinding& binding, const std::string& identity, SymbolMetadata metadata) {
  if (identity.empty() || identity != binding.symbol) {
    return EngineError("symbol metadata identity must exactly match chart symbol");
  }
  if (binding.metadata) return EngineError("chart symbol metadata is already bound");
  DURU_TRY(validate_symbol_metadata(metadata));
  // Datasets already bound for the chart symbol must agree with the new mintick; without a mintick
  // there is nothing to compare.
  if (metadata.mintick) DURU_TRY(check_dataset_minticks(binding, identity, *metadata.mintick));
  // Whatever symbol the caller put in the metadata is replaced by the checked identity, which
  // check_chart_binding later compares with the chart symbol.
  metadata.symbol = identity;
  binding.metadata = std::move(metadata);
  return {};
}

Status bind_requested_dataset(ChartBinding& binding, RequestedDataset dataset) {
  DURU_TRY(check_chart_binding(binding));
  // Only a dataset of the chart's own symbol has to agree with the chart's timezone and mintick;
  // other symbols keep their own.
  if (dataset.symbol == binding.symbol) {
    if (binding.timezone && dataset.timezone != binding.timezone->text) {
      return EngineError("chart timezone conflicts with requested dataset for " + dataset.symbol);
    }
    if (binding.metadata && binding.metadata->mintick && dataset.min_tick != *binding.metadata->mintick) {
      return EngineError("chart metadata mintick conflicts with requested dataset for " + dataset.symbol);
    }
  }
  if (trim(dataset.symbol).empty()) return EngineError("requested symbol must not be empty");
  if (trim(dataset.symbol) != dataset.symbol) return EngineError("requested symbol has surrounding whitespace");
  // Normalizing comes before the key is built, so two spellings with the same normal form count as
  // one timeframe and the second dataset is refused as a duplicate.
  dataset.timeframe = normalize_timeframe(dataset.timeframe);
  if (dataset.timeframe.empty()) return EngineError("requested timeframe must not be empty");
  if (!finite_positive(dataset.min_tick)) return EngineError("requested min_tick must be positive and finite");
  if (!is_database_zone_name(dataset.timezone)) return EngineError("invalid requested timezone " + dataset.timezone);
  if (dataset.currency.empty()) return EngineError("requested currency must not be empty");
  DURU_TRY(check_requested_bars(dataset.bars));
  // The key holds its own copies of the symbol and timeframe, so it stays valid when the dataset
  // is moved below.
  DatasetKey key{dataset.symbol, dataset.timeframe};
  if (binding.requested_datasets.count(key) != 0) {
    return EngineError("duplicate requested dataset " + key.first + " / " + key.second);
  }
  // The dataset is stored as shared and constant: its holders share one copy of the bars and can't
  // change the values checked above.
  binding.requested_datasets.emplace(std::move(key), std::make_shared<const RequestedDataset>(std::move(dataset)));
  return {};
}

}  // namespace duru
