// Positions of each venue from canned answers: the requests sent in order (page requests, instrument rules,
// the Bybit account margin mode) and the positions in their JSON form, or the error that ends the read.
#include "exchanges/accounts/positions.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "exchanges/accounts/account_read_cases.hpp"
#include "wire/result_records_json.hpp"

namespace duru::trader {
namespace {

using testing::AccountReadCase;

// Each case carries a name, the venue, an optional market, the answers in the order they are
// consumed, the targets expected in the same order, and the final text. A venue that sends one
// request more or fewer, or in another order, no longer matches its target list. The market
// argument is left unnamed because fetch_positions takes nothing but the adapter, which is why the
// cases put std::nullopt in that place.
void run_cases(const std::vector<AccountReadCase>& cases) {
  testing::run_account_read_cases(cases, [](const HardenedAdapter& adapter, std::optional<AssetType>) {
    return testing::read_outcome<AccountPositions>(
        fetch_positions(adapter), [](const AccountPositions& read) {
          // nlohmann::json sorts object keys, so the dump puts "exchange" before "positions" and
          // has no spaces. positions() below writes that order by hand; a member added here must
          // be added there at its sorted place.
          return nlohmann::json{{"exchange", read.exchange},
                                {"positions", exchange_positions_to_json(read.positions)}}
              .dump();
        });
  });
}

// {"entry_price","leverage","liquidation_price","margin_mode","mark_price","side","size","symbol",
// "unrealized_pnl"} in key order.
std::string position(const char* symbol, const char* side, const char* size, const char* entry,
                     const char* mark, const char* liquidation, const char* pnl, std::int64_t leverage,
                     const char* margin) {
  // A null pointer stands for a price the venue did not give and becomes JSON null, so an absent
  // price is still a member of the expected object. The check comes first because a JSON string
  // cannot be built from a null char pointer.
  const auto optional = [](const char* text) {
    return text == nullptr ? nlohmann::json() : nlohmann::json(text);
  };
  // The members are listed in argument order, and the object sorts them when it is dumped. Prices
  // and sizes stay strings, so their text is compared digit for digit: "0.0030" and "0.003" are
  // different results. Leverage is a number. Entry, size and result are not passed through the
  // null check, so callers must give them a text.
  return nlohmann::json{{"symbol", symbol},
                        {"side", side},
                        {"size", size},
                        {"entry_price", entry},
                        {"mark_price", optional(mark)},
                        {"liquidation_price", optional(liquidation)},
                        {"unrealized_pnl", pnl},
                        {"leverage", leverage},
                        {"margin_mode", margin}}
      .dump();
}

// Joins objects that are already dumped to text. Passing them to nlohmann::json as strings would
// quote and escape them a second time. The exchange name goes in unescaped, so it must hold no
// quote or backslash. An empty list gives {"exchange":"OKX","positions":[]}, the form expected for
// a venue without positions.
std::string positions(const char* exchange, const std::vector<std::string>& list) {
  std::string text = std::string(R"({"exchange":")") + exchange + R"(","positions":[)";
  // The comma goes before each element except the first, so two elements a and b give a,b with no
  // comma at the end.
  for (std::size_t i = 0; i < list.size(); ++i) text += (i == 0 ? "" : ",") + list[i];
  return text + "]}";
}

constexpr const char* kOkxRules =
    R"({"code":"0","data":[{"instId":"BTC-USDT-SWAP","state":"live","lotSz":"1","minSz":"1","tickSz":"0.1",)"
    R"("ctType":"linear","uly":"BTC-USDT","ctValCcy":"BTC","ctVal":"0.01","ctMult":"1"}]})";
// Gate answers with the bare contract object, without a code and data envelope. The multiplier
// 0.0001 turns size -30 into 0.0030 and size 5 into 0.0005; the result keeps the four decimals of
// the multiplier, so the zero at the end of 0.0030 is part of the expected text.
constexpr const char* kGateRules =
    R"({"name":"BTC_USDT","type":"direct","in_delisting":false,"enable_decimal":false,"order_size_min":1,"order_size_max":1000000,)"
    R"("quanto_multiplier":"0.0001","order_price_round":"0.1"})";
const std::string kOkxPage = "/api/v5/account/positions?instType=SWAP";
// The rules request names the instrument of the row, so a row of another symbol needs another
// target. One such request is expected for each open row, even when two rows share the instrument.
const std::string kOkxRulesTarget = "/api/v5/public/instruments?instType=SWAP&instId=BTC-USDT-SWAP";
const std::string kGateRulesTarget = "/api/v4/futures/usdt/contracts/BTC_USDT";
// The first page carries no cursor. Later pages are this text with "&cursor=" and the last cursor
// appended, which is why it is a std::string and why the order of its parameters matters.
const std::string kBybitPage = "/v5/position/list?category=linear&settleCoin=USDT&limit=200";

// Covers the readings that must succeed. The forms differ by venue on purpose: leverage may be
// text such as "10.0" or a JSON number such as 3, as long as it is whole; "crossed" and "cross"
// both end as "cross"; an absent mark or liquidation price gives the same null as an empty or zero
// one. The flat rows lack an entry price and a leverage, so they must be dropped before those
// fields are read.
TEST(Positions, EachVenuesRowsBecomePositions) {
  // The answers trace the control flow. Gate's first row has leverage 0 and a cross limit of 20,
  // so it is cross at 20, while the second has leverage 5 and is isolated at 5. For Bybit the
  // account answer stands between the two pages, because the first open position asks for the
  // margin mode before the next page is fetched. The isolated case has no cursor member at all,
  // and that also ends paging.
  run_cases({
      // Contracts times the contract size; a flat row costs no rules request; empty and zero prices are none.
      {"okx",
       Exchange::Okx,
       std::nullopt,
       {R"({"code":"0","data":[{"instId":"ETH-USDT-SWAP","pos":"0"},)"
        R"({"instId":"BTC-USDT-SWAP","pos":"3","posSide":"net","avgPx":"50000.5","markPx":"","liqPx":"0",)"
        R"("upl":"-1.5","lever":"10","mgnMode":"cross"},)"
        R"({"instId":"BTC-USDT-SWAP","pos":"-2","posSide":"net","avgPx":"51000","markPx":"50990","liqPx":"70000",)"
        R"("upl":"0.2","lever":"10.0","mgnMode":"isolated"}]})",
        kOkxRules, kOkxRules},
       {kOkxPage, kOkxRulesTarget, kOkxRulesTarget},
       positions(
           "OKX",
           {position("BTC-USDT-SWAP", "long", "0.03", "50000.5", nullptr, nullptr, "-1.5", 10, "cross"),
            position("BTC-USDT-SWAP", "short", "0.02", "51000", "50990", "70000", "0.2", 10, "isolated")})},
      // A one-way row's direction is its sign; hedge rows of one symbol give a long and a short position.
      {"binance",
       Exchange::Binance,
       std::nullopt,
       {R"([{"symbol":"BTCUSDT","positionAmt":"-0.5","positionSide":"BOTH","entryPrice":"30000",)"
        R"("markPrice":"31000.5","liquidationPrice":"45000","unRealizedProfit":"-500.25","leverage":"20",)"
        R"("marginType":"cross"},{"symbol":"XRPUSDT","positionAmt":"0.000","positionSide":"BOTH"},)"
        R"({"symbol":"ETHUSDT","positionAmt":"1","positionSide":"LONG","entryPrice":"2000","markPrice":"0",)"
        R"("liquidationPrice":"0","unRealizedProfit":"0","leverage":3,"marginType":"isolated"},)"
        R"({"symbol":"ETHUSDT","positionAmt":"-2","positionSide":"SHORT","entryPrice":"2100",)"
        R"("unRealizedProfit":"5","leverage":"3","marginType":"isolated"}])"},
       {"/fapi/v2/positionRisk"},
       positions("Binance",
                 {position("BTCUSDT", "short", "0.5", "30000", "31000.5", "45000", "-500.25", 20, "cross"),
                  position("ETHUSDT", "long", "1", "2000", nullptr, nullptr, "0", 3, "isolated"),
                  position("ETHUSDT", "short", "2", "2100", nullptr, nullptr, "5", 3, "isolated")})},
      // An unreadable hold side is passed over for the position side.
      {"bitget",
       Exchange::Bitget,
       std::nullopt,
       {R"({"code":"00000","data":{"list":[{"symbol":"BTCUSDT","total":"0.2","holdSide":"","posSide":"short",)"
        R"("avgPrice":"100","markPrice":"101","liquidationPrice":"150","unrealisedPnl":"-0.2","leverage":"5",)"
        R"("marginMode":"crossed"},{"symbol":"ETHUSDT","total":"1","holdSide":"long","avgPrice":"10",)"
        R"("unrealisedPnl":"0","leverage":"2","marginMode":"isolated"}]}})"},
       {"/api/v3/position/current-position?category=USDT-FUTURES"},
       positions("Bitget", {position("BTCUSDT", "short", "0.2", "100", "101", "150", "-0.2", 5, "cross"),
                            position("ETHUSDT", "long", "1", "10", nullptr, nullptr, "0", 2, "isolated")})},
      // Leverage 0 is a cross position at its cross limit; every row reads its rules again.
      {"gate",
       Exchange::Gate,
       std::nullopt,
       {R"([{"contract":"BTC_USDT","size":-30,"entry_price":"60000","mark_price":"59000","liq_price":"0",)"
        R"("unrealised_pnl":"3","leverage":"0","cross_leverage_limit":"20"},)"
        R"({"contract":"BTC_USDT","size":5,"entry_price":"61000","mark_price":"59000","liq_price":"40000",)"
        R"("unrealised_pnl":"-1","leverage":"5","cross_leverage_limit":"0"}])",
        kGateRules, kGateRules},
       {"/api/v4/futures/usdt/positions", kGateRulesTarget, kGateRulesTarget},
       positions("Gate.io",
                 {position("BTC_USDT", "short", "0.0030", "60000", "59000", nullptr, "3", 20, "cross"),
                  position("BTC_USDT", "long", "0.0005", "61000", "59000", "40000", "-1", 5, "isolated")})},
      // The account margin mode is read once, by the first position, and kept across pages; an empty cursor
      // ends paging.
      {"bybit",
       Exchange::Bybit,
       std::nullopt,
       {R"({"retCode":0,"result":{"nextPageCursor":"c1","list":[{"symbol":"BTCUSDT","size":"0.1","side":"Buy",)"
        R"("avgPrice":"60000","markPrice":"60100","liqPrice":"","unrealisedPnl":"10","leverage":"10"}]}})",
        R"({"retCode":0,"result":{"marginMode":"REGULAR_MARGIN"}})",
        R"({"retCode":0,"result":{"nextPageCursor":"","list":[{"symbol":"ETHUSDT","size":"2","side":"Sell",)"
        R"("avgPrice":"3000","markPrice":"3100","liqPrice":"4000","unrealisedPnl":"-200","leverage":"5"}]}})"},
       {kBybitPage, "/v5/account/info", kBybitPage + "&cursor=c1"},
       positions("Bybit", {position("BTCUSDT", "long", "0.1", "60000", "60100", nullptr, "10", 10, "cross"),
                           position("ETHUSDT", "short", "2", "3000", "3100", "4000", "-200", 5, "cross")})},
      {"bybit isolated",
       Exchange::Bybit,
       std::nullopt,
       {R"({"retCode":0,"result":{"list":[{"symbol":"BTCUSDT","size":"0.1","side":"Sell","avgPrice":"1",)"
        R"("unrealisedPnl":"0","leverage":"1"}]}})",
        R"({"retCode":0,"result":{"marginMode":"ISOLATED_MARGIN"}})"},
       {kBybitPage, "/v5/account/info"},
       positions("Bybit", {position("BTCUSDT", "short", "0.1", "1", nullptr, nullptr, "0", 1, "isolated")})},
      // Without a position there is no margin mode to read.
      {"bybit flat",
       Exchange::Bybit,
       std::nullopt,
       {R"({"retCode":0,"result":{"nextPageCursor":null,"list":[{"symbol":"BTCUSDT","size":"0","side":""}]}})"},
       {kBybitPage},
       positions("Bybit", {})},
      {"okx empty",
       Exchange::Okx,
       std::nullopt,
       {R"({"code":"0","data":[]})"},
       {kOkxPage},
       positions("OKX", {})},
  });
}

// One unreadable row must give an error and not a shorter list, since a caller could take a
// dropped row for a closed position. The expected targets also fix where the reading stops: a bad
// side or leverage on OKX ends it after the page request, while a bad mark price is found after
// the rules have been fetched.
TEST(Positions, ARowThatCannotBeReadFailsTheWholeList) {
  // The shared part leaves out the side and the leverage, which each case adds. The rest is
  // readable, so an error can come from the added members alone. The amount must stay nonzero,
  // because a flat row would be dropped without being judged.
  const std::string binance_row =
      R"("symbol":"BTCUSDT","positionAmt":"1","entryPrice":"30000","unRealizedProfit":"0","marginType":"cross")";
  // Puts the comma between the shared and the added members, so the added text must be neither
  // empty nor start with a comma. Adding "positionSide":"LONG" and "leverage":"0" gives a one-row
  // list that is refused for its leverage.
  const auto binance = [&](const std::string& fields) { return "[{" + binance_row + "," + fields + "}]"; };
  // No mark or liquidation price is given here, since both may be absent; the bad mark case adds
  // its own markPx.
  const std::string okx_row = R"("instId":"BTC-USDT-SWAP","pos":"1","avgPx":"1","upl":"0","mgnMode":"cross")";
  const auto okx = [&](const std::string& fields) {
    return R"({"code":"0","data":[{)" + okx_row + "," + fields + "}]}";
  };
  // The page has no nextPageCursor, so it counts as the last one, and a request after it can be
  // nothing but the account margin mode. Side and leverage come from the case.
  const auto bybit = [](const std::string& fields) {
    // The raw text ends with a comma, so the added members follow it directly and must not be
    // empty.
    return R"({"retCode":0,"result":{"list":[{"symbol":"BTCUSDT","size":"1","avgPrice":"1","unrealisedPnl":"0",)" +
           fields + "}]}}";
  };
  // Binance needs no contract rules here, so its cases share this single target, whether they
  // succeed or fail.
  const std::vector<std::string> binance_target = {"/fapi/v2/positionRisk"};
  // The leverage cases mark both ends of the range: 4294967295, the largest 32-bit unsigned value,
  // is accepted, and 4294967296 overflows. A zero entry price is an error, unlike a zero mark
  // price, which means none. The cursors a, b, a show that a new cursor is compared with all
  // earlier ones and not just with the previous one. A bad Bybit side is refused before the
  // account request, a bad margin mode after it.
  run_cases({
      {"okx side",
       Exchange::Okx,
       std::nullopt,
       {okx(R"("posSide":"both","lever":"1")")},
       {kOkxPage},
       "error: unknown position side"},
      // The leverage is judged before the rules are asked for.
      {"okx fractional leverage",
       Exchange::Okx,
       std::nullopt,
       {okx(R"("posSide":"long","lever":"2.5")")},
       {kOkxPage},
       "error: unavailable or fractional position leverage"},
      {"okx bad mark",
       Exchange::Okx,
       std::nullopt,
       {okx(R"("posSide":"long","lever":"1","markPx":"abc")"), kOkxRules},
       {kOkxPage, kOkxRulesTarget},
       "error: invalid exchange decimal markPx: Invalid decimal: invalid character"},
      {"okx rules fail",
       Exchange::Okx,
       std::nullopt,
       {okx(R"("posSide":"long","lever":"1")"), R"({"code":"0"})"},
       {kOkxPage, kOkxRulesTarget},
       "error: missing response data"},
      {"binance no side",
       Exchange::Binance,
       std::nullopt,
       {binance(R"("leverage":"1")")},
       binance_target,
       "error: position direction unavailable"},
      {"binance lower-case side",
       Exchange::Binance,
       std::nullopt,
       {binance(R"("positionSide":"both","leverage":"1")")},
       binance_target,
       "error: position direction unavailable"},
      {"binance zero leverage",
       Exchange::Binance,
       std::nullopt,
       {binance(R"("positionSide":"LONG","leverage":"0")")},
       binance_target,
       "error: unavailable or fractional position leverage"},
      {"binance leverage overflow",
       Exchange::Binance,
       std::nullopt,
       {binance(R"("positionSide":"LONG","leverage":"4294967296")")},
       binance_target,
       "error: leverage overflow"},
      {"binance largest leverage",
       Exchange::Binance,
       std::nullopt,
       {binance(R"("positionSide":"LONG","leverage":"4294967295")")},
       binance_target,
       positions("Binance",
                 {position("BTCUSDT", "long", "1", "30000", nullptr, nullptr, "0", 4294967295, "cross")})},
      {"binance zero entry",
       Exchange::Binance,
       std::nullopt,
       {R"([{"symbol":"BTCUSDT","positionAmt":"1","positionSide":"LONG","leverage":"1","marginType":"cross",)"
        R"("entryPrice":"0"}])"},
       binance_target,
       "error: invalid nonpositive instrument field entryPrice"},
      {"binance not a list",
       Exchange::Binance,
       std::nullopt,
       {R"({"positions":[]})"},
       binance_target,
       "error: positions list unavailable"},
      {"bitget no side",
       Exchange::Bitget,
       std::nullopt,
       {R"({"code":"00000","data":{"list":[{"symbol":"BTCUSDT","total":"1","holdSide":null,"posSide":""}]}})"},
       {"/api/v3/position/current-position?category=USDT-FUTURES"},
       "error: position side unavailable"},
      {"bitget margin",
       Exchange::Bitget,
       std::nullopt,
       {R"({"code":"00000","data":{"list":[{"symbol":"BTCUSDT","total":"1","holdSide":"net","leverage":"2",)"
        R"("marginMode":"portfolio"}]}})"},
       {"/api/v3/position/current-position?category=USDT-FUTURES"},
       "error: unknown margin mode"},
      {"bitget list not a list",
       Exchange::Bitget,
       std::nullopt,
       {R"({"code":"00000","data":{"list":{}}})"},
       {"/api/v3/position/current-position?category=USDT-FUTURES"},
       "error: missing exchange result list"},
      {"gate no cross limit",
       Exchange::Gate,
       std::nullopt,
       {R"([{"contract":"BTC_USDT","size":1,"leverage":"0","cross_leverage_limit":"0"}])"},
       {"/api/v4/futures/usdt/positions"},
       "error: invalid nonpositive instrument field cross_leverage_limit"},
      {"bybit side",
       Exchange::Bybit,
       std::nullopt,
       {bybit(R"("side":"buy","leverage":"1")")},
       {kBybitPage},
       "error: unknown position side"},
      {"bybit margin mode",
       Exchange::Bybit,
       std::nullopt,
       {bybit(R"("side":"Buy","leverage":"1")"),
        R"({"retCode":0,"result":{"marginMode":"PORTFOLIO_MARGIN"}})"},
       {kBybitPage, "/v5/account/info"},
       "error: unsupported or unavailable Bybit UTA margin mode"},
      {"bybit margin mode missing",
       Exchange::Bybit,
       std::nullopt,
       {bybit(R"("side":"Buy","leverage":"1")"), R"({"retCode":0,"result":{}})"},
       {kBybitPage, "/v5/account/info"},
       "error: missing exchange field marginMode"},
      {"bybit repeated cursor",
       Exchange::Bybit,
       std::nullopt,
       {R"({"retCode":0,"result":{"nextPageCursor":"a","list":[]}})",
        R"({"retCode":0,"result":{"nextPageCursor":"b","list":[]}})",
        R"({"retCode":0,"result":{"nextPageCursor":"a","list":[]}})"},
       {kBybitPage, kBybitPage + "&cursor=a", kBybitPage + "&cursor=b"},
       "error: repeated positions cursor"},
  });
}

// A venue that keeps handing out new cursors must not hold the reader forever. No answer here is a
// last page, so the bound of 100 requests has to end the read, and it ends in an error instead of
// a partial list.
TEST(Positions, PagingStopsAtTheHundredthPage) {
  const testing::VenueReader venue(Exchange::Bybit);
  for (int page = 1; page <= 100; ++page) {
    // The cursors p1 to p100 are all different, otherwise the repeated cursor error would come
    // first. The rows are flat, so no margin mode is requested; such a request would take one of
    // the page answers and shift the count.
    venue.client->answer(200, R"({"retCode":0,"result":{"nextPageCursor":"p)" + std::to_string(page) +
                                  R"(","list":[{"symbol":"BTCUSDT","size":"0"}]}})");
  }
  const Result<AccountPositions> read = fetch_positions(venue.adapter);
  // Stops the test if the read succeeded, because the next line asks the result for its error.
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().to_string(), "positions pagination exceeded bound");
  const std::vector<std::string> targets = venue.targets();
  // Must hold before back() is used below, which needs a list that is not empty.
  ASSERT_EQ(targets.size(), 100u);
  // Page n is asked for with the cursor of page n-1, so the hundredth request carries p99, and
  // p100 is received but not followed.
  EXPECT_EQ(targets.back(), kBybitPage + "&cursor=p99");
}

}  // namespace
}  // namespace duru::trader
