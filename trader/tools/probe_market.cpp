// The probe's public market areas: `market` reads a market reference's symbol, an account's ticker price and
// closed candles; `capabilities` prints the capabilities document with the process's broker codes.
#include <charconv>
#include <nlohmann/json.hpp>

#include "exchanges/market_data/capabilities_document.hpp"
#include "exchanges/market_data/closed_candles.hpp"
#include "exchanges/market_data/market_ref.hpp"
#include "exchanges/market_data/ticker_price.hpp"
#include "ledger/ledger.hpp"
#include "probe_areas.hpp"
#include "wire/enumerations.hpp"

namespace duru::trader::probe {
namespace {

// `ticker --data-dir D ACCOUNT_ID SYMBOL ASSET`: the price as a JSON string.
Result<nlohmann::json> run_ticker(const Arguments& args) {
  if (args.size() != 6 || args[1] != "--data-dir") {
    return EngineError("usage: market ticker --data-dir D ACCOUNT_ID SYMBOL ASSET");
  }
  DURU_TRY_ASSIGN(const AssetType asset_type, asset_type_from_string(args[5]));
  DURU_TRY_ASSIGN(const std::shared_ptr<Ledger> ledger, open_ledger(args[2]));
  DURU_TRY_ASSIGN(const Decimal price, fetch_ticker_price(*ledger, args[3], args[4], asset_type));
  return nlohmann::json(price.to_string());
}

// `candles EXCHANGE ENV SYMBOL MARKET TF COUNT`: [[t, o, h, l, c, v], ...], t in milliseconds.
Result<nlohmann::json> run_candles(const Arguments& args) {
  if (args.size() != 7) return EngineError("usage: market candles EXCHANGE ENV SYMBOL MARKET TF COUNT");
  const std::string& count_text = args[6];
  std::uint64_t count = 0;
  const auto [end, error] = std::from_chars(count_text.data(), count_text.data() + count_text.size(), count);
  if (error != std::errc() || end != count_text.data() + count_text.size()) {
    return EngineError("invalid count '" + count_text + "'");
  }
  DURU_TRY_ASSIGN(const std::vector<Candle> candles,
                  load_closed_candles(args[1], args[2], args[3], args[4], args[5], count));
  nlohmann::json rows = nlohmann::json::array();
  for (const Candle& c : candles) rows.push_back({c.time, c.open, c.high, c.low, c.close, c.volume});
  return rows;
}

}  // namespace

Result<nlohmann::json> run_market(const Arguments& args) {
  const std::string op = args.empty() ? std::string() : args[0];
  if (op == "symbol" && args.size() == 5) {
    DURU_TRY_ASSIGN(const MarketRef ref, parse_market_ref(args[1], args[2], args[3], args[4]));
    return nlohmann::json(ref.symbol);
  }
  if (op == "ticker") return run_ticker(args);
  if (op == "candles") return run_candles(args);
  return EngineError(
      "usage: market symbol EXCHANGE ENV SYMBOL MARKET | ticker --data-dir D ACCOUNT_ID SYMBOL ASSET | "
      "candles EXCHANGE ENV SYMBOL MARKET TF COUNT");
}

Result<nlohmann::json> run_capabilities(const Arguments& args) {
  if (!args.empty()) return EngineError("usage: capabilities");
  const auto& codes = configured_broker_codes();
  if (!codes) return codes.error();
  return build_capabilities_document(**codes);
}

}  // namespace duru::trader::probe
