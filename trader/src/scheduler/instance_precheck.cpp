// The precheck of an instance configuration.
#include "scheduler/instance_precheck.hpp"

#include <string>

#include <nlohmann/json.hpp>

#include "broker/account_transport.hpp"
#include "broker/canonical_symbol.hpp"
#include "broker/instrument_rules_document.hpp"
#include "broker/request_fields.hpp"
#include "common/engine_digest.hpp"
#include "exchanges/market_data/candle_timeframes.hpp"
#include "ledger/enabled_account.hpp"
#include "scheduler/chart_timeframes.hpp"
#include "scheduler/instance_configuration.hpp"
#include "scheduler/instance_record.hpp"
#include "scheduler/script_admission.hpp"

namespace duru::trader {
namespace {

// Called only after every check has passed, which is why "success" and "supported" are constants.
// "checks" and "activation_checks_pending" are fixed texts too: the braces around plain strings
// make JSON arrays, while the outer name and value pairs make the object.
nlohmann::json precheck_report(const std::string& environment, nlohmann::json rules) {
  return nlohmann::json{
      {"success", true},
      {"supported", true},
      {"environment", environment},
      {"rules", std::move(rules)},
      {"engine_version", get_engine_digest()},
      {"checks", {"frozen source and dependency AST", "required risk limits", "observed instrument precision"}},
      {"activation_checks_pending",
       {"closed-bar warmup and history sufficiency", "account reconciliation and exclusive symbol lock",
        "native protection capabilities"}},
      {"warning",
       "Precheck does not authorize or submit orders; activation can still reject insufficient history or account "
       "capabilities."}};
}

// What the account's venue reports for a swap symbol: the position mode matters only on "gate", the leverage
// everywhere. Both are read, never changed.
Status check_swap_account_settings(const BrokerContext& broker, const LoadedAccount& loaded,
                                   const std::string& symbol) {
  // The adapter is opened for the loaded account and serves both reads below.
  DURU_TRY_ASSIGN(const auto adapter, open_loaded_account_transport(broker, loaded));
  // The mode is asked on every exchange although only "gate" is judged by it, so a failed read
  // ends the precheck elsewhere as well.
  DURU_TRY_ASSIGN(const PositionMode mode, adapter->get_position_mode(symbol, AssetType::Futures));
  if (loaded.account.exchange == "gate" && mode != PositionMode::OneWay)
    return EngineError("Gate hedge execution is outside verified capabilities");
  DURU_TRY_ASSIGN(const LeverageConfiguration leverage,
                  adapter->get_leverage_configuration(symbol, AssetType::Futures));
  // Entry requests are built with leverage 1, so any other observed value would make the venue's
  // setting disagree with the order. The user has to change it, because this code only reads it.
  if (leverage != 1)
    return EngineError(
        "automatic execution requires observed leverage 1; adjust it outside this program and precheck again");
  return {};
}

// Every requested timeframe must be fed exactly by one exchange timeframe and be longer than the chart's: the
// live loop steps one chart bar at a time and cannot prove a lower or equal timeframe's bars closed.
Status check_requested_timeframes(const nlohmann::json& configuration, const LiveRequirements& requirements) {
  // A script without requested timeframes skips the loop and passes, without the chart timeframe
  // being read here.
  for (const std::string& requested : requirements.requested_timeframes) {
    // The request is first mapped to the exchange's label, and the length is taken from that
    // label. A timeframe that no single exchange timeframe feeds therefore fails here, before any
    // comparison.
    DURU_TRY_ASSIGN(const std::string feed, exchange_label_for_timeframe(requested));
    DURU_TRY_ASSIGN(const std::int64_t requested_seconds, fixed_timeframe_to_seconds(feed));
    DURU_TRY_ASSIGN(const std::string_view chart, require_text_field(configuration, "timeframe"));
    DURU_TRY_ASSIGN(const std::int64_t chart_seconds, fixed_timeframe_to_seconds(chart));
    // On a one-hour chart of 3600 seconds, a four-hour request of 14400 passes, while one hour
    // (3600) and fifteen minutes (900) are refused.
    if (requested_seconds <= chart_seconds)
      return EngineError("cross/lower/equal-timeframe request is outside the live scope");
  }
  return {};
}

}  // namespace

Result<nlohmann::json> precheck_instance(const BrokerContext& broker, const nlohmann::json& configuration) {
  // Runs before any ledger or exchange access, so a malformed configuration is answered without
  // either.
  DURU_TRY(validate_instance_configuration(configuration));
  DURU_TRY_ASSIGN(const std::string_view account_id, require_text_field(configuration, "account_id"));
  DURU_TRY_ASSIGN(const LoadedAccount loaded, load_enabled_account(broker.ledger, std::string(account_id)));
  DURU_TRY_ASSIGN(const std::string_view given_symbol, require_text_field(configuration, "symbol"));
  // The normalised symbol, not the given text, goes to the venue settings and the instrument rules
  // below.
  DURU_TRY_ASSIGN(const std::string symbol, normalize_symbol(given_symbol));
  DURU_TRY_ASSIGN(const Market market, read_market_field(configuration));

  const AccountPublic& account = loaded.account;
  // Any environment other than "offline" is treated as an exchange account, and three of the
  // checks below depend on this flag.
  const bool exchange_account = account.environment != "offline";
  if (exchange_account && instance_market(configuration) == "spot" &&
      (account.exchange == "gate" || account.exchange == "bitget")) {
    // Admission is needed early here because the entry limit refusal comes before the rules are
    // fetched. The result lives only in this block; the admission further down runs for every
    // configuration, including those that skip this one.
    DURU_TRY_ASSIGN(const LiveRequirements requirements, admit_live_source(configuration));
    if (requirements.has_unproven_entry_limit)
      return EngineError("this exchange has no exact base-quantity spot market buy; use a provable fixed limit entry");
  }
  // Spot has no position mode or leverage to verify, and an offline account has no venue to ask,
  // so both pass by.
  if (exchange_account && market == Market::Swap) DURU_TRY(check_swap_account_settings(broker, loaded, symbol));

  // Kept non-const because the rules are moved into the report at the end.
  DURU_TRY_ASSIGN(nlohmann::json rules,
                  instrument_rules_of_account(broker, loaded, symbol, market_asset_type(market)));
  DURU_TRY_ASSIGN(const LiveRequirements requirements, admit_live_source(configuration));
  // Here the market is the parsed value, not the text from instance_market. An offline spot
  // account may still use strategy.exit.
  if (exchange_account && requirements.has_exit && market == Market::Spot)
    return EngineError("this release has no verified native spot bracket; strategy.exit is rejected before activation");
  // Last, since it needs the requirements that the admission returned.
  DURU_TRY(check_requested_timeframes(configuration, requirements));
  return precheck_report(account.environment, std::move(rules));
}

}  // namespace duru::trader
