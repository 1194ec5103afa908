// Instrument rules from small listing fixtures, one per venue and market: the values each table gives, every
// refusal in its order, and the listing request sent through the adapter.
#include "exchanges/market_data/instrument_rules.hpp"

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "common/canonical_json.hpp"
#include "exchanges/exchange_test_support.hpp"
#include "wire/result_records_json.hpp"

namespace duru::trader {
namespace {

// Feeds stored listing answers to the instrument rule reader and compares the result, or the error
// text, with what each venue and market should give. A fixture pairs a JSON body with the
// exchange, market and symbol needed to read it. The helper below parses a fresh copy, may change
// one member, runs the reader and returns a single string, so value tests and refusal tests share
// one path. The last test goes through the adapter with a recording HTTP client, checking the
// request sent as well as the answer's use.
struct Fixture {
  Exchange exchange;
  AssetType asset_type;
  const char* venue_symbol;
  const char* body;
};

// The table is built on the first call and shared by reference afterwards, so tests must not
// change it; edits go into a parsed copy. The bodies differ in shape: Binance, OKX, Bitget and
// Bybit wrap their records in a list, which the reader searches by symbol, while each Gate body is
// the single record itself. Some numbers are JSON numbers and some are strings on purpose of
// coverage, and empty or zero maxima stand beside real ones, so tidying a body can remove a case
// that the expectations below rely on.
const std::map<std::string, Fixture>& fixtures() {
  static const std::map<std::string, Fixture> table = {
      {"binance_futures",
       {Exchange::Binance, AssetType::Futures, "BTCUSDT",
        R"({"symbols":[{"symbol":"BTCUSDT","status":"TRADING",
        "contractType":"PERPETUAL","baseAsset":"BTC","quoteAsset":"USDT","filters":[
        {"filterType":"PRICE_FILTER","tickSize":"0.10"},
        {"filterType":"LOT_SIZE","stepSize":"0.001","minQty":"0.001","maxQty":"1000"},
        {"filterType":"MIN_NOTIONAL","notional":"100"}]}]})"}},
      {"binance_spot",
       {Exchange::Binance, AssetType::Spot, "ETHUSDT", R"({"symbols":[{"symbol":"ETHUSDT","status":"TRADING",
        "baseAsset":"ETH","quoteAsset":"USDT","filters":[{"maxQty":"1"},
        {"filterType":"LOT_SIZE","stepSize":"0.0001","minQty":"0.0001","maxQty":"9000"},
        {"filterType":"PRICE_FILTER","tickSize":"0.01"},
        {"filterType":"MARKET_LOT_SIZE","stepSize":"0.00000000","minQty":"0","maxQty":"50"},
        {"filterType":"MIN_NOTIONAL","minNotional":"5"}]}]})"}},
      {"okx_swap",
       {Exchange::Okx, AssetType::Futures, "BTC-USDT-SWAP", R"({"code":"0","data":[{"instId":"BTC-USDT-SWAP",
        "state":"live","lotSz":"0.1","minSz":"0.1","tickSz":"0.1","maxLmtSz":"100000","ctType":"linear",
        "uly":"BTC-USDT","ctValCcy":"BTC","ctVal":"0.01","ctMult":"1","maxMktSz":"0"}]})"}},
      {"okx_spot",
       {Exchange::Okx, AssetType::Spot, "BTC-USDT",
        R"({"code":"0","data":[{"instId":"BTC-USDC","state":"suspend"},
        {"instId":"BTC-USDT","state":"live","lotSz":"0.00000001","minSz":"0.00001","tickSz":"0.1",
        "maxLmtSz":"","baseCcy":"BTC","quoteCcy":"USDT"}]})"}},
      {"bitget_futures",
       {Exchange::Bitget, AssetType::Futures, "BTCUSDT", R"({"code":"00000","data":[{"symbol":"BTCUSDT",
        "baseCoin":"BTC","quoteCoin":"USDT","quantityMultiplier":"0.0001","priceMultiplier":"0.1",
        "type":"perpetual","minOrderQty":"0.0001","maxOrderQty":"1000","maxMarketOrderQty":"100",
        "minOrderAmount":"5","status":"ONLINE"}]})"}},
      {"bitget_spot",
       {Exchange::Bitget, AssetType::Spot, "BTCUSDT", R"({"code":"00000","data":{"list":[{"symbol":"BTCUSDT",
        "baseCoin":"BTC","quoteCoin":"USDT","quantityPrecision":"6","pricePrecision":2,"minOrderQty":"0.000001",
        "minOrderAmount":"0","status":"online"},{"symbol":"BTCUSDT","status":"offline"}]}})"}},
      {"gate_futures",
       {Exchange::Gate, AssetType::Futures, "BTC_USDT",
        R"({"name":"BTC_USDT","type":"direct","in_delisting":false,
        "enable_decimal":false,"order_size_min":1,"order_size_max":1000000,"market_order_size_max":"0",
        "quanto_multiplier":"0.0001","order_price_round":"0.1"})"}},
      {"gate_spot",
       {Exchange::Gate, AssetType::Spot, "BTC_USDT",
        R"({"id":"BTC_USDT","trade_status":"tradable","base":"BTC",
        "quote":"USDT","amount_precision":4,"precision":"1","min_base_amount":"0.0001","min_quote_amount":"3"})"}},
      {"bybit_linear",
       {Exchange::Bybit, AssetType::Futures, "BTCUSDT", R"({"retCode":0,"result":{"list":[{"symbol":"BTCUSDT",
        "status":"Trading","baseCoin":"BTC","quoteCoin":"USDT","contractType":"LinearPerpetual",
        "settleCoin":"USDT","lotSizeFilter":{"qtyStep":"0.001","minOrderQty":"0.001","maxOrderQty":"500",
        "maxMktOrderQty":"100","minNotionalValue":"5"},"priceFilter":{"tickSize":"0.10"}}]}})"}},
      {"bybit_spot",
       {Exchange::Bybit, AssetType::Spot, "BTCUSDT", R"({"retCode":0,"result":{"list":[{"symbol":"BTCUSDT",
        "status":"Trading","baseCoin":"BTC","quoteCoin":"USDT","lotSizeFilter":{"basePrecision":"0.000001",
        "minOrderQty":"0.000048","maxOrderQty":"71","maxMarketOrderQty":"","minOrderAmt":"0"},
        "priceFilter":{"tickSize":"0.01"}}]}})"}},
  };
  return table;
}

