// Sizing and fetching the requested higher-timeframe history.
#include "scheduler/warmup_history.hpp"

#include <cstdint>

#include <nlohmann/json.hpp>

#include "broker/instrument_rules_document.hpp"
#include "broker/request_fields.hpp"
#include "common/decimal_fields.hpp"
#include "common/json_integers.hpp"
#include "common/json_members.hpp"
#include "exchanges/market_data/candle_timeframes.hpp"
#include "exchanges/market_data/closed_candles.hpp"
#include "ledger/enabled_account.hpp"
#include "scheduler/chart_timeframes.hpp"
#include "scheduler/instance_record.hpp"
#include "scheduler/script_admission.hpp"
#include "support/decimal_to_double.hpp"
#include "support/time/timeframe.hpp"

namespace duru::trader {
namespace {

// Turns a stored instance into one dataset of closed candles for each timeframe its script
// requests. The account, chart timeframe, counts, symbol, market, instrument rules and script
// admission are read first; then a loop sizes, fetches and labels each timeframe in turn. Each
// step returns on failure, so the order of the lines decides which error the caller sees, and a
// failure in a later timeframe discards the datasets already built.
constexpr std::uint64_t kDefaultWarmup = 1000;

// A missing member and one that json_count rejects both end as the fallback, so a bad stored count
// does not fail the load: a "warmup" of -5 is read as 1000.
std::uint64_t count_or(const nlohmann::json& instance, const char* key, std::uint64_t fallback) {
  const nlohmann::json* value = find_member(instance, key);
  if (value == nullptr) return fallback;
  return json_count(*value).value_or(fallback);
}

// floor(chart_seconds × span ÷ requested_seconds) + script_warmup + 3: the whole requested bars in the span of
// the replayed chart bars, the script's own history, and three to spare. Stored counts are arbitrary 64-bit
// values, so every step is checked.
Result<std::uint64_t> history_window(std::uint64_t chart_seconds, std::uint64_t warmup, std::uint64_t journal_seq,
                                     std::uint64_t requested_seconds, std::uint64_t script_warmup) {
  std::uint64_t span = 0;
  std::uint64_t seconds = 0;
  std::uint64_t bars = 0;
  // Each step needs the result of the one before, and || stops at the first overflow. With a 3600
  // s chart, warm-up 1000, journal 200, 14400 s requested and a script warm-up of 50: the span is
  // 1200 bars or 4,320,000 s, which is 300 requested bars, and 300 + 50 + 3 = 353. The divisor
  // must not be zero; the caller passes only lengths greater than the chart's.
  if (__builtin_add_overflow(warmup, journal_seq, &span) || __builtin_mul_overflow(chart_seconds, span, &seconds) ||
      __builtin_add_overflow(seconds / requested_seconds, script_warmup, &bars) ||
      __builtin_add_overflow(bars, std::uint64_t{3}, &bars)) {
    return EngineError("requested history window overflow");
  }
  return bars;
}

RequestedDataset dataset_of(const std::string& chart_symbol, const std::string& requested,
                            const std::vector<Candle>& candles, std::int64_t length_ms, double min_tick) {
  RequestedDataset dataset;
  dataset.symbol = chart_symbol;
  // The name comes from the script's own request, not from the exchange feed label the candles
  // were fetched under.
  dataset.timeframe = normalize_timeframe(requested);
  dataset.timezone = "UTC";
  dataset.currency = "USDT";
  dataset.min_tick = min_tick;
  dataset.bars.reserve(candles.size());
  for (const Candle& candle : candles) {
    // The candles passed the history checks, so the open times are real bar times far from the limits.
    dataset.bars.push_back(RequestedBar{candle.time, candle.open, candle.high, candle.low, candle.close,
                                        candle.volume, candle.time + length_ms});
  }
  return dataset;
}

}  // namespace

Result<std::vector<RequestedDataset>> load_warmup_history(const BrokerContext& broker, const nlohmann::json& instance,
                                                          const std::string& chart_symbol) {
  DURU_TRY_ASSIGN(const std::string_view account_id, require_text_field(instance, "account_id"));
  DURU_TRY_ASSIGN(const LoadedAccount loaded, load_enabled_account(broker.ledger, std::string(account_id)));
  DURU_TRY_ASSIGN(const std::string_view timeframe, require_text_field(instance, "timeframe"));
  DURU_TRY_ASSIGN(const std::int64_t chart_seconds, fixed_timeframe_to_seconds(timeframe));
  const std::uint64_t warmup = count_or(instance, "warmup", kDefaultWarmup);
  const std::uint64_t journal_seq = count_or(instance, "journal_seq", 0);
  DURU_TRY_ASSIGN(const std::string_view symbol, require_text_field(instance, "symbol"));
  DURU_TRY_ASSIGN(const Market market, read_market_field(instance));
  DURU_TRY_ASSIGN(const nlohmann::json rules, instrument_rules_of_account(broker, loaded, std::string(symbol),
                                                                          market_asset_type(market)));
  // One admission serves every timeframe: its result cannot change between requests of one call.
  DURU_TRY_ASSIGN(const LiveRequirements requirements, admit_live_source(instance));

  // A script that requests no timeframe gets an empty list and no candles are fetched, though the
  // account, rules and admission above must still succeed.
  std::vector<RequestedDataset> datasets;
  for (const std::string& requested : requirements.requested_timeframes) {
    DURU_TRY_ASSIGN(const std::string feed, exchange_label_for_timeframe(requested));
    DURU_TRY_ASSIGN(const std::int64_t feed_seconds, fixed_timeframe_to_seconds(feed));
    // An equal length is refused too: a 3600 s request on a 3600 s chart fails here, before
    // anything is fetched for it.
    if (feed_seconds <= chart_seconds) {
      return EngineError("only genuine same-symbol higher timeframe data is supported");
    }
    DURU_TRY_ASSIGN(const std::uint64_t count,
                    history_window(static_cast<std::uint64_t>(chart_seconds), warmup, journal_seq,
                                   static_cast<std::uint64_t>(feed_seconds), requirements.warmup_bars));
    DURU_TRY_ASSIGN(const std::vector<Candle> candles,
                    load_closed_candles(loaded.account.exchange, loaded.account.environment, symbol,
                                        instance_market(instance), feed, count, broker.market_data));
    // Read inside the loop and after the candles, so a candle error is reported before a bad tick
    // size, and a script with no requests does not need the field.
    DURU_TRY_ASSIGN(const Decimal tick_size, require_decimal_field(rules, "tick_size"));
    // Candle times are in milliseconds, so the length is scaled to match: a 14400 s feed closes
    // each bar 14,400,000 ms after its open.
    datasets.push_back(dataset_of(chart_symbol, requested, candles, feed_seconds * 1000,
                                  decimal_to_double(tick_size.to_string())));
  }
  return datasets;
}

}  // namespace duru::trader
