// Balances of each venue from canned answers: the requests sent, in order with their query pairs, and the
// record written in its JSON form, or the error that ends the read.
#include "exchanges/accounts/balances.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "exchanges/accounts/account_read_cases.hpp"
#include "wire/result_records_json.hpp"

namespace duru::trader {
namespace {

using testing::AccountReadCase;
using testing::VenueReader;

// Feeds canned venue answers to fetch_balances and compares the requests sent and the resulting
// JSON or error text. Most tests are tables passed through run_cases, which renders each outcome
// as text, so a success and a failure are compared in the same way. The tables are split by how a
// venue keeps its money: one unified wallet, a unified wallet with extra reads per coin, or
// separate spot and futures wallets. The last two tests call fetch_balances directly, to look at
// whole requests and at a venue's refusal.
void run_cases(const std::vector<AccountReadCase>& cases) {
  testing::run_account_read_cases(cases, [](const HardenedAdapter& adapter, std::optional<AssetType> market) {
    return testing::read_outcome<AccountBalances>(
        fetch_balances(adapter, market),
        [](const AccountBalances& balances) { return account_balances_to_json(balances).dump(); });
  });
}

// Two account elements with three currencies between them, so a read that stopped at the first
// element would lose BTC and ETH. The ETH amount 1.25 is a JSON number among texts, and both forms
// have to be accepted.
constexpr const char* kOkxTwoAccounts =
    R"({"code":"0","data":[{"details":[{"ccy":"USDT","availBal":"10.5","frozenBal":"0","cashBal":"10.5"}]},)"
    R"({"details":[{"ccy":"BTC","availBal":"0","frozenBal":"0","cashBal":"0"},)"
    R"({"ccy":"ETH","availBal":1.25,"frozenBal":"0.75","cashBal":"2.00"}]}]})";
// The list expected from the answer above. Amounts keep their written digits, so 2.00 is not
// shortened to 2, and the number 1.25 comes out as text.
constexpr const char* kOkxTwoAccountsList =
    R"([{"available":"10.5","currency":"USDT","frozen":"0","total":"10.5"},)"
    R"({"available":"0","currency":"BTC","frozen":"0","total":"0"},)"
    R"({"available":"1.25","currency":"ETH","frozen":"0.75","total":"2.00"}])";

// On OKX and Bitget one request serves the whole read, whichever market is asked for. The failing
// cases separate a list that is absent, which has its own message for each venue, from one that is
// present but of the wrong type, which gives the common missing exchange result list.
TEST(Balances, UnifiedVenuesReadOnceAndRepeatTheSpotListAsFutures) {
  // The same list stands under both futures and spot, and unified tells a reader not to add the
  // two together.
  const std::string okx_record = std::string(R"({"exchange":"OKX","futures":)") + kOkxTwoAccountsList +
                                 R"(,"spot":)" + kOkxTwoAccountsList + R"(,"unified":true})";
  // The total is the venue's equity of 4.5, not the sum of available and locked, which would be 3
  // + 1 = 4.
  const std::string bitget_list = R"([{"available":"3","currency":"USDT","frozen":"1","total":"4.5"}])";
  run_cases({
      // Every account element's details, first element first; zero rows are listed.
      {"okx all", Exchange::Okx, std::nullopt, {kOkxTwoAccounts}, {"/api/v5/account/balance"}, okx_record},
      // The market asked for changes nothing on a unified wallet.
      {"okx futures",
       Exchange::Okx,
       AssetType::Futures,
       {kOkxTwoAccounts},
       {"/api/v5/account/balance"},
       okx_record},
      {"okx spot",
       Exchange::Okx,
       AssetType::Spot,
       {kOkxTwoAccounts},
       {"/api/v5/account/balance"},
       okx_record},
      {"bitget",
       Exchange::Bitget,
       AssetType::Spot,
       {R"({"code":"00000","data":{"assets":[{"coin":"USDT","available":"3","locked":"1","equity":"4.5"}]}})"},
       {"/api/v3/account/assets"},
       R"({"exchange":"Bitget","futures":)" + bitget_list + R"(,"spot":)" + bitget_list +
           R"(,"unified":true})"},
      {"okx without data",
       Exchange::Okx,
       std::nullopt,
       {R"({"code":"0"})"},
       {"/api/v5/account/balance"},
       "error: missing response data"},
      {"okx data no list",
       Exchange::Okx,
       std::nullopt,
       {R"({"code":"0","data":{"details":[]}})"},
       {"/api/v5/account/balance"},
       "error: missing exchange result list"},
      {"okx without details",
       Exchange::Okx,
       std::nullopt,
       {R"({"code":"0","data":[{"details":[]},{}]})"},
       {"/api/v5/account/balance"},
       "error: balance details unavailable"},
      {"okx details not a list",
       Exchange::Okx,
       std::nullopt,
       {R"({"code":"0","data":[{"details":null}]})"},
       {"/api/v5/account/balance"},
       "error: missing exchange result list"},
      // One bad row fails the whole read, whatever rows came before it.
      {"okx bad row",
       Exchange::Okx,
       std::nullopt,
       {R"({"code":"0","data":[{"details":[{"ccy":"USDT","availBal":"1","frozenBal":"0","cashBal":"1"},)"
        R"({"ccy":"BTC","availBal":"1","frozenBal":"0"}]}]})"},
       {"/api/v5/account/balance"},
       "error: missing exchange field cashBal"},
      {"okx empty currency",
       Exchange::Okx,
       std::nullopt,
       {R"({"code":"0","data":[{"details":[{"ccy":"","availBal":"1","frozenBal":"0","cashBal":"1"}]}]})"},
       {"/api/v5/account/balance"},
       "error: invalid exchange field ccy"},
      {"bitget without assets",
       Exchange::Bitget,
       std::nullopt,
       {R"({"code":"00000","data":{}})"},
       {"/api/v3/account/assets"},
       "error: account assets unavailable"},
      {"bitget assets not a list",
       Exchange::Bitget,
       std::nullopt,
       {R"({"code":"00000","data":{"assets":{}}})"},
       {"/api/v3/account/assets"},
       "error: missing exchange result list"},
      {"bitget without data",
       Exchange::Bitget,
       std::nullopt,
       {R"({"code":"00000"})"},
       {"/api/v3/account/assets"},
       "error: missing response data"},
  });
}

// Covers the one venue here whose read can take a varying number of requests: one for the wallet,
// then one for each coin whose row gives no withdrawable amount. The answers are queued in the
// order they are used up, so a request too many or out of turn would show in the targets or the
// amounts.
TEST(Balances, BybitAsksForTheWithdrawableAmountCoinByCoinWhenTheWalletLeavesItOut) {
  // Frozen is taken from the locked field and not worked out from the others: for USDT it is 1,
  // although 9 - 7 would give 2.
  const std::string list = R"([{"available":"7","currency":"USDT","frozen":"1","total":"9"},)"
                           R"({"available":"0.4","currency":"BTC","frozen":"0","total":"0.5"},)"
                           R"({"available":"2","currency":"ETH","frozen":"0","total":"2"}])";
  // The three coins cover the three forms of the field: USDT states 7 and needs no further
  // request, BTC has the field without an amount, and ETH lacks the field. The last two are each
  // looked up.
  const char* wallet = R"({"retCode":0,"result":{"list":[{"coin":[)"
                       R"({"coin":"USDT","walletBalance":"9","locked":"1","availableToWithdraw":"7"},)"
                       R"({"coin":"BTC","walletBalance":"0.5","locked":"0","availableToWithdraw":""},)"
                       R"({"coin":"ETH","walletBalance":"2","locked":"0"}]}]}})";
  run_cases({
      // The withdrawal answer of one coin comes before the next coin is read: the second withdrawal request
      // is for ETH, after BTC's answer was taken.
      {"bybit",
       Exchange::Bybit,
       std::nullopt,
       {wallet, R"({"retCode":0,"result":{"availableWithdrawal":"0.4"}})",
        R"({"retCode":0,"result":{"availableWithdrawal":"2"}})"},
       {"/v5/account/wallet-balance?accountType=UNIFIED", "/v5/account/withdrawal?coinName=BTC",
        "/v5/account/withdrawal?coinName=ETH"},
       R"({"exchange":"Bybit","futures":)" + list + R"(,"spot":)" + list + R"(,"unified":true})"},
      // A failed withdrawal read stops the walk: the coin after it is never read.
      {"bybit withdrawal without result",
       Exchange::Bybit,
       AssetType::Futures,
       {wallet, R"({"retCode":0})"},
       {"/v5/account/wallet-balance?accountType=UNIFIED", "/v5/account/withdrawal?coinName=BTC"},
       "error: missing response result"},
      {"bybit withdrawal amount missing",
       Exchange::Bybit,
       std::nullopt,
       {wallet, R"({"retCode":0,"result":{}})"},
       {"/v5/account/wallet-balance?accountType=UNIFIED", "/v5/account/withdrawal?coinName=BTC"},
       "error: missing exchange field availableWithdrawal"},
      {"bybit without list",
       Exchange::Bybit,
       std::nullopt,
       {R"({"retCode":0,"result":{}})"},
       {"/v5/account/wallet-balance?accountType=UNIFIED"},
       "error: wallet unavailable"},
      {"bybit list not a list",
       Exchange::Bybit,
       std::nullopt,
       {R"({"retCode":0,"result":{"list":"x"}})"},
       {"/v5/account/wallet-balance?accountType=UNIFIED"},
       "error: missing exchange result list"},
      {"bybit without coins",
       Exchange::Bybit,
       std::nullopt,
       {R"({"retCode":0,"result":{"list":[{}]}})"},
       {"/v5/account/wallet-balance?accountType=UNIFIED"},
       "error: wallet coins unavailable"},
      {"bybit coins not a list",
       Exchange::Bybit,
       std::nullopt,
       {R"({"retCode":0,"result":{"list":[{"coin":{}}]}})"},
       {"/v5/account/wallet-balance?accountType=UNIFIED"},
       "error: missing exchange result list"},
      {"bybit without result",
       Exchange::Bybit,
       std::nullopt,
       {R"({"retCode":0})"},
       {"/v5/account/wallet-balance?accountType=UNIFIED"},
       "error: missing response result"},
  });
}

// Binance and Gate keep separate wallets, so the market picks the requests: none given reads spot
// and then futures, and a given one reads that wallet alone. The wallet not asked for is written
// as an empty list, which looks the same as a wallet without rows.
TEST(Balances, BinanceAndGateReadOnlyTheMarketsAskedFor) {
  // Spot rows carry no total, so it is the sum of free and locked: 1.5 + 0.5 = 2.0 for BTC. The
  // BNB row of zeros is still listed.
  const char* binance_spot =
      R"({"balances":[{"asset":"BTC","free":"1.5","locked":"0.5"},{"asset":"BNB","free":"0","locked":"0"}]})";
  // Futures rows carry no frozen amount, so it is the balance less the available part: 100 - 80 =
  // 20 for USDT. BNB has 1.5 available against a balance of 1, the case where that difference
  // would fall below zero.
  const char* binance_futures = R"([{"asset":"USDT","balance":"100","availableBalance":"80"},)"
                                R"({"asset":"BNB","balance":"1","availableBalance":"1.5"}])";
  const std::string binance_spot_list =
      R"([{"available":"1.5","currency":"BTC","frozen":"0.5","total":"2.0"},)"
      R"({"available":"0","currency":"BNB","frozen":"0","total":"0"}])";
  // An available amount above the balance leaves nothing frozen rather than a negative amount.
  const std::string binance_futures_list =
      R"([{"available":"80","currency":"USDT","frozen":"20","total":"100"},)"
      R"({"available":"1.5","currency":"BNB","frozen":"0","total":"1"}])";
  const char* gate_spot = R"([{"currency":"USDT","available":"5","locked":"0.25"}])";
  // Gate's spot total is a sum too: 5 + 0.25 = 5.25.
  const std::string gate_spot_list =
      R"([{"available":"5","currency":"USDT","frozen":"0.25","total":"5.25"}])";
  // In Gate's futures wallet cross_available wins over available: with 80, 60 and a total of 100,
  // the result is 80 available and 20 frozen. Without a cross amount the 60 is used and 40 is
  // frozen, and 120 against 100 leaves 0 frozen. The currency is written as USDT even where the
  // answer says USD. In the cases that fail on the first wallet a single answer is queued, since
  // no second request is expected.
  run_cases({
      {"binance all",
       Exchange::Binance,
       std::nullopt,
       {binance_spot, binance_futures},
       {"/api/v3/account", "/fapi/v2/balance"},
       R"({"exchange":"Binance","futures":)" + binance_futures_list + R"(,"spot":)" + binance_spot_list +
           R"(,"unified":false})"},
      {"binance spot",
       Exchange::Binance,
       AssetType::Spot,
       {binance_spot},
       {"/api/v3/account"},
       R"({"exchange":"Binance","futures":[],"spot":)" + binance_spot_list + R"(,"unified":false})"},
      {"binance futures",
       Exchange::Binance,
       AssetType::Futures,
       {binance_futures},
       {"/fapi/v2/balance"},
       R"({"exchange":"Binance","futures":)" + binance_futures_list + R"(,"spot":[],"unified":false})"},
      {"gate all",
       Exchange::Gate,
       std::nullopt,
       {gate_spot, R"({"cross_available":"80","available":"60","total":"100"})"},
       {"/api/v4/spot/accounts", "/api/v4/futures/usdt/accounts"},
       R"({"exchange":"Gate.io","futures":[{"available":"80","currency":"USDT","frozen":"20","total":"100"}],)"
       R"("spot":)" +
           gate_spot_list + R"(,"unified":false})"},
      {"gate futures without cross",
       Exchange::Gate,
       AssetType::Futures,
       {R"({"cross_available":"","available":"60","total":"100","currency":"USD"})"},
       {"/api/v4/futures/usdt/accounts"},
       R"({"exchange":"Gate.io","futures":[{"available":"60","currency":"USDT","frozen":"40","total":"100"}],)"
       R"("spot":[],"unified":false})"},
      {"gate futures above total",
       Exchange::Gate,
       AssetType::Futures,
       {R"({"cross_available":120,"available":null,"total":"100"})"},
       {"/api/v4/futures/usdt/accounts"},
       R"({"exchange":"Gate.io","futures":[{"available":"120","currency":"USDT","frozen":"0","total":"100"}],)"
       R"("spot":[],"unified":false})"},
      {"gate spot",
       Exchange::Gate,
       AssetType::Spot,
       {gate_spot},
       {"/api/v4/spot/accounts"},
       R"({"exchange":"Gate.io","futures":[],"spot":)" + gate_spot_list + R"(,"unified":false})"},
      {"gate futures no available",
       Exchange::Gate,
       AssetType::Futures,
       {R"({"cross_available":null,"available":"","total":"100"})"},
       {"/api/v4/futures/usdt/accounts"},
       "error: futures available balance missing"},
      // A present "available" that is no number fails even where "cross_available" would have served.
      {"gate futures bad available",
       Exchange::Gate,
       AssetType::Futures,
       {R"({"cross_available":"80","available":true,"total":"100"})"},
       {"/api/v4/futures/usdt/accounts"},
       "error: invalid exchange field available"},
      {"gate spot not a list",
       Exchange::Gate,
       std::nullopt,
       {R"({"currency":"USDT"})"},
       {"/api/v4/spot/accounts"},
       "error: missing exchange result list"},
      // The spot failure ends the read before the futures wallet is asked.
      {"binance spot without balances",
       Exchange::Binance,
       std::nullopt,
       {R"({"canTrade":true})"},
       {"/api/v3/account"},
       "error: spot balances unavailable"},
      {"binance spot balances not a list",
       Exchange::Binance,
       AssetType::Spot,
       {R"({"balances":{}})"},
       {"/api/v3/account"},
       "error: missing exchange result list"},
      {"binance futures not a list",
       Exchange::Binance,
       AssetType::Futures,
       {R"({"asset":"USDT"})"},
       {"/fapi/v2/balance"},
       "error: missing exchange result list"},
      {"binance futures row without balance",
       Exchange::Binance,
       AssetType::Futures,
       {R"([{"asset":"USDT","availableBalance":"1"}])"},
       {"/fapi/v2/balance"},
       "error: missing exchange field balance"},
  });
}

// The tables compare targets alone, so this test looks at what they leave out: the host, the
// method, the signature and the absence of a body.
TEST(Balances, RequestsAreSignedGetsOnTheMarketsHost) {
  const VenueReader venue(Exchange::Binance);
  // The answers are used in the order they are queued, so the spot object has to come before the
  // futures list. Swapped, each read would meet the wrong shape and fail.
  venue.client->answer(200, R"({"balances":[]})");
  venue.client->answer(200, "[]");
  // Empty wallets are a successful read, not an error.
  ASSERT_TRUE(fetch_balances(venue.adapter, std::nullopt));
  const std::vector<ExchangeHttpRequest> sent = venue.client->sent();
  ASSERT_EQ(sent.size(), 2u);
  // Only the start of the address is compared, because the timestamp and the signature after it
  // change from run to run. Spot and futures are on different hosts.
  EXPECT_EQ(sent[0].url.rfind("https://api.binance.com/api/v3/account?timestamp=", 0), 0u) << sent[0].url;
  EXPECT_EQ(sent[1].url.rfind("https://fapi.binance.com/fapi/v2/balance?timestamp=", 0), 0u) << sent[1].url;
  for (const ExchangeHttpRequest& request : sent) {
    EXPECT_EQ(request.method, "GET");
    EXPECT_NE(request.url.find("&signature="), std::string::npos);
    EXPECT_FALSE(request.body.has_value());
  }
}

// OKX can report a refusal inside a 200 answer, so the HTTP status alone does not show that the
// read failed.
TEST(Balances, ARefusedReadIsTheVenuesError) {
  const VenueReader venue(Exchange::Okx);
  // The data list is present and empty, so a read that skipped the code would return an empty
  // balance record instead of an error.
  venue.client->answer(200, R"({"code":"50113","msg":"Invalid Sign","data":[]})");
  const Result<AccountBalances> balances = fetch_balances(venue.adapter, std::nullopt);
  ASSERT_FALSE(balances);
  // Looks for the venue's code within the message, which leaves the rest of the wording free to
  // change.
  EXPECT_NE(balances.error().to_string().find("50113"), std::string::npos) << balances.error().to_string();
}

}  // namespace
}  // namespace duru::trader
