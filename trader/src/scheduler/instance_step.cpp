// The instance step, in the order its decisions must be made.
#include "scheduler/instance_step.hpp"

#include <string>

#include <nlohmann/json.hpp>

#include "broker/request_fields.hpp"
#include "common/decimal_fields.hpp"
#include "common/json_integers.hpp"
#include "common/json_members.hpp"
#include "exchanges/market_data/candle_timeframes.hpp"
#include "ledger/enabled_account.hpp"
#include "ledger/instance_ledger_summary.hpp"
#include "ledger/record_filters.hpp"
#include "ledger/record_index.hpp"
#include "ledger/records.hpp"
#include "scheduler/engine_requests.hpp"
#include "scheduler/instance_bracket.hpp"
#include "scheduler/instance_chart_binding.hpp"
#include "scheduler/instance_record.hpp"
#include "scheduler/runtime_journal.hpp"
#include "scheduler/schedule_times.hpp"
#include "scheduler/script_admission.hpp"
#include "scheduler/session_json.hpp"
#include "scheduler/warmup_history.hpp"

namespace duru::trader {
namespace {

using json = nlohmann::json;

// In milliseconds, like now_ms: the take-over check is due again 30 seconds after the last one
// that passed.
constexpr std::int64_t kOwnershipCheckInterval = 30'000;
// More than the one bar needed is requested, but take_next_bar judges only the last of them.
constexpr std::uint64_t kCandlesPerDueBar = 3;

// The summary's member, or null when it lacks one.
json summary_member(const json& summary, const char* key) {
  // The value is returned as a copy, so it does not depend on the lifetime of the summary it came
  // from.
  const json* value = find_member(summary, key);
  return value != nullptr ? *value : json(nullptr);
}

// The chart timeframe's length in milliseconds.
Result<std::int64_t> chart_timeframe_ms(const json& instance) {
  DURU_TRY_ASSIGN(const std::string_view timeframe, require_text_field(instance, "timeframe"));
  DURU_TRY_ASSIGN(const std::int64_t seconds, fixed_timeframe_to_seconds(timeframe));
  // Bar times and now_ms are in milliseconds, so a one-hour chart's 3600 seconds become 3600000.
  return seconds * 1000;
}

// The cursor and the two limits of the next bar's life: due from `due`, lost from `lost`. A cursor that is
// not a signed 64-bit integer, or whose limits do not fit, reads as no cursor.
struct BarWindow {
  // The four times lie one timeframe apart. With a one-minute chart and a cursor of 600000, next
  // is 660000, due is 720000, when that bar has closed, and lost is 780000, when the bar after it
  // closes.
  std::int64_t cursor = 0;
  std::int64_t next = 0;
  std::int64_t due = 0;
  std::int64_t lost = 0;
};

Result<BarWindow> bar_window(const json& instance, std::int64_t timeframe_ms) {
  const json* stored = find_member(instance, "last_bar_time");
  const std::optional<std::int64_t> cursor = stored != nullptr ? json_signed_integer(*stored) : std::nullopt;
  const std::optional<std::int64_t> next = cursor ? time_after(*cursor, timeframe_ms) : std::nullopt;
  const std::optional<std::int64_t> due = next ? time_after(*next, timeframe_ms) : std::nullopt;
  const std::optional<std::int64_t> lost = due ? time_after(*due, timeframe_ms) : std::nullopt;
  // Each time is computed only if the one before it exists, so testing the last covers a missing
  // cursor, a wrong type and an overflow at any stage.
  if (!lost) return EngineError("missing chart cursor");
  return BarWindow{*cursor, *next, *due, *lost};
}

// Reaching the limit is `daily_pnl` at or below the limit negated.
Result<bool> daily_loss_reached(const json& instance, const json& summary) {
  DURU_TRY_ASSIGN(const Decimal daily, require_decimal_field(summary, "daily_pnl"));
  DURU_TRY_ASSIGN(const Decimal limit, require_decimal_field(instance, "daily_loss_limit"));
  // The same comparison as in check_entry_limits, so the step pauses the instance at exactly the
  // result at which a new entry would be refused.
  return daily <= limit.negated();
}

// A flat instance's own protections must all be cancelled before anything new is placed.
Status clear_stale_bracket(const SchedulerContext& context, const json& instance) {
  DURU_TRY_ASSIGN(const std::vector<json> protections, list_unsettled_records(context.ledger, "protections"));
  // The ledger lists unsettled protections of all instances, and the filter narrows them to this
  // one. The element is taken by mutable reference because its status is read again after the
  // cancel call.
  for (json& protection : filter_owned_open_records(protections, instance)) {
    DURU_TRY(context.operations.cancel_protection(protection));
    // A cancel that returned without error is not enough: any status other than "cancelled" ends
    // the step, so an old protection cannot act on the next position.
    if (!member_text_equals(protection, "status", "cancelled")) {
      return EngineError("old bracket not yet cleared before next entry");
    }
  }
  return {};
}

// The parked second half of a reversal, submitted once the reversal's close has left the instance flat.
Status replay_pending_entry(const SchedulerContext& context, json& instance, const Decimal& mark, json& summary,
                            std::int64_t now_ms) {
  const json* pending = find_member(instance, "pending_entry");
  // Null is the normal state, left by a finished entry or a daily loss pause, and means there is
  // nothing to replay.
  if (pending == nullptr || !pending->is_object()) return {};
  DURU_TRY_ASSIGN(const Decimal quantity, require_decimal_field(summary, "quantity"));
  // The close has not filled completely yet. The entry stays parked and the next step looks again.
  if (!quantity.is_zero()) return {};
  DURU_TRY_ASSIGN(const std::int64_t timeframe_ms, chart_timeframe_ms(instance));
  const std::optional<std::int64_t> expiry = time_after(stored_time(*pending, "timestamp"), 2 * timeframe_ms);
  // The signal lives for two timeframes from its timestamp. On a one-minute chart a timestamp of
  // 600000 expires at 720000, that moment included; a sum beyond the range counts as expired too.
  if (!expiry || now_ms >= *expiry) return EngineError("reversal signal expired; not replayed");
  DURU_TRY_ASSIGN(const Decimal reference, require_decimal_field(instance, "pending_reference"));
  // A copy is required: `pending` points into the instance, and enter_signal resets
  // "pending_entry" in that same object while it may still be using the intent.
  const json intent = *pending;
  DURU_TRY(context.operations.enter_signal(instance, reference, intent));
  DURU_TRY(context.operations.deliver_fill_feedback(instance));
  // The summary belongs to the caller and is replaced here, so the bracket maintenance that
  // follows sees the position after the entry instead of the flat one. The mark is the one from
  // the start of the step.
  DURU_TRY_ASSIGN(summary, summarize_instance_ledger(context.ledger, instance, mark));
  return {};
}

// The newest closed bar, when it is exactly the one to take now; none when the exchange does not show it yet.
Result<std::optional<Candle>> take_next_bar(const SchedulerContext& context, const json& instance,
                                            const AccountPublic& account, const std::string& symbol,
                                            const BarWindow& window, std::int64_t now_ms) {
  DURU_TRY_ASSIGN(const std::string_view timeframe, require_text_field(instance, "timeframe"));
  DURU_TRY_ASSIGN(const std::vector<Candle> candles,
                  context.operations.load_closed_candles(account.exchange, account.environment, symbol,
                                                         std::string(instance_market(instance)),
                                                         std::string(timeframe), kCandlesPerDueBar));
  if (candles.empty()) return EngineError("closed candles unavailable");
  // Relies on the candles being ordered oldest first.
  const Candle& bar = candles.back();
  // The exchange still shows the bar already calculated. That is tolerated until the following bar
  // would close as well; until then the empty result lets a later step ask again.
  if (bar.time == window.cursor) {
    if (now_ms >= window.lost) return EngineError("market feed missed the next close");
    return std::optional<Candle>();
  }
  // Even the right bar is refused once the next one has closed, because its signals would be acted
  // on a whole bar late.
  if (bar.time == window.next) {
    if (now_ms >= window.lost) return EngineError("calculation missed next close");
    return std::optional<Candle>(bar);
  }
  // Reached when the newest bar is neither the cursor nor its successor. With a one-minute chart
  // and a cursor of 600000, a newest bar of 720000 means 660000 was skipped, and it is not made up
  // for.
  return EngineError("closed-bar gap or missed calculation; historical signals are not replayed");
}

Result<EngineCommandSender> registered_session(const SchedulerContext& context, const json& instance) {
  DURU_TRY_ASSIGN(const std::string_view id, require_text_field(instance, "id"));
  DURU_TRY_ASSIGN(std::optional<EngineCommandSender> sender, find_engine_sender(context.registry, id));
  // No session is started here: one that is gone has lost its running state, so the step fails
  // instead of going on with a fresh one.
  if (!sender) return EngineError("runtime unavailable; manual reconciliation required");
  return std::move(*sender);
}

// Steps 1-8: what every stepped status gets. The summary is the instance's fills valued at `mark`.
struct Bookkeeping {
  LoadedAccount loaded;
  // Held as its own string because the instance it is read from keeps changing during the step.
  std::string symbol;
  Market market = Market::Swap;
  Decimal mark;
  // Starts as the summary from keep_books and is replaced when a parked entry is replayed.
  json summary;
};

Result<Bookkeeping> keep_books(const SchedulerContext& context, json& instance, std::int64_t now_ms) {
  SchedulerOperations& operations = context.operations;
  // Comes first, so a deployment that fails verification gets no fills delivered and no figures
  // stored.
  DURU_TRY(operations.verify_frozen_deployment(instance));
  // Fills reach the session before anything is decided from them in this step.
  DURU_TRY(operations.deliver_fill_feedback(instance));
  DURU_TRY_ASSIGN(const std::string_view account_id, require_text_field(instance, "account_id"));
  DURU_TRY_ASSIGN(LoadedAccount loaded, load_enabled_account(context.ledger, std::string(account_id)));
  DURU_TRY_ASSIGN(const std::string_view symbol, require_text_field(instance, "symbol"));
  DURU_TRY_ASSIGN(const Market market, read_market_field(instance));
  DURU_TRY_ASSIGN(const Decimal mark,
                  operations.fetch_ticker_price(loaded.account.id, std::string(symbol), market));
  DURU_TRY_ASSIGN(json summary, summarize_instance_ledger(context.ledger, instance, mark));

  // A check time whose next check lies beyond the range is never due again.
  const std::optional<std::int64_t> next_check =
      time_after(stored_time(instance, "last_ownership_check"), kOwnershipCheckInterval);
  // A last check at 100000 is due again from 130000 on.
  if (next_check && *next_check <= now_ms) {
    DURU_TRY(operations.check_account_takeover(instance, summary));
    // Stamped only after the check has passed, so a failed one is not put off by the interval and
    // runs again on the next step.
    instance["last_ownership_check"] = now_ms;
  }

  store_summary_figures(instance, summary);
  instance["last_reconcile_time"] = now_ms;
  // One write covers the figures, the reconcile time and the ownership check time. It happens
  // before the status is looked at, so paused instances also keep current figures.
  DURU_TRY(save_instance(context.ledger, instance));
  return Bookkeeping{std::move(loaded), std::string(symbol), market, mark, std::move(summary)};
}

}  // namespace

Status push_requested_feeds(const SchedulerContext& context, const json& instance,
                            const EngineCommandSender& sender) {
  DURU_TRY_ASSIGN(const LiveRequirements requirements, admit_live_source(instance));
  // Most of the work is skipped for a script that requests no other timeframe: neither the account
  // nor any history is loaded.
  if (requirements.requested_timeframes.empty()) return {};
  DURU_TRY_ASSIGN(const std::string_view account_id, require_text_field(instance, "account_id"));
  DURU_TRY_ASSIGN(const LoadedAccount loaded, load_enabled_account(context.ledger, std::string(account_id)));
  DURU_TRY_ASSIGN(const std::string_view symbol, require_text_field(instance, "symbol"));
  const std::string chart_symbol = instance_chart_symbol(loaded.account.exchange, symbol, instance_market(instance));
  DURU_TRY_ASSIGN(std::vector<RequestedDataset> datasets, load_warmup_history(context.broker, instance, chart_symbol));
  for (RequestedDataset& dataset : datasets) {
    // Datasets are handed over one after another, each moved into its request. The first failure
    // or timeout ends the loop, and the caller then does not send the bar.
    DURU_TRY(ask_session_requested_feed(sender, std::move(dataset), context.waits.requested_feed,
                                        "deadline has elapsed"));
  }
  return {};
}

Status run_instance_step(const SchedulerContext& context, json& instance, std::int64_t now_ms) {
  SchedulerOperations& operations = context.operations;
  DURU_TRY_ASSIGN(Bookkeeping books, keep_books(context, instance, now_ms));
  // Every other status gets the bookkeeping alone: no bracket upkeep, no replay and no new bar.
  if (!member_text_equals(instance, "status", "running")) return {};

  DURU_TRY_ASSIGN(const bool loss_reached, daily_loss_reached(instance, books.summary));
  if (loss_reached) {
    // The pause is saved before the cancel is tried, so a failing cancel still leaves the instance
    // paused. Dropping the parked entry keeps the second half of a reversal from being sent after
    // a later resume.
    instance["status"] = "paused";
    instance["error"] = kDailyLossReached;
    instance["pending_entry"] = nullptr;
    DURU_TRY(save_instance(context.ledger, instance));
    return operations.cancel_instance_entry(instance);
  }

  DURU_TRY_ASSIGN(const Decimal quantity, require_decimal_field(books.summary, "quantity"));
  // Must precede the replay, which can open a position: protections of the old one have to be gone
  // by then. While a position is held they are left to maintain_bracket.
  if (quantity.is_zero()) DURU_TRY(clear_stale_bracket(context, instance));
  DURU_TRY(replay_pending_entry(context, instance, books.mark, books.summary, now_ms));
  // Placed ahead of the due check, so the position's protection is looked after on every running
  // step and not just when a bar closes.
  DURU_TRY(operations.maintain_bracket(instance, books.summary));

  DURU_TRY_ASSIGN(const std::int64_t timeframe_ms, chart_timeframe_ms(instance));
  DURU_TRY_ASSIGN(const BarWindow window, bar_window(instance, timeframe_ms));
  // The usual end of a step between two closes.
  if (now_ms < window.due) return {};
  DURU_TRY_ASSIGN(const std::optional<Candle> taken,
                  take_next_bar(context, instance, books.loaded.account, books.symbol, window, now_ms));
  if (!taken) return {};
  const Candle& bar = *taken;
  const std::string market_text(instance_market(instance));

  // The offline venue is advanced with the bar first and its fills are delivered, so the session
  // already knows them when it calculates the same bar.
  if (books.loaded.account.environment == "offline") {
    DURU_TRY(operations.step_offline_fixture(books.loaded.account.id, books.symbol, market_text, bar));
    DURU_TRY(operations.deliver_fill_feedback(instance));
  }
  DURU_TRY_ASSIGN(const EngineCommandSender sender, registered_session(context, instance));
  // The requested timeframes must be in the session before the bar arrives, since the calculation
  // reads them.
  DURU_TRY(push_requested_feeds(context, instance, sender));
  // Journalled before the session is asked, so the record of the bar exists even if the
  // calculation fails or times out.
  DURU_TRY(append_runtime_journal(context.ledger, instance, json{{"kind", "bar"}, {"bar", candle_to_json(bar)}}));
  DURU_TRY_ASSIGN(const std::vector<LiveIntent> intents,
                  ask_session_bar(sender, bar, context.waits.bar, "Duru computation timed out"));

  // The cursor is saved before the intents are dispatched. If dispatching fails, the next step
  // finds this bar at the cursor and does not calculate it again, so its signals are not produced
  // twice.
  instance["last_bar_time"] = bar.time;
  // Read from the clock anew, because the calculation may have taken noticeable time since now_ms
  // was set.
  instance["last_calculation_time"] = context.wall_clock_ms();
  DURU_TRY(save_instance(context.ledger, instance));

  DURU_TRY(operations.dispatch_intents(instance, bar, intents));
  // The dispatched intents may have changed the position, so price and summary are taken afresh;
  // the earlier ones would size the bracket for the old position.
  DURU_TRY_ASSIGN(const Decimal fresh_mark, operations.fetch_ticker_price(books.loaded.account.id, books.symbol,
                                                                          books.market));
  DURU_TRY_ASSIGN(const json fresh_summary, summarize_instance_ledger(context.ledger, instance, fresh_mark));
  DURU_TRY(operations.maintain_bracket(instance, fresh_summary));

  DURU_TRY_ASSIGN(const json snapshot, ask_session_snapshot(sender, context.waits.snapshot, "deadline has elapsed"));
  // The session's own equity is kept beside "equity", which comes from the fill ledger, and
  // becomes null when the snapshot has none.
  instance["duru_equity"] = summary_member(snapshot, "equity");
  return save_instance(context.ledger, instance);
}

}  // namespace duru::trader
