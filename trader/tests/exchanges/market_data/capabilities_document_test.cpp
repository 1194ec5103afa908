// The capabilities document: its matrix order and flags, and its constant members.
#include "exchanges/market_data/capabilities_document.hpp"

#include <gtest/gtest.h>

#include "common/canonical_json.hpp"

namespace duru::trader {
namespace {

// Builds the capabilities document from a fixed set of broker codes and checks the JSON it
// returns. The first test walks the 30 matrix entries by index, comparing position, support,
// protection and limits with values worked out from that index, then pins single entries. The
// second compares the members outside the matrix as canonical text, so an added, dropped or
// reordered value fails. Both tests take their input from the same helper, whose codes differ from
// one another so that a code placed under the wrong venue would show.
BrokerCodes test_codes() {
  BrokerCodes codes;
  codes.binance_client_order_id_prefix = "x-ABCDEFGHI";
  codes.okx_tag = "t1";
  codes.bybit_referer = "by";
  codes.bitget_channel_code = "bg";
  codes.gate_channel_id = "gt";
  return codes;
}

// The index is 6 * venue + 2 * environment + market, so market changes fastest and venue slowest;
// inserting a venue or environment shifts the literal indices used below.
TEST(CapabilitiesDocument, MatrixOrderAndTheFlagsOfEachEntry) {
  const nlohmann::json document = build_capabilities_document(test_codes());
  const nlohmann::json& matrix = document.at("matrix");
  ASSERT_EQ(matrix.size(), 30u);
  const char* venues[] = {"binance", "okx", "bybit", "bitget", "gate"};
  const char* environments[] = {"offline", "demo", "live"};
  const char* markets[] = {"spot", "swap"};
  for (std::size_t n = 0; n < 30; ++n) {
    const nlohmann::json& entry = matrix[n];
    // For n = 27 this gives 27 / 6 = 4 (gate), (27 / 2) % 3 = 1 (demo) and 27 % 2 = 1 (swap).
    EXPECT_EQ(entry.at("exchange"), venues[n / 6]);
    EXPECT_EQ(entry.at("environment"), environments[(n / 2) % 3]);
    EXPECT_EQ(entry.at("asset_type"), markets[n % 2]);
    const bool offline = entry.at("environment") == "offline";
    const bool spot = entry.at("asset_type") == "spot";
    // Entry 26 is Gate demo spot, the single unsupported combination; a supported entry carries a
    // null reason, not a missing one.
    EXPECT_EQ(entry.at("supported"), n != 26) << n;
    EXPECT_EQ(
        entry.at("reason"),
        n == 26 ? nlohmann::json("Gate spot demo endpoint unavailable; no live fallback") : nlohmann::json())
        << n;
    // Spot offers tpsl offline but not on demo or live, while swap offers it in all three
    // environments.
    EXPECT_EQ(entry.at("operations").at("tpsl"), offline || !spot) << n;
    EXPECT_EQ(entry.at("protection") == "unsupported", !offline && spot) << n;
    EXPECT_EQ(entry.at("limitations").at("native_spot_protection"), offline) << n;
    EXPECT_EQ(entry.at("verification"),
              offline ? "offline_fixtures" : "transport_fixtures_only_no_exchange_account_test");
    // 27 and 29 are Gate demo swap and Gate live swap; the other entries hold an explicit null.
    EXPECT_EQ(entry.at("limitations").at("trigger_expiration_seconds"),
              n == 27 || n == 29 ? nlohmann::json(86400) : nlohmann::json())
        << n;
  }
  // Gate demo spot: nothing offered, and no limit-instead note for an unsupported market.
  EXPECT_EQ(canonical_json(matrix[26].at("operations")),
            R"({"cancel":false,"order":false,"positions/close":false,"tpsl":false})");
  EXPECT_EQ(matrix[26].at("limitations").at("spot_market_buy_requires_limit_instead"), false);
  // Bitget spot and Gate live spot take no exact base quantity on a market buy.
  for (std::size_t n : {20u, 22u, 28u}) {
    EXPECT_EQ(matrix[n].at("market_buy_exact_base_quantity"), false) << n;
    EXPECT_EQ(matrix[n].at("limitations").at("spot_market_buy_requires_limit_instead"), true) << n;
  }
  // 9 and 11 are OKX demo swap and OKX live swap; OKX offline swap, at 7, must stay false.
  for (std::size_t n = 0; n < 30; ++n) {
    EXPECT_EQ(matrix[n].at("limitations").at("okx_protection_cross_margin_only"), n == 9 || n == 11) << n;
  }
  // Gate offline swap counts contract volume and holds one-way positions, but has no trigger expiry.
  EXPECT_EQ(matrix[25].at("limitations").at("volume_unit"), "exchange_native_contract_volume");
  EXPECT_EQ(canonical_json(matrix[25].at("position_modes")), R"(["one_way"])");
  EXPECT_EQ(canonical_json(matrix[1].at("position_modes")), R"(["one_way","hedge"])");
  EXPECT_EQ(canonical_json(matrix[0].at("position_modes")), R"(["not_applicable"])");
  EXPECT_EQ(canonical_json(matrix[18].at("account_types")), R"(["UTA"])");
  EXPECT_EQ(canonical_json(matrix[0].at("account_types")), R"(["preflight_verified_only"])");
}

TEST(CapabilitiesDocument, ConstantMembersAndTheGivenBrokerIdentifiers) {
  const nlohmann::json document = build_capabilities_document(test_codes());
  // Canonical text has sorted keys and no spaces, so the venues appear alphabetically here,
  // whereas the exchanges array below keeps the matrix order.
  EXPECT_EQ(canonical_json(document.at("broker_identifiers")),
            R"({"binance":{"client_order_id_prefix":"x-ABCDEFGHI"},"bitget":{"X-CHANNEL-API-CODE":"bg"},)"
            R"("bybit":{"referer":"by"},"gate":{"X-Gate-Channel-Id":"gt"},"okx":{"tag":"t1"}})");
  EXPECT_EQ(canonical_json(document.at("exchanges")), R"(["binance","okx","bybit","bitget","gate"])");
  EXPECT_EQ(canonical_json(document.at("environments")), R"(["offline","demo","live"])");
  EXPECT_EQ(canonical_json(document.at("markets")), R"(["spot","swap"])");
  EXPECT_EQ(canonical_json(document.at("automatic_execution")),
            R"({"calculation":"closed_bar","exclusive_account_market_symbol":true,"independent_budget":true,)"
            R"("one_account_per_instance":true,"restart":"reconcile_then_manual_resume",)"
            R"("stop":"cancel_owned_and_close_owned"})");
  EXPECT_EQ(canonical_json(document.at("verification")),
            R"({"demo_trading_tested":false,"real_trading_tested":false})");
  // A second build from equal codes must give the same text, so nothing that varies between calls
  // may enter the document.
  EXPECT_EQ(canonical_json(build_capabilities_document(test_codes())), canonical_json(document));
}

}  // namespace
}  // namespace duru::trader