// The fixture's rules as the probe prints them, or the error, after setting (or, for a null value text,
// removing) the member at `pointer`.
std::string rules_of(const std::string& name, const std::string& pointer = "", const char* value = nullptr) {
  // An unknown fixture name throws here, so a misspelt name fails the test instead of reading an
  // empty body.
  const Fixture& fixture = fixtures().at(name);
  // Parsing again on each call keeps one case's change out of the next.
  nlohmann::json body = nlohmann::json::parse(fixture.body);
  if (!pointer.empty()) {
    const nlohmann::json::json_pointer at(pointer);
    // A null pointer removes the member, which differs from setting it to JSON null; that would
    // need the text "null".
    if (value == nullptr) {
      // Removal goes through the parent, since erase works on a key of its container. For
      // "/symbols" the parent is the document root. The last part must be an object key, because
      // erasing by name does not work on an array.
      body.at(at.parent_pointer()).erase(at.back());
    } else {
      // The value is JSON text, so a string needs its own quotes: R"("0")" sets the string 0,
      // while 29 without inner quotes sets a number.
      body[at] = nlohmann::json::parse(value);
    }
  }
  const Result<InstrumentRules> rules =
      read_instrument_rules(fixture.exchange, fixture.asset_type, fixture.venue_symbol, body);
  // Rules and errors share one string, so a refusal case that unexpectedly succeeds prints the
  // rules it got.
  return rules ? canonical_json(instrument_rules_to_json(*rules)) : rules.error().to_string();
}

