// Execution records that may lack their fee currency: a Bybit futures execution can omit it, and the fee is
// then counted in the instrument's quote currency, read from its rules once per fetch or listing.
#pragma once

#include <functional>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "exchanges/reconciliation/fill_parsing.hpp"
#include "support/error.hpp"
#include "wire/enumerations.hpp"
#include "wire/result_records.hpp"

namespace duru::trader {

// The adapter's instrument rules reader for one venue symbol.
using InstrumentRulesReader =
    std::function<Result<InstrumentRules>(std::string_view symbol, AssetType asset_type)>;

// Record symbol to quote currency, for the life of one fill fetch or one history listing; never shared.
using FeeCurrencyCache = std::map<std::string, std::string, std::less<>>;

// parse_fill, except that a Bybit futures record without a readable "feeCurrency" is read with its symbol's
// quote currency: from `cache`, or else from `read_rules` (one request, remembered in `cache`; its failure is
// returned and nothing is remembered). The record itself is never changed.
Result<ExchangeFill> parse_fill_with_fee_currency(Exchange exchange, const InstrumentRulesReader& read_rules,
                                                  const nlohmann::json& record, AssetType asset_type,
                                                  FeeCurrencyCache& cache);

}  // namespace duru::trader
