// The requested higher-timeframe history of an instance: window sizes, the datasets' form and the refusals,
// over an offline account whose candles are the flat fixture moved to a fixed clock.
#include "scheduler/warmup_history.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "broker/broker_test_support.hpp"
#include "instance_fixture.hpp"

namespace duru::trader::testing {
namespace {

using nlohmann::json;

constexpr std::int64_t kNow = 1'765'432'109'876;  // a fixed wall clock
constexpr std::int64_t kHourMs = 3'600'000;
constexpr std::int64_t kDayMs = 86'400'000;

// Reads `timeframe` of its own symbol and needs `length` chart bars of history.
std::string requesting(const std::string& timeframe, int length = 200) {
  return script_with("\"S\", pyramiding = 0", "h = request.security(syminfo.tickerid, \"" + timeframe +
                                                  "\", close)\ns = ta.sma(close, " + std::to_string(length) +
                                                  ")\nif close > s and h > 0\n    strategy.entry(\"L\", "
                                                  "strategy.long, 1)\n");
}

class WarmupHistoryTest : public BrokerTest {
 protected:
  void SetUp() override {
    BrokerTest::SetUp();
    account_ = add_account("binance", "offline");
  }
  json instance(const std::string& source, const std::string& timeframe) {
    json record = base_configuration(source);
    record["id"] = "i1";
    record["account_id"] = account_;
    record["symbol"] = "BTCUSDT";
    record["timeframe"] = timeframe;
    record["warmup"] = 1000;
    record["journal_seq"] = 0;
    return record;
  }
  Result<std::vector<RequestedDataset>> load(const json& record) {
    BrokerContext broker = context();
    broker.market_data.wall_clock_ms = [] { return kNow; };
    return load_warmup_history(broker, record, "BINANCE:BTCUSDT.P");
  }

  std::string account_;
};

// The bars are the fixture's, contiguous, the newest the last closed bar of the clock.
void expect_closed_bars(const RequestedDataset& dataset, std::size_t count, std::int64_t length_ms) {
  ASSERT_EQ(dataset.bars.size(), count);
  const std::int64_t newest = kNow / length_ms * length_ms - length_ms;
  for (std::size_t i = 0; i < count; ++i) {
    const RequestedBar& bar = dataset.bars[i];
    EXPECT_EQ(bar.open_time, newest - static_cast<std::int64_t>(count - 1 - i) * length_ms);
    EXPECT_EQ(bar.close_time, bar.open_time + length_ms);
    EXPECT_EQ(bar.open, 100.0);
    EXPECT_EQ(bar.close, 100.0);
  }
}

TEST_F(WarmupHistoryTest, WindowsCoverTheReplayedSpanAndTheScriptsOwnHistory) {
  // floor(300 × 1000 ÷ 3600) + 200 + 3 hourly bars for a five-minute chart.
  const auto hourly = load(instance(requesting("60"), "5m"));
  ASSERT_TRUE(hourly) << error_of(hourly);
  ASSERT_EQ(hourly->size(), 1u);
  const RequestedDataset& dataset = hourly->front();
  EXPECT_EQ(dataset.symbol, "BINANCE:BTCUSDT.P");
  EXPECT_EQ(dataset.timeframe, "60");
  EXPECT_EQ(dataset.timezone, "UTC");
  EXPECT_EQ(dataset.currency, "USDT");
  EXPECT_EQ(dataset.min_tick, 0.01);
  expect_closed_bars(dataset, 286, kHourMs);

  // A warm-up that is not a count counts as 1000.
  json text_warmup = instance(requesting("60"), "5m");
  text_warmup["warmup"] = "warmup";
  const auto defaulted = load(text_warmup);
  ASSERT_TRUE(defaulted) << error_of(defaulted);
  EXPECT_EQ(defaulted->front().bars.size(), 286u);

  // The journal lengthens the span: floor(3600 × 1010 ÷ 86400) + 50 + 3 daily bars for an hourly chart.
  json journaled = instance(requesting("D", 50), "1h");
  journaled["journal_seq"] = 10;
  const auto daily = load(journaled);
  ASSERT_TRUE(daily) << error_of(daily);
  ASSERT_EQ(daily->size(), 1u);
  EXPECT_EQ(daily->front().timeframe, "D");
  expect_closed_bars(daily->front(), 95, kDayMs);

  const auto none = load(instance(kLimitEntryScript, "1h"));
  ASSERT_TRUE(none) << error_of(none);
  EXPECT_TRUE(none->empty());
}

TEST_F(WarmupHistoryTest, Refusals) {
  json overflowing = instance(requesting("60"), "5m");
  overflowing["journal_seq"] = json(std::uint64_t{18446744073709551000u});
  json no_account = instance(requesting("60"), "5m");
  no_account.erase("account_id");
  json bad_market = instance(requesting("60"), "5m");
  bad_market["asset_type"] = "futures";
  json bad_timeframe = instance(requesting("60"), "2m");
  const struct {
    const char* name;
    json record;
    std::string error;
  } cases[] = {
      {"same timeframe", instance(requesting("60"), "1h"),
       "only genuine same-symbol higher timeframe data is supported"},
      {"lower timeframe", instance(requesting("60"), "4h"),
       "only genuine same-symbol higher timeframe data is supported"},
      {"no exact feed", instance(requesting("45"), "5m"),
       "requested timeframe has no exact supported exchange feed: 45"},
      {"window overflow", overflowing, "requested history window overflow"},
      {"no account", no_account, "account_id is required"},
      {"market", bad_market, "unsupported market"},
      {"chart timeframe", bad_timeframe, "unsupported fixed timeframe: 2m"},
  };
  for (const auto& c : cases) {
    const auto result = load(c.record);
    EXPECT_EQ(error_of(result), c.error) << c.name;
  }
}

}  // namespace
}  // namespace duru::trader::testing