// The expected texts contain every output key, with null for an unknown value, so a limit that
// goes missing cannot pass unnoticed.
TEST(InstrumentRules, EachVenueTableGivesItsValues) {
  // The tick size stays "0.10" with its trailing zero, so the decimal text is carried over as
  // written. This body has no market lot filter, which leaves all three market values null.
  EXPECT_EQ(
      rules_of("binance_futures"),
      R"({"base_currency":"BTC","contract_size":"1","market_max_quantity":null,"market_min_quantity":null,)"
      R"("market_quantity_step":null,"max_quantity":"1000","min_notional":"100","min_quantity":"0.001",)"
      R"("quantity_step":"0.001","quote_currency":"USDT","symbol":"BTCUSDT","tick_size":"0.10"})");
  // A market lot filter of zeros leaves the market step and minimum unknown; MIN_NOTIONAL on spot reads
  // "minNotional"; a filter without a type is passed over.
  EXPECT_EQ(
      rules_of("binance_spot"),
      R"({"base_currency":"ETH","contract_size":"1","market_max_quantity":"50","market_min_quantity":null,)"
      R"("market_quantity_step":null,"max_quantity":"9000","min_notional":"5","min_quantity":"0.0001",)"
      R"("quantity_step":"0.0001","quote_currency":"USDT","symbol":"ETHUSDT","tick_size":"0.01"})");
  // OKX swap has no currency members here, so BTC and USDT come from splitting the underlying
  // BTC-USDT at the dash. The contract size is 0.01 with a contract value of 0.01 and a multiplier
  // of 1. A market maximum of "0" means unknown and turns into null.
  EXPECT_EQ(
      rules_of("okx_swap"),
      R"({"base_currency":"BTC","contract_size":"0.01","market_max_quantity":null,"market_min_quantity":null,)"
      R"("market_quantity_step":null,"max_quantity":"100000","min_notional":null,"min_quantity":"0.1",)"
      R"("quantity_step":"0.1","quote_currency":"USDT","symbol":"BTC-USDT-SWAP","tick_size":"0.1"})");
  // The suspended BTC-USDC record ahead of the wanted one must be skipped by symbol before any
  // state check, or the read would be refused. The empty limit maximum becomes null.
  EXPECT_EQ(
      rules_of("okx_spot"),
      R"({"base_currency":"BTC","contract_size":"1","market_max_quantity":null,"market_min_quantity":null,)"
      R"("market_quantity_step":null,"max_quantity":null,"min_notional":null,"min_quantity":"0.00001",)"
      R"("quantity_step":"0.00000001","quote_currency":"USDT","symbol":"BTC-USDT","tick_size":"0.1"})");
  // The step and tick are taken directly from the two multipliers. The status is upper case here
  // and lower case in the spot fixture, and both are accepted.
  EXPECT_EQ(
      rules_of("bitget_futures"),
      R"({"base_currency":"BTC","contract_size":"1","market_max_quantity":"100","market_min_quantity":null,)"
      R"("market_quantity_step":null,"max_quantity":"1000","min_notional":"5","min_quantity":"0.0001",)"
      R"("quantity_step":"0.0001","quote_currency":"USDT","symbol":"BTCUSDT","tick_size":"0.1"})");
  // The first of two records with the symbol wins; a zero minimum amount is kept as zero.
  EXPECT_EQ(
      rules_of("bitget_spot"),
      R"({"base_currency":"BTC","contract_size":"1","market_max_quantity":null,"market_min_quantity":null,)"
      R"("market_quantity_step":null,"max_quantity":null,"min_notional":"0","min_quantity":"0.000001",)"
      R"("quantity_step":"0.000001","quote_currency":"USDT","symbol":"BTCUSDT","tick_size":"0.01"})");
  // With decimal sizes disabled the quantity step is one whole contract, and the contract size
  // 0.0001 comes from the quanto multiplier. The integer sizes come out as decimal text, and a
  // market maximum of "0" becomes null.
  EXPECT_EQ(
      rules_of("gate_futures"),
      R"({"base_currency":"BTC","contract_size":"0.0001","market_max_quantity":null,"market_min_quantity":null,)"
      R"("market_quantity_step":null,"max_quantity":"1000000","min_notional":null,"min_quantity":"1",)"
      R"("quantity_step":"1","quote_currency":"USDT","symbol":"BTC_USDT","tick_size":"0.1"})");
  // Gate spot publishes digit counts instead of steps: an amount precision of 4 gives 0.0001 and a
  // price precision of "1" gives 0.1. One is a number and the other a string, and both forms must
  // be read.
  EXPECT_EQ(
      rules_of("gate_spot"),
      R"({"base_currency":"BTC","contract_size":"1","market_max_quantity":null,"market_min_quantity":null,)"
      R"("market_quantity_step":null,"max_quantity":null,"min_notional":"3","min_quantity":"0.0001",)"
      R"("quantity_step":"0.0001","quote_currency":"USDT","symbol":"BTC_USDT","tick_size":"0.1"})");
  // The limit and market maxima are separate members, 500 and 100, and must not be swapped. The
  // quantity step comes from qtyStep for linear contracts.
  EXPECT_EQ(
      rules_of("bybit_linear"),
      R"({"base_currency":"BTC","contract_size":"1","market_max_quantity":"100","market_min_quantity":null,)"
      R"("market_quantity_step":null,"max_quantity":"500","min_notional":"5","min_quantity":"0.001",)"
      R"("quantity_step":"0.001","quote_currency":"USDT","symbol":"BTCUSDT","tick_size":"0.10"})");
  // Despite its name basePrecision is already a step, not a digit count, so 0.000001 is used as it
  // stands. The minimum 0.000048 is a multiple of that step. An empty market maximum is unknown,
  // but a zero minimum amount is kept as "0".
  EXPECT_EQ(
      rules_of("bybit_spot"),
      R"({"base_currency":"BTC","contract_size":"1","market_max_quantity":null,"market_min_quantity":null,)"
      R"("market_quantity_step":null,"max_quantity":"71","min_notional":"0","min_quantity":"0.000048",)"
      R"("quantity_step":"0.000001","quote_currency":"USDT","symbol":"BTCUSDT","tick_size":"0.01"})");
}

