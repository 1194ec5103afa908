// The runtime-options document: what the user interface fixes for one run besides the script. It pins the run
// to one exact script text by its SHA-256, overrides inputs by call id, names the exact library sources the
// script links against, and states the chart and market facts the engine never guesses (symbol metadata,
// background, chart currency, account FX and currency-rate feeds, instrument type, time zone).
//
// Schemas "duru-runtime-options-v1" to "-v6"; each version allows the members of the one before and adds some.
// Unknown members are refused, a member given as null counts as present, and every file the document names is
// read once, checked against its SHA-256 and kept in the record.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "interpreter/chart_binding.hpp"
#include "options_json.hpp"
#include "setup/compile_entry.hpp"
#include "support/error.hpp"

namespace duru::charter {

struct RuntimeOptions {
  std::optional<SymbolMetadata> market_metadata;  // with the symbol it was stated for
  CompileOptions compile_options;
  std::vector<CurrencyRateFeed> currency_rates;  // in document order, no pair twice
  std::optional<SymbolFact> chart_instrument_type;
  std::optional<SymbolFact> chart_timezone;
  std::optional<SymbolFact> chart_currency;
  std::optional<AccountFxFeed> account_fx;
  std::optional<std::array<std::uint8_t, 3>> chart_background_rgb;
};

// The options named by DURU_RUNTIME_OPTIONS_FILE for the script `source`, or the empty options when the
// variable is not set.
Result<RuntimeOptions> load_runtime_options(std::string_view source);

// Validates a parsed document; relative file paths in it are taken from the directory of `options_path`.
Result<RuntimeOptions> parse_runtime_options(const OptionsJson& document, const std::string& options_path,
                                             std::string_view source);

// Binds the chart facts of `options` in a fixed order: time zone, instrument type, metadata, background,
// chart currency, account FX, currency rates. The first refusal ends it; what was bound before it stays.
Status apply_runtime_bindings(const RuntimeOptions& options, ChartBinding& binding);

}  // namespace duru::charter
