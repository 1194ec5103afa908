// The probe's public market areas: `market` reads a market reference's symbol, an account's ticker price and
// closed candles; `capabilities` prints the capabilities document with the process's broker codes.
#include <nlohmann/json.hpp>

#include "exchanges/market_data/capabilities_document.hpp"
#include "exchanges/market_data/market_ref.hpp"
#include "probe_areas.hpp"

namespace duru::trader::probe {

Result<nlohmann::json> run_market(const Arguments& args) {
  const std::string op = args.empty() ? std::string() : args[0];
  if (op == "symbol" && args.size() == 5) {
    DURU_TRY_ASSIGN(const MarketRef ref, parse_market_ref(args[1], args[2], args[3], args[4]));
    return nlohmann::json(ref.symbol);
  }
  return EngineError("usage: market symbol EXCHANGE ENV SYMBOL MARKET");
}

Result<nlohmann::json> run_capabilities(const Arguments& args) {
  if (!args.empty()) return EngineError("usage: capabilities");
  const auto& codes = configured_broker_codes();
  if (!codes) return codes.error();
  return build_capabilities_document(**codes);
}

}  // namespace duru::trader::probe