// Each case changes one member of a fixture that otherwise reads correctly, so the error can be
// traced to that member.
TEST(InstrumentRules, RefusalsOfEachTable) {
  struct Case {
    const char* fixture;
    const char* pointer;
    const char* value;  // null removes the member
    const char* error;
  };
  // Pointers use list positions: filter 1 of the futures fixture is the lot filter, filter 3 of
  // the spot fixture the market lot filter. In that market filter a step or minimum of zero means
  // unknown, but a negative one is refused, and so is a zero maximum. Gate's delisting flag must
  // be the boolean false, so a missing flag or the string "false" is refused. For precision,
  // 4294967296 is 2^32, one above what 32 unsigned bits hold, while 29 parses and then fails the
  // decimal limit.
  const std::vector<Case> cases = {
      {"binance_futures", "/symbols/0/symbol", R"("ETHUSDT")", "instrument not found"},
      {"binance_futures", "/symbols", nullptr, "missing symbols"},
      {"binance_futures", "/symbols", R"({"symbol":"BTCUSDT"})", "missing exchange result list"},
      {"binance_futures", "/symbols/0/status", R"("BREAK")", "instrument is not trading"},
      {"binance_futures", "/symbols/0/contractType", R"("CURRENT_QUARTER")",
       "only perpetual swaps are supported"},
      {"binance_futures", "/symbols/0/filters", nullptr, "missing instrument filters"},
      {"binance_futures", "/symbols/0/filters", "{}", "missing exchange result list"},
      {"binance_futures", "/symbols/0/filters/1", R"({"filterType":"LOT"})",
       "missing required instrument filter"},
      {"binance_futures", "/symbols/0/filters/1/minQty", R"("0")",
       "invalid nonpositive instrument field minQty"},
      {"binance_futures", "/symbols/0/filters/0/tickSize", R"("x")",
       "invalid exchange decimal tickSize: Invalid decimal: invalid character"},
      {"binance_futures", "/symbols/0/quoteAsset", R"("USDC")", "only USDT quote markets are supported"},
      {"binance_spot", "/symbols/0/filters/3/maxQty", R"("0")",
       "invalid nonpositive instrument field maxQty"},
      {"binance_spot", "/symbols/0/filters/3/stepSize", R"("-1")", "invalid market step"},
      {"binance_spot", "/symbols/0/filters/3/minQty", R"("-1")", "invalid market minimum"},
      {"okx_swap", "/data/0/state", R"("suspend")", "instrument is not live"},
      {"okx_swap", "/data/0/ctType", R"("inverse")", "inverse contracts are unsupported"},
      {"okx_swap", "/data/0/uly", R"("BTCUSDT")", "missing underlying currencies"},
      {"okx_swap", "/data/0/uly", R"("BTC-USD")", "only USDT quote markets are supported"},
      {"okx_swap", "/data/0/ctValCcy", R"("ETH")", "contract value is not in base currency"},
      {"okx_swap", "/data/0/ctMult", R"("0")", "invalid contract multiplier"},
      {"okx_swap", "/data", R"({"instId":"BTC-USDT-SWAP"})", "missing exchange result list"},
      {"okx_swap", "/data", nullptr, "missing response data"},
      {"okx_spot", "/data/1/quoteCcy", R"("USDC")", "only USDT quote markets are supported"},
      {"okx_spot", "/data/1/quoteCcy", R"("")", "invalid exchange field quoteCcy"},
      {"bitget_futures", "/data/0/type", R"("delivery")", "only perpetual swaps supported"},
      {"bitget_futures", "/data/0/status", R"("halt")", "instrument is not online"},
      {"bitget_spot", "/data/list", nullptr, "missing instruments"},
      {"bitget_spot", "/data/list/0/quantityPrecision", "29",
       "instrument precision exceeds Decimal capacity"},
      {"bitget_spot", "/data/list/0/quantityPrecision", R"("-1")",
       "invalid instrument precision: invalid digit found in string"},
      {"gate_futures", "/name", R"("ETH_USDT")", "contract symbol mismatch"},
      {"gate_futures", "/type", R"("inverse")", "only linear USDT contracts supported"},
      {"gate_futures", "/in_delisting", nullptr, "contract listing status unavailable or delisting"},
      {"gate_futures", "/in_delisting", R"("false")", "contract listing status unavailable or delisting"},
      {"gate_futures", "/enable_decimal", "true", "decimal contract lot step is not published; unsupported"},
      {"gate_futures", "/quanto_multiplier", R"("0")",
       "invalid nonpositive instrument field quanto_multiplier"},
      {"gate_spot", "/id", R"("ETH_USDT")", "spot symbol mismatch"},
      {"gate_spot", "/trade_status", R"("untradable")", "spot pair is not tradable"},
      {"gate_spot", "/amount_precision", "29", "instrument precision exceeds Decimal capacity"},
      {"gate_spot", "/amount_precision", R"("")", "invalid exchange field amount_precision"},
      {"gate_spot", "/amount_precision", R"("+")",
       "invalid instrument precision: invalid digit found in string"},
      {"gate_spot", "/amount_precision", R"("4294967296")",
       "invalid instrument precision: number too large to fit in target type"},
      {"gate_spot", "/quote", R"("USDC")", "only USDT quote markets are supported"},
      {"bybit_linear", "/result/list/0/settleCoin", R"("USDC")",
       "only USDT-settled linear perpetuals supported"},
      {"bybit_linear", "/result/list/0/contractType", R"("LinearFutures")",
       "only linear perpetuals are supported"},
      {"bybit_linear", "/result/list/0/lotSizeFilter", nullptr, "missing quantity filter"},
      {"bybit_linear", "/result/list/0/priceFilter", nullptr, "missing price filter"},
      {"bybit_linear", "/result/list/0/status", R"("PreLaunch")", "instrument is not trading"},
      {"bybit_linear", "/result", nullptr, "missing response result"},
      {"bybit_spot", "/result/list", nullptr, "missing instruments"},
  };
  // The comparison is on the full error text, so rewording a message in the reader means changing
  // it here too.
  for (const Case& c : cases) {
    EXPECT_EQ(rules_of(c.fixture, c.pointer, c.value), c.error) << c.fixture << c.pointer;
  }
}

