// The probe's exchange areas: `sign` builds one signed request at a fixed time, `adapter` opens an adapter on
// the process's transport and runs operations, `venue` shows the venue naming rules. Credentials come from
// TOLVAR_PROBE_CREDENTIALS in the credentials text form; the endpoints, extra roots and broker codes from the
// same variables the program reads.
#include <charconv>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "common/json_reading.hpp"
#include "common/utf8_check.hpp"
#include "exchanges/market_data/instrument_rules.hpp"
#include "exchanges/reconciliation/position_mode_lookup.hpp"
#include "exchanges/transport/send_exchange_request.hpp"
#include "exchanges/venues/client_order_ids.hpp"
#include "exchanges/venues/exchange_names.hpp"
#include "exchanges/venues/venue_formatting.hpp"
#include "exchanges/venues/venue_symbols.hpp"
#include "ledger/api_credentials.hpp"
#include "probe_areas.hpp"
#include "wire/result_records_json.hpp"

namespace duru::trader::probe {

namespace {

// Turns the words of the probe's exchange commands into calls on the exchange layer and gives the
// outcome back as JSON, with bad input coming back as an EngineError. run_sign fills a
// HardenedAdapter by hand and stops at the built request, while run_adapter opens an adapter and
// hands an operation name with its JSON to run_adapter_operation. That function picks the handler
// by name and is entered again by run_batch for each step of a batch. Both paths take their keys
// from probe_credentials, where an unset variable gives default-constructed credentials instead of
// an error.
Result<ApiCredentials> probe_credentials() {
  const char* text = std::getenv("TOLVAR_PROBE_CREDENTIALS");
  if (text == nullptr) return ApiCredentials();
  DURU_TRY(check_utf8(text, "TOLVAR_PROBE_CREDENTIALS"));
  return read_api_credentials_json(text);
}

// The bool is the testnet flag, so "live" maps to false and "demo" to true. The match is exact:
// "Demo" or an empty text is an error.
Result<bool> parse_environment(const std::string& text) {
  if (text == "live") return false;
  if (text == "demo") return true;
  return EngineError("environment must be live or demo: " + text);
}

// Reads a whole signed 64-bit decimal. A minus sign is accepted, but a plus sign or leading space
// is refused by from_chars.
Result<std::int64_t> parse_millis(const std::string& text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Both tests are needed: "12x" parses as 12 without an error code and is caught only because the
  // end pointer stops at the x, while a number too large for 64 bits is caught by the code.
  if (error != std::errc() || end != text.data() + text.size()) return EngineError("invalid milliseconds '" + text + "'");
  return value;
}

// Pairs are pushed in list order and an empty list gives an empty query. Values must already be
// texts, so ["limit","5"] is accepted and ["limit",5] is refused.
Result<QueryPairs> read_query(const nlohmann::json& list) {
  const EngineError shape("query must be a list of [name, value] texts");
  if (!list.is_array()) return shape;
  QueryPairs query;
  for (const nlohmann::json& pair : list) {
    // The size test must come before the indexing, since reading past the end of a const JSON
    // array is undefined.
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) return shape;
    push_query_pair(query, pair[0].get<std::string>(), pair[1].get<std::string>());
  }
  return query;
}

// {"method","path","query","body","signed","asset_type","client_order_id"}: method and path required, the
// others optional (no query, no body, unsigned, spot, no client order ID).
Result<nlohmann::json> run_raw(const HardenedAdapter& adapter, const nlohmann::json& input) {
  // find on a value that is not an object just yields end(), so without this check a list would be
  // reported as lacking its method.
  if (!input.is_object()) return EngineError("raw request must be an object");
  // A missing member and one of another type give the same error, which names the key.
  const auto text_member = [&](const char* key) -> Result<std::string> {
    const auto found = input.find(key);
    if (found == input.end() || !found->is_string()) return EngineError(std::string("raw request needs text ") + key);
    return found->get<std::string>();
  };
  VenueCall call;
  DURU_TRY_ASSIGN(call.method, text_member("method"));
  DURU_TRY_ASSIGN(call.path, text_member("path"));
  // A null query is not taken as absent: it reaches read_query and is refused, whereas a null body
  // or client_order_id counts as left out.
  if (const auto query = input.find("query"); query != input.end()) {
    DURU_TRY_ASSIGN(call.query, read_query(*query));
  }
  if (const auto body = input.find("body"); body != input.end() && !body->is_null()) call.body = *body;
  if (const auto flag = input.find("signed"); flag != input.end()) {
    if (!flag->is_boolean()) return EngineError("raw request's signed must be true or false");
    call.signed_call = flag->get<bool>();
  }
  if (const auto asset = input.find("asset_type"); asset != input.end()) {
    DURU_TRY_ASSIGN(call.asset_type, enumeration_from_json<AssetType>(*asset));
  }
  std::optional<std::string> client_order_id;
  // Presence and null are settled here, so text_member is left to refuse an ID that is not text,
  // such as a number.
  if (const auto id = input.find("client_order_id"); id != input.end() && !id->is_null()) {
    DURU_TRY_ASSIGN(client_order_id, text_member("client_order_id"));
  }
  return send_exchange_request(adapter, call, client_order_id);
}

// Declared ahead because run_batch and run_adapter_operation call each other.
Result<nlohmann::json> run_adapter_operation(const HardenedAdapter& adapter, const std::string& op,
                                             const nlohmann::json& input);

// Each step's outcome in order; a failed step does not stop the batch.
Result<nlohmann::json> run_batch(const HardenedAdapter& adapter, const nlohmann::json& steps) {
  if (!steps.is_array()) return EngineError("batch must be a list of [OP, JSON]");
  nlohmann::json outcomes = nlohmann::json::array();
  for (const nlohmann::json& step : steps) {
    // A batch inside a batch is refused, which keeps the recursion one level deep. The shape is
    // checked as each step is reached, so a malformed third step ends the batch with an error
    // after the first two have run, and their outcomes are not returned.
    if (!step.is_array() || step.size() != 2 || !step[0].is_string() || step[0] == "batch") {
      return EngineError("batch must be a list of [OP, JSON]");
    }
    Result<nlohmann::json> result = run_adapter_operation(adapter, step[0].get<std::string>(), step[1]);
    // Either branch adds exactly one entry, so the outcome at index 2 belongs to the step at index
    // 2 even when earlier steps failed.
    if (result) {
      outcomes.push_back({{"ok", std::move(*result)}});
    } else {
      outcomes.push_back({{"error", result.error().to_string()}});
    }
  }
  return outcomes;
}

// The instrument's rules.
Result<nlohmann::json> run_get_instrument_rules(const HardenedAdapter& adapter, const nlohmann::json& input) {
  // The operation name is passed only so that a shape error can say which operation was called.
  DURU_TRY_ASSIGN(const SymbolInput target, read_symbol_input("get_instrument_rules", input));
  DURU_TRY_ASSIGN(const InstrumentRules rules, fetch_instrument_rules(adapter, target.symbol, target.asset_type));
  return instrument_rules_to_json(rules);
}

// The account's position mode for the instrument, by name.
Result<nlohmann::json> run_get_position_mode(const HardenedAdapter& adapter, const nlohmann::json& input) {
  DURU_TRY_ASSIGN(const SymbolInput target, read_symbol_input("get_position_mode", input));
  DURU_TRY_ASSIGN(const PositionMode mode, fetch_position_mode(adapter, target.symbol, target.asset_type));
  return nlohmann::json(position_mode_name(mode));
}

// Names are compared exactly and the input is passed on unparsed, so each handler has to check its
// own shape. An operation added here also becomes usable as a batch step.
Result<nlohmann::json> run_adapter_operation(const HardenedAdapter& adapter, const std::string& op,
                                             const nlohmann::json& input) {
  if (op == "raw") return run_raw(adapter, input);
  if (op == "cancel_order") return run_cancel_order(adapter, input);
  if (op == "cancel_tpsl") return run_cancel_tpsl(adapter, input);
  if (op == "set_tpsl") return run_set_tpsl(adapter, input);
  if (op == "get_instrument_rules") return run_get_instrument_rules(adapter, input);
  if (op == "get_order_status") return run_get_order_status(adapter, input);
  if (op == "get_order_fills") return run_get_order_fills(adapter, input);
  if (op == "get_position_mode") return run_get_position_mode(adapter, input);
  if (op == "get_balances") return run_get_balances(adapter, input);
  if (op == "get_balances_for") return run_get_balances_for(adapter, input);
  if (op == "get_open_orders") return run_get_open_orders(adapter, input);
  if (op == "get_positions") return run_get_positions(adapter, input);
  if (op == "get_leverage_configuration") return run_get_leverage_configuration(adapter, input);
  if (op == "get_protection_orders") return run_get_protection_orders(adapter, input);
  if (op == "place_order") return run_place_order(adapter, input);
  if (op == "get_trade_history") return run_get_trade_history(adapter, input);
  if (op == "batch") return run_batch(adapter, input);
  return EngineError("unknown adapter operation '" + op + "'");
}

}  // namespace

