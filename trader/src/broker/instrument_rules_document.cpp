// The broker's instrument rules document.
#include "broker/instrument_rules_document.hpp"

#include <nlohmann/json.hpp>

#include "broker/account_transport.hpp"
#include "ledger/enabled_account.hpp"

namespace duru::trader {
namespace {

// Produces the JSON rules document for one instrument, from constants or from a venue's answer.
// load_instrument_rules loads the account and passes it to instrument_rules_of_account, which
// picks the source by the account's environment. Venue rules go through exchange_rules, which
// checks them and turns contract counts into base units with the two quantity helpers.
nlohmann::json offline_rules(const std::string& symbol) {
  // BTCUSDT gives BTC, and so does BTCUSDTUSDT because the suffix is removed repeatedly. The
  // symbol USDT alone leaves an empty base currency.
  std::string base = symbol;
  while (base.ends_with("USDT")) base.resize(base.size() - 4);
  return nlohmann::json{{"symbol", symbol},         {"base_currency", base},    {"quote_currency", "USDT"},
                        {"contract_size", "1"},     {"tick_size", "0.01"},      {"quantity_step", "0.001"},
                        {"min_quantity", "0.001"},  {"min_notional", "1"},      {"verified", true},
                        {"environment", "offline"}};
}

// A venue step of 1 contract with a contract size of 0.01 becomes 0.01 base units. The result is
// kept as decimal text, not as a JSON number.
Result<nlohmann::json> base_quantity(const Decimal& venue_quantity, const Decimal& contract_size) {
  DURU_TRY_ASSIGN(const Decimal base, venue_quantity.mul(contract_size));
  return nlohmann::json(base.to_string());
}

// Null keeps a limit the venue did not state apart from a limit of zero.
Result<nlohmann::json> optional_base_quantity(const std::optional<Decimal>& venue_quantity,
                                              const Decimal& contract_size) {
  if (!venue_quantity) return nlohmann::json(nullptr);
  return base_quantity(*venue_quantity, contract_size);
}

Result<nlohmann::json> exchange_rules(const std::string& symbol, const InstrumentRules& rules) {
  const Decimal zero;
  // This runs before any multiplication, since a contract size of zero would turn every quantity
  // below into zero.
  if (!(rules.contract_size > zero) || !(rules.quantity_step > zero) || !(rules.tick_size > zero)) {
    return EngineError("invalid exchange instrument specifications");
  }
  const Decimal& size = rules.contract_size;
  // The tick size and minimum notional are copied unscaled because neither counts contracts.
  nlohmann::json document = {{"symbol", symbol},
                             {"native_symbol", rules.symbol},
                             {"base_currency", rules.base_currency},
                             {"quote_currency", rules.quote_currency},
                             {"contract_size", size.to_string()},
                             {"tick_size", rules.tick_size.to_string()},
                             {"min_notional", rules.min_notional ? nlohmann::json(rules.min_notional->to_string())
                                                                 : nlohmann::json(nullptr)},
                             {"verified", true}};
  // Each conversion returns at once on failure, so a partly filled document never reaches the
  // caller.
  DURU_TRY_ASSIGN(document["quantity_step"], base_quantity(rules.quantity_step, size));
  DURU_TRY_ASSIGN(document["min_quantity"], base_quantity(rules.min_quantity, size));
  DURU_TRY_ASSIGN(document["max_quantity"], optional_base_quantity(rules.max_quantity, size));
  DURU_TRY_ASSIGN(document["market_quantity_step"], optional_base_quantity(rules.market_quantity_step, size));
  DURU_TRY_ASSIGN(document["market_min_quantity"], optional_base_quantity(rules.market_min_quantity, size));
  DURU_TRY_ASSIGN(document["market_max_quantity"], optional_base_quantity(rules.market_max_quantity, size));
  return document;
}

}  // namespace

Result<nlohmann::json> instrument_rules_of_account(const BrokerContext& context, const LoadedAccount& loaded,
                                                   const std::string& symbol, AssetType asset_type) {
  // Offline accounts branch off before a transport is opened, so they need no adapter.
  if (loaded.account.environment == "offline") return offline_rules(symbol);
  DURU_TRY_ASSIGN(const std::unique_ptr<ExchangeAdapter> adapter, open_loaded_account_transport(context, loaded));
  DURU_TRY_ASSIGN(const InstrumentRules rules, adapter->get_instrument_rules(symbol, asset_type));
  return exchange_rules(symbol, rules);
}

Result<nlohmann::json> load_instrument_rules(const BrokerContext& context, const std::string& account_id,
                                             const std::string& symbol, AssetType asset_type) {
  // The enabled check happens here and is not repeated in instrument_rules_of_account, whose
  // callers must have made it already.
  DURU_TRY_ASSIGN(const LoadedAccount loaded, load_enabled_account(context.ledger, account_id));
  return instrument_rules_of_account(context, loaded, symbol, asset_type);
}

}  // namespace duru::trader
