// The configured leverage of a futures symbol from each venue's canned answers: the requests sent in order
// and the one whole number, or the error that refuses to pick one.
#include "exchanges/accounts/leverage_configuration.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exchanges/accounts/account_read_cases.hpp"

namespace duru::trader {
namespace {

using testing::AccountReadCase;

// Passed as the market by the tables below, and also the fallback when a case names no market.
constexpr AssetType kFutures = AssetType::Futures;

// The lookup is made with lowercase, slash-separated "btc/usdt" whatever the venue, so comparing
// the sent targets also checks the respelling: BTC-USDT-SWAP for OKX, BTCUSDT for Binance and
// Bybit, BTC_USDT for Gate.
void run_cases(const std::vector<AccountReadCase>& cases) {
  testing::run_account_read_cases(cases, [](const HardenedAdapter& adapter, std::optional<AssetType> market) {
    // Success and failure end up as one string, so a table can hold "10" or "error: ..." in the
    // same column. The lambda turns the whole number into decimal text.
    return testing::read_outcome<LeverageConfiguration>(
        fetch_leverage_configuration(adapter, "btc/usdt", market.value_or(kFutures)),
        [](const LeverageConfiguration& leverage) { return std::to_string(leverage); });
  });
}

// One data entry per reply. The mode and instrument are what the lookup compares with its request,
// so passing "isolated" to the first request, or another inst, produces a mismatch. The lever goes
// in as a quoted JSON string.
std::string okx(const char* mode, const char* lever, const char* inst = "BTC-USDT-SWAP") {
  return std::string(R"({"code":"0","data":[{"instId":")") + inst + R"(","mgnMode":")" + mode +
         R"(","lever":")" + lever + R"("}]})";
}

// Each element of leverages is raw JSON, pasted without added quotes, so a case picks the kind as
// well as the value: "\"10\"" becomes a string and "10.0" a number. The position amount stays "0",
// which makes all of these entries flat positions.
std::string binance(const std::vector<std::string>& leverages, const char* symbol = "BTCUSDT") {
  std::string body = "[";
  const char* sides[] = {"LONG", "SHORT", "BOTH"};
  // Sides are dealt out by index: two values give LONG and SHORT, a lone value gives LONG. The
  // comma goes before an entry rather than after it, so the array has no trailing comma.
  for (std::size_t i = 0; i < leverages.size(); ++i) {
    body += std::string(i == 0 ? "" : ",") + R"({"symbol":")" + symbol + R"(","positionSide":")" +
            sides[i % 3] + R"(","positionAmt":"0","leverage":)" + leverages[i] + "}";
  }
  return body + "]";
}

// Takes ready-made JSON objects already joined by commas, since these cases vary which members an
// entry has and not just their values.
std::string bitget(const std::string& entries) {
  return R"({"code":"00000","data":{"holdMode":"one_way_mode","symbolConfigList":[)" + entries + "]}}";
}

// An empty string gives a well-formed reply with an empty list, which is a different failure from
// a reply that has no list member.
std::string bybit(const std::string& rows) {
  return R"({"retCode":0,"result":{"list":[)" + rows + "]}}";
}

// Order matters here: cross is asked before isolated. Cases refused at the first answer expect
// element 0 alone, which proves that the second request was not sent.
const std::vector<std::string> kOkxTargets = {
    "/api/v5/account/leverage-info?instId=BTC-USDT-SWAP&mgnMode=cross",
    "/api/v5/account/leverage-info?instId=BTC-USDT-SWAP&mgnMode=isolated"};
const std::vector<std::string> kBinanceTargets = {"/fapi/v2/positionRisk?symbol=BTCUSDT"};
// No symbol is part of this request, so the reply may cover many symbols and the lookup has to
// pick out the right entry itself.
const std::vector<std::string> kBitgetTargets = {"/api/v3/account/settings"};
const std::vector<std::string> kGateTargets = {"/api/v4/futures/usdt/positions/BTC_USDT"};
const std::vector<std::string> kBybitTargets = {"/v5/position/list?category=linear&symbol=BTCUSDT"};