Result<SymbolInput> read_symbol_input(const std::string& op, const nlohmann::json& input) {
  // The contains tests come before at(), which throws on a missing key. For asset_type only its
  // presence is tested here; its value is judged by the enumeration reader below.
  if (!input.is_object() || !input.contains("symbol") || !input.at("symbol").is_string() ||
      !input.contains("asset_type")) {
    return EngineError(op + " needs {\"symbol\": text, \"asset_type\": spot or futures}");
  }
  DURU_TRY_ASSIGN(const AssetType asset_type, enumeration_from_json<AssetType>(input.at("asset_type")));
  return SymbolInput{input.at("symbol").get<std::string>(), asset_type};
}

// The five positional words come first and the options follow in any order. Each --query adds a
// pair, while a repeated --body or --time keeps the last value. The function makes no send call;
// its result is the request's parts.
Result<nlohmann::json> run_sign(const Arguments& args) {
  const EngineError usage(
      "usage: sign VENUE ENV ASSET METHOD PATH [--query K=V]... [--body JSON] [--unsigned] --time MS");
  if (args.size() < 5) return usage;
  HardenedAdapter adapter;
  DURU_TRY_ASSIGN(adapter.exchange, parse_exchange(args[0]));
  DURU_TRY_ASSIGN(adapter.testnet, parse_environment(args[1]));
  DURU_TRY_ASSIGN(adapter.credentials, probe_credentials());
  const auto& endpoints = configured_venue_endpoints();
  if (!endpoints) return endpoints.error();
  adapter.endpoints = *endpoints;
  const auto& codes = configured_broker_codes();
  if (!codes) return codes.error();
  adapter.broker_codes = *codes;

  VenueCall call;
  DURU_TRY_ASSIGN(call.asset_type, asset_type_from_string(args[2]));
  call.method = args[3];
  call.path = args[4];
  // Signing is on unless --unsigned is given, the reverse of the raw operation, where a call is
  // unsigned unless asked.
  call.signed_call = true;
  std::optional<std::int64_t> time;
  for (std::size_t i = 5; i < args.size(); ++i) {
    const std::string& option = args[i];
    if (option == "--unsigned") {
      call.signed_call = false;
      continue;
    }
    // The options below take a value, so one standing last is a usage error, and the increment
    // that follows cannot run past the words. An option without a value must be handled above this
    // line, as --unsigned is.
    if (i + 1 == args.size()) return usage;
    const std::string& value = args[++i];
    if (option == "--query") {
      // The split is at the first equals sign, so "filter=a=b" gives the name "filter" and the
      // value "a=b", and "k=" gives an empty value.
      const std::size_t equals = value.find('=');
      if (equals == std::string::npos) return EngineError("--query needs K=V");
      push_query_pair(call.query, value.substr(0, equals), value.substr(equals + 1));
    } else if (option == "--body") {
      DURU_TRY_ASSIGN(call.body, read_json_text(value));
    } else if (option == "--time") {
      DURU_TRY_ASSIGN(time, parse_millis(value));
    } else {
      return usage;
    }
  }
  // The time has no default; the clock is not read here in its place.
  if (!time) return usage;
  DURU_TRY_ASSIGN(const ExchangeHttpRequest request, build_signed_request(adapter, call, *time));
  nlohmann::json headers = nlohmann::json::array();
  // Headers become [name, value] lists instead of object members, which keeps their order and
  // would keep a repeated name.
  for (const auto& [name, value] : request.headers) headers.push_back({name, value});
  // A request without a body shows null, which differs from a body that is an empty text.
  return nlohmann::json{{"body", request.body ? nlohmann::json(*request.body) : nlohmann::json()},
                        {"headers", std::move(headers)},
                        {"method", request.method},
                        {"url", request.url}};
}

