// Instance configurations: the checks in their order with their exact texts, the new record, and the chart
// timeframe table.
#include "scheduler/instance_configuration.hpp"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/engine_digest.hpp"
#include "instance_fixture.hpp"
#include "scheduler/instance_creation.hpp"
#include "scheduler/instance_record.hpp"
#include "support/sha256.hpp"

namespace duru::trader::testing {
namespace {

// A passing configuration gives "valid", so one table can hold accepted and refused cases alike.
std::string check(const nlohmann::json& configuration) {
  const Status status = validate_instance_configuration(configuration);
  return status ? "valid" : status.error().to_string();
}

// A source of exactly `bytes` bytes: the limit-entry script padded with a trailing comment.
std::string source_of_size(std::size_t bytes) {
  // `bytes` must be at least the length of the script plus the three characters of the comment
  // opening, because the subtraction below is unsigned and would wrap.
  std::string source = kLimitEntryScript + "// ";
  source.append(bytes - source.size(), 'x');
  return source;
}

// Most cases change one field of a valid configuration. Those that break two at once fix the order
// of the checks: the symbol is reported before the market, and a refused script before the routing
// keys.
TEST(InstanceConfiguration, ChecksInOrderWithTheirTexts) {
  using Edit = std::function<void(nlohmann::json&)>;
  // The declaration leaves pyramiding out, which is refused just as a value above 0 is; a script
  // has to state 0 itself.
  const std::string unadmitted = "//@version=5\nstrategy(\"S\")\nx = 1\n";
  // A 1500-bar average needs 1500 bars of history, more than the default warm-up of 1000. The same
  // script therefore fails with a null warm-up and passes with 1500.
  const std::string sma1500 = script_with("\"S\", pyramiding = 0", "m = ta.sma(close, 1500)\n");
  // Some accepted rows are easy to misread. A leverage that is negative, fractional or text
  // passes, as does a warm-up given as text, because the range checks apply to non-negative
  // integers only. The new record does not copy such a leverage, as the next test shows. The
  // deviation limit is inclusive: 10000 basis points are 100 percent and pass, 10000.01 does not.
  const struct {
    const char* name;
    Edit edit;
    std::string expected;
  } cases[] = {
      {"base", [](nlohmann::json&) {}, "valid"},
      {"name missing", [](nlohmann::json& c) { c.erase("name"); }, "name is required"},
      {"empty source", [](nlohmann::json& c) { c["source"] = ""; }, "source is required"},
      {"account not text", [](nlohmann::json& c) { c["account_id"] = 7; }, "account_id is required"},
      {"symbol before market", [](nlohmann::json& c) { c["symbol"] = "btc-eur"; c["asset_type"] = "x"; },
       "only USDT instruments supported"},
      {"upper-case market", [](nlohmann::json& c) { c["asset_type"] = "SPOT"; }, "unsupported market"},
      {"spot", [](nlohmann::json& c) { c["asset_type"] = "spot"; }, "valid"},
      {"market not text", [](nlohmann::json& c) { c["asset_type"] = 1; }, "valid"},
      {"source at the limit", [](nlohmann::json& c) { c["source"] = source_of_size(1048576); }, "valid"},
      {"source over the limit", [](nlohmann::json& c) { c["source"] = source_of_size(1048577); }, "source too large"},
      {"budget number", [](nlohmann::json& c) { c["budget"] = 1000; }, "budget must be a decimal string"},
      {"budget missing", [](nlohmann::json& c) { c.erase("budget"); }, "budget must be a decimal string"},
      {"budget text", [](nlohmann::json& c) { c["budget"] = "abc"; }, "invalid budget: "},
      {"budget zero", [](nlohmann::json& c) { c["budget"] = "0"; }, "budget must be positive"},
      {"budget negative", [](nlohmann::json& c) { c["budget"] = "-5"; }, "budget must be positive"},
      {"notional number", [](nlohmann::json& c) { c["max_order_notional"] = 5; },
       "max_order_notional must be a decimal string"},
      {"exposure text", [](nlohmann::json& c) { c["max_exposure"] = "x"; }, "invalid max_exposure"},
      {"loss zero", [](nlohmann::json& c) { c["daily_loss_limit"] = "0"; }, "daily_loss_limit must be positive"},
      {"deviation zero", [](nlohmann::json& c) { c["max_price_deviation_bps"] = "0"; },
       "max_price_deviation_bps must be positive"},
      {"deviation 100 percent", [](nlohmann::json& c) { c["max_price_deviation_bps"] = "10000"; }, "valid"},
      {"deviation above", [](nlohmann::json& c) { c["max_price_deviation_bps"] = "10000.01"; },
       "price deviation exceeds 100 percent"},
      {"leverage 2", [](nlohmann::json& c) { c["leverage"] = 2; },
       "first release requires leverage 1; account mode/leverage is never changed implicitly"},
      {"leverage 0", [](nlohmann::json& c) { c["leverage"] = 0; },
       "first release requires leverage 1; account mode/leverage is never changed implicitly"},
      {"leverage 1", [](nlohmann::json& c) { c["leverage"] = 1; }, "valid"},
      {"leverage float", [](nlohmann::json& c) { c["leverage"] = 1.5; }, "valid"},
      {"leverage text", [](nlohmann::json& c) { c["leverage"] = "2"; }, "valid"},
      {"leverage negative", [](nlohmann::json& c) { c["leverage"] = -2; }, "valid"},
      {"warmup 999", [](nlohmann::json& c) { c["warmup"] = 999; }, "warmup must be 1000..100000"},
      {"warmup 100001", [](nlohmann::json& c) { c["warmup"] = 100001; }, "warmup must be 1000..100000"},
      {"warmup 1000", [](nlohmann::json& c) { c["warmup"] = 1000; }, "valid"},
      {"warmup 100000", [](nlohmann::json& c) { c["warmup"] = 100000; }, "valid"},
      {"warmup text", [](nlohmann::json& c) { c["warmup"] = "5"; }, "valid"},
      {"timeframe missing", [](nlohmann::json& c) { c.erase("timeframe"); }, "timeframe is required"},
      {"timeframe month", [](nlohmann::json& c) { c["timeframe"] = "1M"; }, "unsupported fixed timeframe: 1M"},
      {"timeframe case", [](nlohmann::json& c) { c["timeframe"] = "1H"; }, "unsupported fixed timeframe: 1H"},
      {"parameters null", [](nlohmann::json& c) { c["parameters"] = nullptr; }, "valid"},
      {"parameters array", [](nlohmann::json& c) { c["parameters"] = nlohmann::json::array(); },
       "parameters must be an object"},
      {"script refused", [&](nlohmann::json& c) { c["source"] = unadmitted; },
       "live unsupported pyramiding > 0; specify pyramiding=0"},
      {"routing after a refused script", [&](nlohmann::json& c) { c["source"] = unadmitted; c["environment"] = nullptr; },
       "live unsupported pyramiding > 0; specify pyramiding=0"},
      {"routing null", [](nlohmann::json& c) { c["environment"] = nullptr; },
       "credentials and exchange routing cannot be strategy configuration"},
      {"credential", [](nlohmann::json& c) { c["api_key"] = "k"; },
       "credentials and exchange routing cannot be strategy configuration"},
      {"tag", [](nlohmann::json& c) { c["tag"] = false; },
       "credentials and exchange routing cannot be strategy configuration"},
      {"warmup not covered", [&](nlohmann::json& c) { c["source"] = sma1500; },
       "observed warmup must cover at least 1500 bars of provable strategy history"},
      {"warmup null not covered", [&](nlohmann::json& c) { c["source"] = sma1500; c["warmup"] = nullptr; },
       "observed warmup must cover at least 1500 bars of provable strategy history"},
      {"warmup covered", [&](nlohmann::json& c) { c["source"] = sma1500; c["warmup"] = 1500; }, "valid"},
  };
  for (const auto& c : cases) {
    // Each case edits its own copy, so a field erased or broken by one cannot decide the result of
    // the next.
    nlohmann::json configuration = base_configuration();
    c.edit(configuration);
    const std::string result = check(configuration);
    // An expected text that ends in a colon and a space is matched as a beginning only, because
    // the decimal parser's own message follows it. Of the cases above only "invalid budget: " does
    // so; the rest must match in full.
    if (c.expected.ends_with(": ")) {
      EXPECT_TRUE(result.starts_with(c.expected)) << c.name << ": " << result;
    } else {
      EXPECT_EQ(result, c.expected) << c.name;
    }
  }
}

TEST(InstanceRecord, NewRecord) {
  nlohmann::json configuration = base_configuration();
  // The text "2" passes the configuration check, so the record must not carry it over; the
  // leverage expected below is 1.
  configuration["leverage"] = "2";
  configuration["budget"] = "2500.5";
  // This becomes a JSON array. It shows that the source name is copied as it stands, whatever its
  // type.
  configuration["source_name"] = {1, 2};
  auto record = init_instance_record(configuration, "i1");
  ASSERT_TRUE(record) << record.error().to_string();
  const nlohmann::json& r = *record;
  EXPECT_EQ(r["id"], "i1");
  EXPECT_EQ(r["status"], "draft");
  EXPECT_EQ(r["symbol"], "BTCUSDT");
  // The digest is taken over the source text itself, so any edit to the script, even in a comment,
  // gives another value.
  EXPECT_EQ(r["source_sha256"], sha256_hex(kLimitEntryScript));
  EXPECT_EQ(r["engine_version"], get_engine_digest());
  EXPECT_EQ(r["leverage"], 1);
  EXPECT_EQ(r["warmup"], 1000);
  EXPECT_TRUE(r["created_at"].is_number_integer());
  // The bound tells milliseconds from seconds: a present-day time in seconds is about 1.7 thousand
  // million and would fail.
  EXPECT_GT(r["created_at"].get<std::int64_t>(), 1'700'000'000'000);
  EXPECT_EQ(r["journal_seq"], 0);
  // Equity starts as the budget, kept as the same decimal text so that no digits are lost to a
  // binary number.
  EXPECT_EQ(r["equity"], "2500.5");
  EXPECT_EQ(r["position_quantity"], "0");
  EXPECT_EQ(r["source_name"], nlohmann::json({1, 2}));
  EXPECT_EQ(r["max_exposure"], "500");

  // Building a record does not repeat the full configuration check. A missing budget, which that
  // check refuses, gives a null equity here.
  configuration.erase("budget");
  configuration["warmup"] = nullptr;
  record = init_instance_record(configuration, "i2");
  ASSERT_TRUE(record);
  EXPECT_TRUE((*record)["equity"].is_null());
  // A null warm-up is replaced by 1000 in the stored record, the same count the coverage check
  // assumes for it.
  EXPECT_EQ((*record)["warmup"], 1000);
  configuration["warmup"] = 3000;
  EXPECT_EQ((*init_instance_record(configuration, "i3"))["warmup"], 3000);

  // The symbol is the exception: it is checked again while the record is built, with the same text
  // for an unsupported one and a separate text for a missing one.
  configuration["symbol"] = "btc-eur";
  EXPECT_EQ(init_instance_record(configuration, "i4").error().to_string(), "only USDT instruments supported");
  configuration.erase("symbol");
  EXPECT_EQ(init_instance_record(configuration, "i4").error().to_string(), "symbol is required");
}

TEST(InstanceRecord, Market) {
  // Only the exact lower-case text "spot" selects the spot market, and anything else reads as
  // "swap". The configuration check refuses "SPOT" but lets a missing or non-text market through,
  // so those instances trade as swaps.
  EXPECT_EQ(instance_market({{"asset_type", "spot"}}), "spot");
  EXPECT_EQ(instance_market({{"asset_type", "SPOT"}}), "swap");
  EXPECT_EQ(instance_market(nlohmann::json::object()), "swap");
}

}  // namespace
}  // namespace duru::trader::testing