// The unsigned 32-bit range sets the limits: 4294967295 is returned and 4294967296 is an overflow.
// The negative case puts -5 on both sides, so they agree and the refusal can come only from the
// value itself. For Gate, a leverage of "0" means the cross limit is read instead, giving 25,
// while a leverage of "3" wins over that same 25. With both at zero there is no usable setting,
// and the lookup fails rather than answering 0.
TEST(LeverageConfiguration, OneSettingAcrossSidesAndModesIsTheAnswer) {
  // Deliberately left open: the text ends in a comma, and the cases that use it append the long
  // and short settings and the closing brace.
  const std::string bitget_entry = R"({"symbol":"BTCUSDT","category":"USDT-FUTURES","leverage":"10",)";
  run_cases({
      {"okx same in both modes",
       Exchange::Okx,
       kFutures,
       {okx("cross", "5"), okx("isolated", "5")},
       kOkxTargets,
       "5"},
      {"okx modes differ",
       Exchange::Okx,
       kFutures,
       {okx("cross", "5"), okx("isolated", "3")},
       kOkxTargets,
       "error: leverage differs across position sides or margin modes"},
      {"binance hedge", Exchange::Binance, kFutures, {binance({"\"20\"", "\"20\""})}, kBinanceTargets, "20"},
      // Equal in value whatever the scale or JSON kind.
      {"binance scales", Exchange::Binance, kFutures, {binance({"\"10\"", "10.0"})}, kBinanceTargets, "10"},
      {"binance sides differ",
       Exchange::Binance,
       kFutures,
       {binance({"\"20\"", "\"10\""})},
       kBinanceTargets,
       "error: leverage differs across position sides or margin modes"},
      {"binance fractional",
       Exchange::Binance,
       kFutures,
       {binance({"\"12.5\""})},
       kBinanceTargets,
       "error: leverage unavailable or non-integral"},
      {"binance negative",
       Exchange::Binance,
       kFutures,
       {binance({"\"-5\"", "\"-5\""})},
       kBinanceTargets,
       "error: leverage unavailable or non-integral"},
      {"binance overflow",
       Exchange::Binance,
       kFutures,
       {binance({"\"4294967296\""})},
       kBinanceTargets,
       "error: leverage overflow"},
      {"binance largest",
       Exchange::Binance,
       kFutures,
       {binance({"\"4294967295\""})},
       kBinanceTargets,
       "4294967295"},
      {"binance nothing",
       Exchange::Binance,
       kFutures,
       {"[]"},
       kBinanceTargets,
       "error: configured leverage unavailable, including for flat positions"},
      // Only the symbol's USDT futures entries count; an empty side setting is no setting.
      {"bitget",
       Exchange::Bitget,
       kFutures,
       {bitget(
           R"({"symbol":"ETHUSDT","category":"USDT-FUTURES","leverage":"3"},)"
           R"({"symbol":"BTCUSDT","category":"COIN-FUTURES","leverage":"7"},{"symbol":"BTCUSDT","leverage":"2"},)"
           R"({"symbol":"","category":"USDT-FUTURES","leverage":"2"},)" +
           bitget_entry + R"("longLeverage":"10","shortLeverage":""})")},
       kBitgetTargets,
       "10"},
      {"bitget sides differ",
       Exchange::Bitget,
       kFutures,
       {bitget(bitget_entry + R"("longLeverage":"10","shortLeverage":"12"})")},
       kBitgetTargets,
       "error: leverage differs across position sides or margin modes"},
      {"bitget none matches",
       Exchange::Bitget,
       kFutures,
       {bitget(R"({"symbol":"BTCUSDT","category":"SPOT","leverage":"1"})")},
       kBitgetTargets,
       "error: configured leverage unavailable, including for flat positions"},
      {"gate cross",
       Exchange::Gate,
       kFutures,
       {R"({"contract":"BTC_USDT","size":0,"leverage":"0","cross_leverage_limit":"25"})"},
       kGateTargets,
       "25"},
      {"gate isolated",
       Exchange::Gate,
       kFutures,
       {R"({"contract":"BTC_USDT","leverage":"3","cross_leverage_limit":"25"})"},
       kGateTargets,
       "3"},
      {"gate both zero",
       Exchange::Gate,
       kFutures,
       {R"({"contract":"BTC_USDT","leverage":"0","cross_leverage_limit":"0"})"},
       kGateTargets,
       "error: leverage unavailable or non-integral"},
      // A flat position still carries its leverage.
      {"bybit flat",
       Exchange::Bybit,
       kFutures,
       {bybit(R"({"symbol":"BTCUSDT","size":"0","leverage":"10"})")},
       kBybitTargets,
       "10"},
      {"bybit empty",
       Exchange::Bybit,
       kFutures,
       {bybit("")},
       kBybitTargets,
       "error: configured leverage unavailable, including for flat positions"},
  });
}

