// Instrument rules per venue: where the record stands in the listing and the venue's table of fields, read
// top to bottom so that the first failing row names the problem.
#include "exchanges/market_data/instrument_rules.hpp"

#include <nlohmann/json.hpp>
#include <string>

#include "exchanges/market_data/instrument_listing.hpp"
#include "exchanges/market_data/json_members.hpp"
#include "exchanges/transport/response_outcome.hpp"
#include "exchanges/transport/send_exchange_request.hpp"
#include "exchanges/venue_fields.hpp"
#include "exchanges/venues/venue_readers.hpp"
#include "exchanges/venues/venue_symbols.hpp"

namespace duru::trader {
namespace {

// The rules before any field is read: the final checks refuse whatever the venue's table leaves unset.
InstrumentRules empty_rules(std::string_view venue_symbol) {
  InstrumentRules rules;
  rules.symbol = std::string(venue_symbol);
  // Venue tables that read no contract size keep this 1, so one unit of quantity is one unit of
  // the base currency and the final check on positive sizes still passes.
  rules.contract_size = Decimal::from_integer(1);
  return rules;
}

// An optional field stored only when above zero: absent, zero or negative leave the target absent.
Status read_stored_when_positive(const nlohmann::json& record, std::string_view name,
                                 std::optional<Decimal>& target) {
  DURU_TRY_ASSIGN(const std::optional<Decimal> value, read_optional_field_decimal(record, name));
  if (value && *value > Decimal()) target = *value;
  return {};
}

// The comparison is exact, including case. The given message covers only a field that is present
// with another value; a field that cannot be read fails with the reader's own error.
Status require_text(const nlohmann::json& record, std::string_view name, std::string_view expected,
                    const char* message) {
  DURU_TRY_ASSIGN(const std::string text, read_field_text(record, name));
  if (text != expected) return EngineError(message);
  return {};
}

// A JSON boolean that must be present and false.
Status require_false_flag(const nlohmann::json& record, std::string_view name, const char* message) {
  const nlohmann::json& flag = member_or_null(record, name);
  // The type test comes first because get<bool> throws on any other JSON type. An absent flag
  // therefore counts as a refusal, with the same message as a true one.
  if (!flag.is_boolean() || flag.get<bool>()) return EngineError(message);
  return {};
}

// A member that is present but null passes here and is left to the check that follows. The pointer
// refers into the given value.
Result<const nlohmann::json*> require_member(const nlohmann::json& value, std::string_view name,
                                             const char* message) {
  if (!value.is_object() || !value.contains(name)) return EngineError(message);
  return &member_or_null(value, name);
}

// The record of `venue_symbol` in a list, which must be a JSON array.
Result<const nlohmann::json*> find_in_list(const nlohmann::json& list, std::string_view key,
                                           std::string_view venue_symbol) {
  // Separates a malformed answer from a well-formed list that lacks the symbol, which gets the
  // "instrument not found" error below.
  DURU_TRY(require_result_list(list));
  const nlohmann::json* record = find_record_by_text(list, key, venue_symbol);
  if (record == nullptr) return EngineError("instrument not found");
  return record;
}

// The state is tested first, so an instrument that is not live is reported as such whatever its
// other fields hold. Spot and swap records share the size and price fields; the contract fields
// are read for swaps only.
Status read_okx(const nlohmann::json& record, bool futures, InstrumentRules& rules) {
  DURU_TRY(require_text(record, "state", "live", "instrument is not live"));
  DURU_TRY_ASSIGN(rules.quantity_step, read_positive_field_decimal(record, "lotSz"));
  DURU_TRY_ASSIGN(rules.min_quantity, read_positive_field_decimal(record, "minSz"));
  DURU_TRY_ASSIGN(rules.tick_size, read_positive_field_decimal(record, "tickSz"));
  DURU_TRY(read_stored_when_positive(record, "maxLmtSz", rules.max_quantity));
  // Spot stops here with the contract size of 1 from empty_rules and no separate market maximum.
  if (!futures) {
    DURU_TRY_ASSIGN(rules.base_currency, read_field_text(record, "baseCcy"));
    DURU_TRY_ASSIGN(rules.quote_currency, read_field_text(record, "quoteCcy"));
    return {};
  }
  DURU_TRY(require_text(record, "ctType", "linear", "inverse contracts are unsupported"));
  DURU_TRY_ASSIGN(const std::string underlying, read_field_text(record, "uly"));
  // The currencies of a swap come from its underlying, split at the first dash: "BTC-USDT" gives
  // the base "BTC" and the quote "USDT". Whether the quote is acceptable is decided later, in
  // read_instrument_rules.
  const std::size_t dash = underlying.find('-');
  if (dash == std::string::npos) return EngineError("missing underlying currencies");
  rules.base_currency = underlying.substr(0, dash);
  rules.quote_currency = underlying.substr(dash + 1);
  DURU_TRY_ASSIGN(const std::string value_currency, read_field_text(record, "ctValCcy"));
  // The contract size is an amount of base currency per contract, so a value stated in any other
  // currency could not be used as one.
  if (value_currency != rules.base_currency) return EngineError("contract value is not in base currency");
  DURU_TRY_ASSIGN(rules.contract_size, read_positive_field_decimal(record, "ctVal"));
  DURU_TRY_ASSIGN(const std::optional<Decimal> multiplier, read_optional_field_decimal(record, "ctMult"));
  // An absent multiplier leaves the contract value as the size, while a zero or negative one is an
  // error. A value of 0.01 with a multiplier of 1 stays 0.01; with 10 it becomes 0.1.
  if (multiplier) {
    if (!(*multiplier > Decimal())) return EngineError("invalid contract multiplier");
    DURU_TRY_ASSIGN(rules.contract_size, rules.contract_size.mul(*multiplier));
  }
  return read_stored_when_positive(record, "maxMktSz", rules.market_max_quantity);
}

// Fills the limits that apply to market orders only. A zero step or minimum means no separate
// limit and leaves the target unset, so the general lot values are not replaced by zero. The
// maximum has no such exception and must be above zero.
Status read_binance_market_lot(const nlohmann::json& filter, InstrumentRules& rules) {
  DURU_TRY_ASSIGN(const Decimal step, read_field_decimal(filter, "stepSize"));
  // The zero test lets a zero that carries a minus sign count as zero and not as a negative step.
  if (step.is_negative() && !step.is_zero()) return EngineError("invalid market step");
  if (step > Decimal()) rules.market_quantity_step = step;
  DURU_TRY_ASSIGN(const Decimal minimum, read_field_decimal(filter, "minQty"));
  if (minimum.is_negative() && !minimum.is_zero()) return EngineError("invalid market minimum");
  if (minimum > Decimal()) rules.market_min_quantity = minimum;
  DURU_TRY_ASSIGN(rules.market_max_quantity, read_positive_field_decimal(filter, "maxQty"));
  return {};
}

// Reads the currencies from the record itself and the numbers from its list of filters. The lot
// and price filters are required; the market lot and notional filters are optional.
Status read_binance(const nlohmann::json& record, bool futures, InstrumentRules& rules) {
  DURU_TRY(require_text(record, "status", "TRADING", "instrument is not trading"));
  if (futures) {
    // The futures listing is not limited to perpetuals, so the contract type has to be checked;
    // spot records skip this test.
    DURU_TRY(require_text(record, "contractType", "PERPETUAL", "only perpetual swaps are supported"));
  }
  DURU_TRY_ASSIGN(rules.base_currency, read_field_text(record, "baseAsset"));
  DURU_TRY_ASSIGN(rules.quote_currency, read_field_text(record, "quoteAsset"));
  DURU_TRY_ASSIGN(const nlohmann::json* filters,
                  require_member(record, "filters", "missing instrument filters"));
  // The member test above only proves that the key exists, so its type is checked here before the
  // filters are searched.
  DURU_TRY(require_result_list(*filters));

  DURU_TRY_ASSIGN(const nlohmann::json* lot, find_instrument_filter(*filters, "LOT_SIZE"));
  DURU_TRY_ASSIGN(rules.quantity_step, read_positive_field_decimal(*lot, "stepSize"));
  DURU_TRY_ASSIGN(rules.min_quantity, read_positive_field_decimal(*lot, "minQty"));
  DURU_TRY_ASSIGN(rules.max_quantity, read_positive_field_decimal(*lot, "maxQty"));
  DURU_TRY_ASSIGN(const nlohmann::json* price, find_instrument_filter(*filters, "PRICE_FILTER"));
  DURU_TRY_ASSIGN(rules.tick_size, read_positive_field_decimal(*price, "tickSize"));
  // A missing filter is no error and leaves the market limits unset. Once the filter is found, a
  // bad value inside it does fail the whole read.
  if (const Result<const nlohmann::json*> market_lot = find_instrument_filter(*filters, "MARKET_LOT_SIZE")) {
    DURU_TRY(read_binance_market_lot(**market_lot, rules));
  }
  // NOTIONAL wins when both filters are present, and with neither the minimum notional stays
  // absent. Under MIN_NOTIONAL the value has a different field name for futures and for spot,
  // hence the choice below.
  if (const Result<const nlohmann::json*> notional = find_instrument_filter(*filters, "NOTIONAL")) {
    DURU_TRY_ASSIGN(rules.min_notional, read_positive_field_decimal(**notional, "minNotional"));
  } else if (const Result<const nlohmann::json*> min_notional =
                 find_instrument_filter(*filters, "MIN_NOTIONAL")) {
    DURU_TRY_ASSIGN(rules.min_notional,
                    read_positive_field_decimal(**min_notional, futures ? "notional" : "minNotional"));
  }
  return {};
}

// Futures records give their steps as values and spot records as numbers of decimal places, so the
// two branches use different readers for the same two rules. The limits after them have the same
// names in both markets.
Status read_bitget(const nlohmann::json& record, bool futures, InstrumentRules& rules) {
  DURU_TRY_ASSIGN(rules.base_currency, read_field_text(record, "baseCoin"));
  DURU_TRY_ASSIGN(rules.quote_currency, read_field_text(record, "quoteCoin"));
  if (futures) {
    DURU_TRY_ASSIGN(rules.quantity_step, read_positive_field_decimal(record, "quantityMultiplier"));
    DURU_TRY_ASSIGN(rules.tick_size, read_positive_field_decimal(record, "priceMultiplier"));
    DURU_TRY(require_text(record, "type", "perpetual", "only perpetual swaps supported"));
  } else {
    // The field counts decimals, so a precision of 6 becomes the step 0.000001. Reading it as a
    // plain decimal would give a step of 6.
    DURU_TRY_ASSIGN(rules.quantity_step, read_precision_step(record, "quantityPrecision"));
    DURU_TRY_ASSIGN(rules.tick_size, read_precision_step(record, "pricePrecision"));
  }
  DURU_TRY_ASSIGN(rules.min_quantity, read_positive_field_decimal(record, "minOrderQty"));
  // Neither maximum is required: an absent or zero one means that no limit is recorded, not that
  // the largest order is zero.
  DURU_TRY(read_stored_when_positive(record, "maxOrderQty", rules.max_quantity));
  DURU_TRY(read_stored_when_positive(record, "maxMarketOrderQty", rules.market_max_quantity));
  // Optional as well, but stored as it is read, without the test for a positive value that the
  // maxima go through.
  DURU_TRY_ASSIGN(rules.min_notional, read_optional_field_decimal(record, "minOrderAmount"));
  // The status is read last, so a record with a bad field reports that field even when the
  // instrument is also offline.
  DURU_TRY_ASSIGN(const std::string status, read_field_text(record, "status"));
  if (!is_online_status(status)) return EngineError("instrument is not online");
  return {};
}

// Takes the answer as the contract's own record, since the request path already names the contract
// and there is no list to search.
Status read_gate_futures(const nlohmann::json& record, std::string_view venue_symbol,
                         InstrumentRules& rules) {
  // Confirms that the answer is about the contract asked for before any of its numbers are used.
  DURU_TRY(require_text(record, "name", venue_symbol, "contract symbol mismatch"));
  DURU_TRY(require_text(record, "type", "direct", "only linear USDT contracts supported"));
  // A flag that is missing or not a boolean stops the read too, so a contract is accepted only
  // when the venue states that it is not being delisted.
  DURU_TRY(require_false_flag(record, "in_delisting", "contract listing status unavailable or delisting"));
  DURU_TRY(require_false_flag(record, "enable_decimal",
                              "decimal contract lot step is not published; unsupported"));
  // Orders are counted in whole contracts. This holds only because contracts with decimal sizes
  // were refused just above, so the two lines belong together.
  rules.quantity_step = Decimal::from_integer(1);
  DURU_TRY_ASSIGN(rules.min_quantity, read_positive_field_decimal(record, "order_size_min"));
  DURU_TRY_ASSIGN(rules.max_quantity, read_positive_field_decimal(record, "order_size_max"));
  DURU_TRY(read_stored_when_positive(record, "market_order_size_max", rules.market_max_quantity));
  // The amount of base currency in one contract. With a multiplier of 0.0001, the step of one
  // contract is 0.0001 of the base currency.
  DURU_TRY_ASSIGN(rules.contract_size, read_positive_field_decimal(record, "quanto_multiplier"));
  DURU_TRY_ASSIGN(rules.tick_size, read_positive_field_decimal(record, "order_price_round"));
  DURU_TRY_ASSIGN(const std::string name, read_field_text(record, "name"));
  // Splits at the first underscore: "BTC_USDT" gives "BTC" and "USDT". A name such as "_USDT" has
  // an empty base and is refused below.
  const std::size_t underscore = name.find('_');
  if (underscore == std::string::npos) return EngineError("invalid native contract name");
  rules.base_currency = name.substr(0, underscore);
  rules.quote_currency = name.substr(underscore + 1);
  // Any further underscore ends up in the quote, so a name like "BTC_USDT_X" gives "USDT_X" and
  // fails here.
  if (rules.base_currency.empty() || rules.quote_currency != "USDT") {
    return EngineError("unsupported native contract currencies");
  }
  return {};
}

// Like the futures reader, it takes the answer as a single record and checks its id against the
// requested symbol. Both steps come from numbers of decimal places: an amount precision of 4 gives
// a quantity step of 0.0001.
Status read_gate_spot(const nlohmann::json& record, std::string_view venue_symbol, InstrumentRules& rules) {
  DURU_TRY(require_text(record, "id", venue_symbol, "spot symbol mismatch"));
  DURU_TRY(require_text(record, "trade_status", "tradable", "spot pair is not tradable"));
  DURU_TRY_ASSIGN(rules.base_currency, read_field_text(record, "base"));
  DURU_TRY_ASSIGN(rules.quote_currency, read_field_text(record, "quote"));
  DURU_TRY_ASSIGN(rules.quantity_step, read_precision_step(record, "amount_precision"));
  DURU_TRY_ASSIGN(rules.tick_size, read_precision_step(record, "precision"));
  DURU_TRY_ASSIGN(rules.min_quantity, read_positive_field_decimal(record, "min_base_amount"));
  // The only optional limit in this table; the minimum quantity and the minimum notional must both
  // be present and above zero.
  DURU_TRY(read_stored_when_positive(record, "max_base_amount", rules.max_quantity));
  DURU_TRY_ASSIGN(rules.min_notional, read_positive_field_decimal(record, "min_quote_amount"));
  return {};
}

// The quantity rules sit in one nested object and the tick size in another, and both objects must
// be present. The field names inside the quantity object partly depend on the market.
Status read_bybit(const nlohmann::json& record, bool futures, InstrumentRules& rules) {
  DURU_TRY(require_text(record, "status", "Trading", "instrument is not trading"));
  DURU_TRY_ASSIGN(rules.base_currency, read_field_text(record, "baseCoin"));
  DURU_TRY_ASSIGN(rules.quote_currency, read_field_text(record, "quoteCoin"));
  DURU_TRY_ASSIGN(const nlohmann::json* lot,
                  require_member(record, "lotSizeFilter", "missing quantity filter"));
  // Futures and spot name the same rule differently. Reading the other market's name would fail on
  // a required field like this one, but on the optional limits below it would just leave them
  // unset.
  DURU_TRY_ASSIGN(rules.quantity_step,
                  read_positive_field_decimal(*lot, futures ? "qtyStep" : "basePrecision"));
  DURU_TRY_ASSIGN(rules.min_quantity, read_positive_field_decimal(*lot, "minOrderQty"));
  DURU_TRY(read_stored_when_positive(*lot, "maxOrderQty", rules.max_quantity));
  DURU_TRY(read_stored_when_positive(*lot, futures ? "maxMktOrderQty" : "maxMarketOrderQty",
                                     rules.market_max_quantity));
  DURU_TRY_ASSIGN(rules.min_notional,
                  read_optional_field_decimal(*lot, futures ? "minNotionalValue" : "minOrderAmt"));
  DURU_TRY_ASSIGN(const nlohmann::json* price, require_member(record, "priceFilter", "missing price filter"));
  DURU_TRY_ASSIGN(rules.tick_size, read_positive_field_decimal(*price, "tickSize"));
  // The linear category requested for futures is narrower here: the record must be a perpetual and
  // must settle in USDT. Being last, these tests run only after the numbers have been read.
  if (futures) {
    DURU_TRY(require_text(record, "contractType", "LinearPerpetual", "only linear perpetuals are supported"));
    DURU_TRY(require_text(record, "settleCoin", "USDT", "only USDT-settled linear perpetuals supported"));
  }
  return {};
}

// Reads the instrument's record out of the answer and through the venue's table.
Status read_venue_rules(Exchange exchange, bool futures, std::string_view venue_symbol,
                        const nlohmann::json& body, InstrumentRules& rules) {
  // The payload is a local value, and the record pointers found below refer into it. They stay
  // valid until this function returns, and the venue readers store values in the rules, not
  // pointers.
  DURU_TRY_ASSIGN(const nlohmann::json payload, extract_response_payload(exchange, body));
  switch (exchange) {
    case Exchange::Okx: {
      DURU_TRY_ASSIGN(const nlohmann::json* record, find_in_list(payload, "instId", venue_symbol));
      return read_okx(*record, futures, rules);
    }
    case Exchange::Binance: {
      DURU_TRY_ASSIGN(const nlohmann::json* symbols, require_member(payload, "symbols", "missing symbols"));
      DURU_TRY_ASSIGN(const nlohmann::json* record, find_in_list(*symbols, "symbol", venue_symbol));
      return read_binance(*record, futures, rules);
    }
    case Exchange::Bitget: {
      // The instruments may arrive as a bare array or under "list" in an object, so the pointer
      // starts at the payload and is moved only in the second case.
      const nlohmann::json* list = &payload;
      if (!payload.is_array()) {
        DURU_TRY_ASSIGN(list, require_member(payload, "list", "missing instruments"));
      }
      DURU_TRY_ASSIGN(const nlohmann::json* record, find_in_list(*list, "symbol", venue_symbol));
      return read_bitget(*record, futures, rules);
    }
    case Exchange::Bybit: {
      DURU_TRY_ASSIGN(const nlohmann::json* list, require_member(payload, "list", "missing instruments"));
      DURU_TRY_ASSIGN(const nlohmann::json* record, find_in_list(*list, "symbol", venue_symbol));
      return read_bybit(*record, futures, rules);
    }
    // Gate answers with the record itself, so there is no list to search and the payload goes
    // straight to its readers after the switch.
    case Exchange::Gate:
      break;
  }
  return futures ? read_gate_futures(payload, venue_symbol, rules)
                 : read_gate_spot(payload, venue_symbol, rules);
}

}  // namespace

// Only describes the request and sends nothing. Each venue's path and category must match what
// read_venue_rules expects in the answer: a list to search for four venues, a single record for
// Gate. The symbol must already be in the venue's own form.
VenueCall instrument_rules_call(Exchange exchange, AssetType asset_type, std::string_view venue_symbol) {
  const bool futures = asset_type == AssetType::Futures;
  VenueCall call;
  call.asset_type = asset_type;
  call.method = "GET";
  switch (exchange) {
    case Exchange::Okx:
      call.path = "/api/v5/public/instruments";
      push_query_pair(call.query, "instType", futures ? "SWAP" : "SPOT");
      push_query_pair(call.query, "instId", venue_symbol);
      break;
    case Exchange::Binance:
      call.path = futures ? "/fapi/v1/exchangeInfo" : "/api/v3/exchangeInfo";
      push_query_pair(call.query, "symbol", venue_symbol);
      break;
    case Exchange::Bitget:
      call.path = "/api/v3/market/instruments";
      push_query_pair(call.query, "category", futures ? "USDT-FUTURES" : "SPOT");
      push_query_pair(call.query, "symbol", venue_symbol);
      break;
    case Exchange::Gate:
      // Gate takes the symbol as the last part of the path and gets no query. The conversion to
      // std::string is what makes the concatenation with the chosen literal possible.
      call.path = (futures ? "/api/v4/futures/usdt/contracts/" : "/api/v4/spot/currency_pairs/") +
                  std::string(venue_symbol);
      break;
    case Exchange::Bybit:
      call.path = "/v5/market/instruments-info";
      push_query_pair(call.query, "category", futures ? "linear" : "spot");
      push_query_pair(call.query, "symbol", venue_symbol);
      break;
  }
  return call;
}

// Works on an answer already received and sends nothing itself. The venue's table runs first, so
// its specific errors take precedence over the general checks below.
Result<InstrumentRules> read_instrument_rules(Exchange exchange, AssetType asset_type,
                                              std::string_view venue_symbol, const nlohmann::json& body) {
  InstrumentRules rules = empty_rules(venue_symbol);
  DURU_TRY(read_venue_rules(exchange, asset_type == AssetType::Futures, venue_symbol, body, rules));
  // Applied to every venue, since most of the tables store whatever quote currency the record
  // names. The match is exact, so a "USDC" market is refused.
  if (rules.quote_currency != "USDT") return EngineError("only USDT quote markets are supported");
  const Decimal zero;
  // The values an order cannot be sized or priced without. The maxima, the market limits and the
  // minimum notional are not tested, because they may be absent.
  if (!(rules.quantity_step > zero && rules.tick_size > zero && rules.contract_size > zero &&
        rules.min_quantity > zero)) {
    return EngineError("incomplete trading rules");
  }
  return rules;
}

Result<InstrumentRules> fetch_instrument_rules(const HardenedAdapter& adapter, std::string_view symbol,
                                               AssetType asset_type) {
  // The converted symbol is used for both the request and the lookup in its answer, so the record
  // found is the one asked for. A symbol that cannot be converted fails before anything is sent.
  DURU_TRY_ASSIGN(const std::string venue_symbol, to_venue_symbol(adapter.exchange, symbol, asset_type));
  DURU_TRY_ASSIGN(
      const nlohmann::json body,
      send_exchange_request(adapter, instrument_rules_call(adapter.exchange, asset_type, venue_symbol)));
  return read_instrument_rules(adapter.exchange, asset_type, venue_symbol, body);
}

}  // namespace duru::trader