Result<nlohmann::json> run_adapter(const Arguments& args) {
  if (args.size() != 4) return EngineError("usage: adapter VENUE ENV OP JSON");
  DURU_TRY_ASSIGN(const Exchange exchange, parse_exchange(args[0]));
  DURU_TRY_ASSIGN(const bool testnet, parse_environment(args[1]));
  DURU_TRY_ASSIGN(ApiCredentials credentials, probe_credentials());
  // The JSON is parsed before the adapter is opened, so malformed input fails first. The operation
  // name, by contrast, is looked at only once the adapter is open.
  DURU_TRY_ASSIGN(const nlohmann::json input, read_json_text(args[3]));
  DURU_TRY_ASSIGN(const auto adapter, open_hardened_adapter(exchange, std::move(credentials), testnet));
  return run_adapter_operation(*adapter, args[2], input);
}

// Each branch tests the name together with the word count, so a known name with too many or too
// few words ends at the usage text, as does a call without words.
Result<nlohmann::json> run_venue(const Arguments& args) {
  const std::string op = args.empty() ? std::string() : args[0];
  if (op == "symbol" && args.size() == 4) {
    DURU_TRY_ASSIGN(const Exchange exchange, parse_exchange(args[1]));
    DURU_TRY_ASSIGN(const AssetType asset_type, asset_type_from_string(args[2]));
    DURU_TRY_ASSIGN(std::string symbol, to_venue_symbol(exchange, args[3], asset_type));
    return nlohmann::json(std::move(symbol));
  }
  if (op == "client-id" && args.size() == 3) {
    DURU_TRY_ASSIGN(const Exchange exchange, parse_exchange(args[1]));
    const auto& codes = configured_broker_codes();
    if (!codes) return codes.error();
    // The first dereference opens the result and the second the pointer held in it. Only a refusal
    // carries detail; an accepted ID gives the plain text "ok".
    DURU_TRY(validate_client_order_id(exchange, **codes, args[2]));
    return nlohmann::json("ok");
  }
  if (op == "exchange" && args.size() == 2) {
    DURU_TRY_ASSIGN(const Exchange exchange, parse_exchange(args[1]));
    return nlohmann::json(display_exchange_name(exchange));
  }
  if (op == "iso-millis" && args.size() == 2) {
    DURU_TRY_ASSIGN(const std::int64_t millis, parse_millis(args[1]));
    return nlohmann::json(format_iso_millis(millis));
  }
  return EngineError("usage: venue symbol VENUE ASSET SYMBOL | client-id VENUE ID | exchange TEXT | iso-millis MS");
}

}  // namespace duru::trader::probe