// Covers the path around the reader: symbol conversion, URL building, sending, and turning the
// response into rules or an error.
TEST(InstrumentRules, FetchSendsOneUnsignedListingRequestThroughTheAdapter) {
  // The client is shared: the adapter sends through it while the test keeps its own handle to look
  // at the requests afterwards.
  auto client = std::make_shared<testing::RecordingHttpClient>();
  const HardenedAdapter adapter = testing::make_test_adapter(Exchange::Okx, true, ApiCredentials(), client);
  // The answer has to be queued before the fetch, which sends its request during the call.
  client->answer(200, fixtures().at("okx_swap").body);
  // The lower-case symbol with a slash must come out as BTC-USDT-SWAP, both in the request and in
  // the record lookup.
  const Result<InstrumentRules> rules = fetch_instrument_rules(adapter, "btc/usdt", AssetType::Futures);
  ASSERT_TRUE(rules) << rules.error().to_string();
  EXPECT_EQ(rules->symbol, "BTC-USDT-SWAP");
  // The count is asserted before the first element is read, so a fetch that sent nothing stops
  // here instead of indexing an empty list.
  ASSERT_EQ(client->sent().size(), 1u);
  const ExchangeHttpRequest request = client->sent()[0];
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.url, "https://www.okx.com/api/v5/public/instruments?instType=SWAP&instId=BTC-USDT-SWAP");
  // The body must be absent altogether, which is not the same as present and empty.
  EXPECT_FALSE(request.body.has_value());

  struct Case {
    Exchange exchange;
    AssetType asset_type;
    const char* url;
  };
  // Each venue spells the same BTC-USDT input its own way: BTCUSDT for Binance, Bitget and Bybit,
  // BTC_USDT for Gate. Gate puts the symbol in the path, the others in the query. On Binance spot
  // and futures also differ in host.
  const std::vector<Case> cases = {
      {Exchange::Binance, AssetType::Futures, "https://fapi.binance.com/fapi/v1/exchangeInfo?symbol=BTCUSDT"},
      {Exchange::Binance, AssetType::Spot, "https://api.binance.com/api/v3/exchangeInfo?symbol=BTCUSDT"},
      {Exchange::Bitget, AssetType::Futures,
       "https://api.bitget.com/api/v3/market/instruments?category=USDT-FUTURES&symbol=BTCUSDT"},
      {Exchange::Gate, AssetType::Futures, "https://api.gateio.ws/api/v4/futures/usdt/contracts/BTC_USDT"},
      {Exchange::Gate, AssetType::Spot, "https://api.gateio.ws/api/v4/spot/currency_pairs/BTC_USDT"},
      {Exchange::Bybit, AssetType::Spot,
       "https://api.bybit.com/v5/market/instruments-info?category=spot&symbol=BTCUSDT"},
  };
  for (const Case& c : cases) {
    auto recorder = std::make_shared<testing::RecordingHttpClient>();
    // A 404 is enough here because the URL is the point of the loop; no listing body is needed for
    // each venue. It also shows that an HTTP failure becomes an error before the body is read as
    // rules.
    recorder->answer(404, "{}");
    const HardenedAdapter venue = testing::make_test_adapter(c.exchange, false, ApiCredentials(), recorder);
    const Result<InstrumentRules> refused = fetch_instrument_rules(venue, "BTC-USDT", c.asset_type);
    ASSERT_FALSE(refused);
    // The status is looked for inside the message, so the rest of the wording may vary between
    // venues.
    EXPECT_NE(refused.error().to_string().find("http_404"), std::string::npos) << refused.error().to_string();
    // Exactly one request also means that the 404 was not retried.
    ASSERT_EQ(recorder->sent().size(), 1u);
    EXPECT_EQ(recorder->sent()[0].url, c.url);
  }
  // A slash and a dash are accepted between the currencies, but a space is not, and the symbol is
  // refused with its own message.
  EXPECT_EQ(fetch_instrument_rules(adapter, "BTC USDT", AssetType::Spot).error().to_string(),
            "invalid trading symbol");
}

}  // namespace
}  // namespace duru::trader