// Two kinds of bad answer are kept apart. A reply about another symbol, instrument or margin mode
// is a mismatch, and a reply whose shape is wrong names what could not be found. Neither may yield
// a number, even when a plausible one such as "5" is present.
TEST(LeverageConfiguration, AnswersForSomethingElseAreRefused) {
  // An absent list and a list of the wrong type have different errors: Bitget without
  // symbolConfigList reports unavailable settings, while a null one reports a missing result list.
  // A valid cross answer of 5 does not stand in for an empty isolated one. Once a Bitget entry
  // matches symbol and category, its leverage is required, whereas entries that do not match are
  // skipped.
  run_cases({
      // The isolated request is not sent once the cross answer is refused.
      {"okx cross empty",
       Exchange::Okx,
       kFutures,
       {R"({"code":"0","data":[]})"},
       {kOkxTargets[0]},
       "error: margin-mode leverage unavailable"},
      {"okx isolated empty",
       Exchange::Okx,
       kFutures,
       {okx("cross", "5"), R"({"code":"0","data":[]})"},
       kOkxTargets,
       "error: margin-mode leverage unavailable"},
      {"okx other mode",
       Exchange::Okx,
       kFutures,
       {okx("isolated", "5")},
       {kOkxTargets[0]},
       "error: leverage configuration mismatch"},
      {"okx other instrument",
       Exchange::Okx,
       kFutures,
       {okx("cross", "5", "ETH-USDT-SWAP")},
       {kOkxTargets[0]},
       "error: leverage configuration mismatch"},
      {"okx data not a list",
       Exchange::Okx,
       kFutures,
       {R"({"code":"0","data":{}})"},
       {kOkxTargets[0]},
       "error: missing exchange result list"},
      {"okx without data",
       Exchange::Okx,
       kFutures,
       {R"({"code":"0"})"},
       {kOkxTargets[0]},
       "error: missing response data"},
      {"binance other symbol",
       Exchange::Binance,
       kFutures,
       {binance({"\"5\""}, "ETHUSDT")},
       kBinanceTargets,
       "error: leverage symbol mismatch"},
      {"binance not a list",
       Exchange::Binance,
       kFutures,
       {R"({"symbol":"BTCUSDT"})"},
       kBinanceTargets,
       "error: missing exchange result list"},
      {"bitget without list",
       Exchange::Bitget,
       kFutures,
       {R"({"code":"00000","data":{}})"},
       kBitgetTargets,
       "error: symbol leverage settings unavailable"},
      {"bitget list not a list",
       Exchange::Bitget,
       kFutures,
       {R"({"code":"00000","data":{"symbolConfigList":null}})"},
       kBitgetTargets,
       "error: missing exchange result list"},
      {"bitget leverage missing",
       Exchange::Bitget,
       kFutures,
       {bitget(R"({"symbol":"BTCUSDT","category":"USDT-FUTURES"})")},
       kBitgetTargets,
       "error: missing exchange field leverage"},
      {"gate other contract",
       Exchange::Gate,
       kFutures,
       {R"({"contract":"ETH_USDT","leverage":"3"})"},
       kGateTargets,
       "error: leverage symbol mismatch"},
      {"bybit other symbol",
       Exchange::Bybit,
       kFutures,
       {bybit(R"({"symbol":"ETHUSDT","leverage":"10"})")},
       kBybitTargets,
       "error: leverage symbol mismatch"},
      {"bybit without list",
       Exchange::Bybit,
       kFutures,
       {R"({"retCode":0,"result":{}})"},
       kBybitTargets,
       "error: leverage positions unavailable"},
      {"bybit list not a list",
       Exchange::Bybit,
       kFutures,
       {R"({"retCode":0,"result":{"list":"x"}})"},
       kBybitTargets,
       "error: missing exchange result list"},
  });
}

TEST(LeverageConfiguration, SpotAndBadSymbolsSendNothing) {
  for (const Exchange exchange :
       {Exchange::Okx, Exchange::Binance, Exchange::Bitget, Exchange::Gate, Exchange::Bybit}) {
    // A new reader per venue keeps the list of sent requests separate. No answer is queued,
    // because no request is expected.
    const testing::VenueReader venue(exchange);
    // The symbol is valid here, so the error can come only from the market.
    const Result<LeverageConfiguration> spot =
        fetch_leverage_configuration(venue.adapter, "BTC/USDT", AssetType::Spot);
    // Checked with ASSERT because error() is read next and has meaning only on a failed result.
    ASSERT_FALSE(spot);
    EXPECT_EQ(spot.error().to_string(), "cash spot has no configured futures leverage");
    // Now the market is valid and the symbol is not: a space is no accepted separator, unlike the
    // slash above.
    const Result<LeverageConfiguration> bad =
        fetch_leverage_configuration(venue.adapter, "BTC USDT", kFutures);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().to_string(), "invalid trading symbol");
    // Checked after both calls, so one empty list covers both refusals.
    EXPECT_TRUE(venue.client->sent().empty());
  }
}

}  // namespace
}  // namespace duru::trader
