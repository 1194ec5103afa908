// Instance activation, step by step in the order the checks must hold.
#include "scheduler/instance_activation.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "broker/account_snapshot.hpp"
#include "broker/instrument_rules_document.hpp"
#include "broker/request_fields.hpp"
#include "common/decimal_fields.hpp"
#include "common/json_integers.hpp"
#include "common/json_members.hpp"
#include "common/secure_random.hpp"
#include "ledger/enabled_account.hpp"
#include "ledger/instance_ledger_summary.hpp"
#include "ledger/record_filters.hpp"
#include "ledger/record_index.hpp"
#include "ledger/records.hpp"
#include "scheduler/engine_requests.hpp"
#include "scheduler/engine_session.hpp"
#include "scheduler/instance_chart_binding.hpp"
#include "scheduler/instance_record.hpp"
#include "scheduler/instance_step.hpp"
#include "scheduler/runtime_journal.hpp"
#include "scheduler/session_json.hpp"
#include "scheduler/warmup_history.hpp"
#include "setup/chart_binders.hpp"

namespace duru::trader {
namespace {

using json = nlohmann::json;

// Stands in when the instance has no "warmup" member or holds one that json_count cannot read as a
// count.
constexpr std::uint64_t kDefaultWarmup = 1000;
// Ledger kind of the stored warm-up: one record per instance, under the instance id, written by
// new_warmup as a JSON array of candles and read back by choose_warmup at a resume.
constexpr const char* kWarmupKind = "runtime_warmup";

// Resolved means that the order's state is known, not that the order is over: "accepted" and
// "partially_filled" pass although more fills may follow. A missing or non-text status counts as
// unresolved and so holds up the activation.
bool is_resolved_status(const json& order) {
  const json* status = find_member(order, "status");
  if (status == nullptr || !status->is_string()) return false;
  const std::string& text = status->get_ref<const std::string&>();
  return text == "cancelled" || text == "rejected" || text == "filled" || text == "accepted" ||
         text == "partially_filled";
}

// The external spot inventory is measured once, at the first activation of a spot instance on a venue account:
// what the account held of the base currency before the instance traded is never the instance's.
bool needs_spot_inventory(const json& instance, const ActivationTarget& target) {
  if (instance_market(instance) != "spot" || target.environment == "offline") return false;
  const json* noted = find_member(instance, "external_spot_inventory");
  // An explicit null counts as not yet measured, the same as an absent member; any other value
  // stops a second measurement, which could count the instance's own holdings as external.
  return noted == nullptr || noted->is_null();
}

// Takes the base currency from the instrument rules, looks up its row in the account snapshot and
// stores the row's "total" as text on the instance. A snapshot that reports errors ends the call
// before anything is stored.
Status record_spot_inventory(const SchedulerContext& context, json& instance, const ActivationTarget& target) {
  DURU_TRY_ASSIGN(const json snapshot,
                  build_account_snapshot(context.broker, target.account_id, target.symbol, std::string("spot")));
  const json* errors = find_member(snapshot, "errors");
  // A missing or malformed "errors" member fails just like a filled one, so a partial snapshot is
  // never read as an account without the currency.
  if (errors == nullptr || !errors->is_array() || !errors->empty()) {
    return EngineError("initial spot balance cannot be verified");
  }
  DURU_TRY_ASSIGN(const Market market, read_market_field(instance));
  DURU_TRY_ASSIGN(const json rules, load_instrument_rules(context.broker, target.account_id, target.symbol,
                                                          market_asset_type(market)));
  DURU_TRY_ASSIGN(const std::string_view base_currency, require_text_field(rules, "base_currency"));
  const json* balances = find_member(snapshot, "balances");
  const json* spot = balances != nullptr ? find_member(*balances, "spot") : nullptr;
  if (spot == nullptr || !spot->is_array()) return EngineError("spot balance unavailable");
  Decimal inventory;
  // An account without a row for the base currency is no failure: the default Decimal is stored. A
  // row whose "total" cannot be read does fail.
  if (const json* row = find_balance_row(*spot, base_currency)) {
    DURU_TRY_ASSIGN(inventory, require_decimal_field(*row, "total"));
  }
  instance["external_spot_inventory"] = inventory.to_string();
  // Saved at once, not with the final save of the activation, so that a failure in a later step
  // does not lose the first measurement.
  return save_instance(context.ledger, instance);
}

// What the session is built from.
struct SessionHistory {
  std::vector<Candle> warmup;
  std::vector<json> journal;
};

// Restores the candles in stored order. One unreadable element fails the whole warm-up, since a
// session rebuilt from part of it would not match the one that ran before.
Result<std::vector<Candle>> decode_warmup(const json& stored) {
  if (!stored.is_array()) return EngineError("warmup ledger missing");
  std::vector<Candle> candles;
  candles.reserve(stored.size());
  for (const json& element : stored) {
    DURU_TRY_ASSIGN(Candle candle, candle_from_json(element));
    candles.push_back(candle);
  }
  return candles;
}

// A new warm-up can only start a strategy that holds nothing: its session would not know of the position.
Result<SessionHistory> new_warmup(const SchedulerContext& context, json& instance, const ActivationTarget& target,
                                  const Decimal& mark) {
  DURU_TRY_ASSIGN(const json summary, summarize_instance_ledger(context.ledger, instance, mark));
  DURU_TRY_ASSIGN(const Decimal quantity, require_decimal_field(summary, "quantity"));
  // Reached by every plain start, and by a resume that finds no stored warm-up; a resume with one
  // skips this test because its journal is replayed.
  if (!quantity.is_zero()) return EngineError("cannot restart a non-flat instance as new");
  DURU_TRY_ASSIGN(const std::string_view timeframe, require_text_field(instance, "timeframe"));
  const json* stored_count = find_member(instance, "warmup");
  const std::uint64_t count =
      stored_count != nullptr ? json_count(*stored_count).value_or(kDefaultWarmup) : kDefaultWarmup;
  DURU_TRY_ASSIGN(std::vector<Candle> candles,
                  context.operations.load_closed_candles(target.exchange, target.environment, target.symbol,
                                                         std::string(instance_market(instance)),
                                                         std::string(timeframe), count));
  if (candles.size() < count) return EngineError("insufficient verified warmup history");
  // For one-minute candles each time must be exactly 60000 ms after the one before, so a single
  // absent bar refuses the start.
  if (!candles_regular(candles, target.timeframe_ms)) return EngineError("warmup has missing or irregular candles");
  DURU_TRY_ASSIGN(const std::string activation_id, new_uuid_v4());
  instance["activation_id"] = activation_id;
  // A configured count of 0 gets through both checks above with no candles; this stops it before
  // back() is called on an empty vector.
  if (candles.empty()) return EngineError("empty warmup");
  // The cursor that catch_up starts from: bars up to and including this time are already part of
  // the warm-up. The instance record itself is not saved in this function; the new id and cursor
  // reach the ledger with a later save.
  instance["last_bar_time"] = candles.back().time;
  json stored = json::array();
  for (const Candle& candle : candles) stored.push_back(candle_to_json(candle));
  DURU_TRY(put_record(context.ledger, kWarmupKind, target.instance_id, stored));
  return SessionHistory{std::move(candles), {}};
}

// At a resume the stored warm-up and journal rebuild the session that ran before; without a stored warm-up the
// instance starts over as new.
Result<SessionHistory> choose_warmup(const SchedulerContext& context, json& instance, const ActivationTarget& target,
                                     const Decimal& mark) {
  // Without the resume flag a stored warm-up is ignored, and new_warmup writes its own under the
  // same id.
  if (target.resume) {
    DURU_TRY_ASSIGN(const std::optional<json> stored, get_record(context.ledger, kWarmupKind, target.instance_id));
    if (stored) {
      DURU_TRY_ASSIGN(std::vector<Candle> warmup, decode_warmup(*stored));
      DURU_TRY_ASSIGN(StoredJournal journal, load_runtime_journal(context.ledger, target.instance_id));
      return SessionHistory{std::move(warmup), std::move(journal.events)};
    }
  }
  return new_warmup(context, instance, target, mark);
}

// The instance's chart with its metadata and every dataset its script requests.
Result<ChartBinding> bind_instance_chart(const SchedulerContext& context, const json& instance) {
  DURU_TRY_ASSIGN(const std::string_view account_id, require_text_field(instance, "account_id"));
  DURU_TRY_ASSIGN(const LoadedAccount loaded, load_enabled_account(context.ledger, std::string(account_id)));
  DURU_TRY_ASSIGN(const std::string_view symbol, require_text_field(instance, "symbol"));
  DURU_TRY_ASSIGN(const Market market, read_market_field(instance));
  // Uses the account already loaded, so the rules and the chart binding below rest on the same
  // account record.
  DURU_TRY_ASSIGN(const json rules, instrument_rules_of_account(context.broker, loaded, std::string(symbol),
                                                                market_asset_type(market)));
  DURU_TRY_ASSIGN(ChartBinding binding, instance_chart_binding(loaded.account.exchange, instance, rules));
  const std::string chart_symbol = instance_chart_symbol(loaded.account.exchange, symbol, instance_market(instance));
  DURU_TRY_ASSIGN(std::vector<RequestedDataset> datasets, load_warmup_history(context.broker, instance, chart_symbol));
  for (RequestedDataset& dataset : datasets) DURU_TRY(bind_requested_dataset(binding, std::move(dataset)));
  return binding;
}

// Starts the session thread and waits for its warm-up answer. On any failure the sender goes out of scope here,
// so a session that is still starting ends at its first wait for a command.
Result<EngineCommandSender> start_session(const SchedulerContext& context, SessionThreads& threads,
                                          ChartBinding binding, SessionHistory history, json instance_copy) {
  auto [sender, receiver] = make_channel<EngineCommand>();
  auto [reply, answer] = make_one_shot<Status>();
  DURU_TRY(start_engine_session_thread(EngineSessionSetup{std::move(receiver), std::move(binding),
                                                          std::move(history.warmup), std::move(history.journal),
                                                          std::move(instance_copy), std::move(reply)},
                                       threads));
  // Two results are nested here: the outer one fails when no answer arrives in time, the inner one
  // is the session's own verdict on its warm-up. Both must succeed before the sender is handed
  // out.
  DURU_TRY_ASSIGN(const Status started, answer.wait_for(context.waits.warmup, "Duru warmup timed out"));
  DURU_TRY(started);
  return std::move(sender);
}

// The number of whole chart bars between the cursor and now, less the one still open. A difference beyond the
// 64-bit range is a gap no recovery may load.
Result<std::int64_t> missing_bar_count(std::int64_t now_ms, std::int64_t cursor, std::uint64_t timeframe_ms) {
  std::int64_t difference = 0;
  // The subtraction is checked because the cursor comes from a stored record and signed overflow
  // would be undefined.
  if (__builtin_sub_overflow(now_ms, cursor, &difference)) {
    return EngineError("recovery history exceeds verified limit; stop/reconcile before a new instance");
  }
  constexpr std::uint64_t kMaxLength = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // Capped so that the cast cannot turn negative. timeframe_ms must be at least 1, as it is the
  // divisor below.
  const std::int64_t length = static_cast<std::int64_t>(std::min(timeframe_ms, kMaxLength));
  const std::int64_t elapsed = difference / length;
  // With a cursor of 0, a timeframe of 60000 and now at 330000, elapsed is 5 and missing is 4: the
  // bars at 60000 to 240000 have closed, the one at 300000 is open. The minimum is passed through
  // because subtracting 1 from it would overflow.
  const std::int64_t missing = elapsed == std::numeric_limits<std::int64_t>::min() ? elapsed : elapsed - 1;
  if (missing > kMaxRecoveryBars) {
    return EngineError("recovery history exceeds verified limit; stop/reconcile before a new instance");
  }
  return missing;
}

// The bars that closed while the instance was not running, each journaled and then evaluated for history only.
Status catch_up(const SchedulerContext& context, json& instance, const ActivationTarget& target,
                const EngineCommandSender& sender) {
  const json* stored_cursor = find_member(instance, "last_bar_time");
  const std::optional<std::int64_t> cursor =
      stored_cursor != nullptr ? json_signed_integer(*stored_cursor) : std::nullopt;
  if (!cursor) return EngineError("missing recovery cursor");
  DURU_TRY_ASSIGN(const std::int64_t missing, missing_bar_count(context.wall_clock_ms(), *cursor, target.timeframe_ms));
  // Two bars more than are missing, so that the request reaches back over the cursor bar: 4
  // missing bars ask for 6. A negative number, as when the cursor bar is the newest, asks for 2.
  // What is already known is dropped in the loop.
  const std::uint64_t count = missing < 0 ? 2 : static_cast<std::uint64_t>(missing) + 2;
  DURU_TRY_ASSIGN(const std::string_view timeframe, require_text_field(instance, "timeframe"));
  DURU_TRY_ASSIGN(const std::vector<Candle> candles,
                  context.operations.load_closed_candles(target.exchange, target.environment, target.symbol,
                                                         std::string(instance_market(instance)),
                                                         std::string(timeframe), count));
  DURU_TRY(push_requested_feeds(context, instance, sender));
  for (const Candle& candle : candles) {
    if (candle.time <= *cursor) continue;
    // Journaled before the session sees it, so that a later resume can replay every bar the
    // session may have evaluated.
    DURU_TRY(append_runtime_journal(context.ledger, instance,
                                    json{{"bar", candle_to_json(candle)}, {"kind", "inactive_bar"}}));
    DURU_TRY(ask_session_inactive_bar(sender, candle, context.waits.inactive_bar, "deadline has elapsed"));
    instance["last_bar_time"] = candle.time;
    // Saved after each accepted bar: if the third of five fails, the cursor stands at the second
    // and the next resume goes on from there.
    DURU_TRY(save_instance(context.ledger, instance));
  }
  // Outside the loop, so a pending entry is dropped from the record at every successful catch-up,
  // even when no bar was missed.
  instance["pending_entry"] = nullptr;
  return save_instance(context.ledger, instance);
}

}  // namespace

// Nothing is started until the orders are resolved and the takeover check has passed. The session
// is then built, registered, given its outstanding fills and, at a resume, the missed bars; only
// after that does the record say "running". The first error ends the call and is returned.
Status activate_instance(const SchedulerContext& context, SessionThreads& threads, json& instance,
                         const ActivationTarget& target) {
  SchedulerOperations& operations = context.operations;
  DURU_TRY(follow_stored_journal(context.ledger, instance));
  DURU_TRY(operations.deliver_fill_feedback(instance));
  // Read after the feedback call, which reconciles the orders, so that the statuses tested are
  // fresh.
  DURU_TRY_ASSIGN(const std::vector<json> orders, list_unfinished_instance_orders(context.ledger, target.instance_id));
  if (!orders_resolved(orders)) return EngineError("unresolved order requires reconciliation");

  DURU_TRY_ASSIGN(const Market market, read_market_field(instance));
  DURU_TRY_ASSIGN(const Decimal mark, operations.fetch_ticker_price(target.account_id, target.symbol, market));
  // Must precede the summary and the takeover check, which both receive the instance with its
  // inventory noted.
  if (needs_spot_inventory(instance, target)) DURU_TRY(record_spot_inventory(context, instance, target));
  DURU_TRY_ASSIGN(const json summary, summarize_instance_ledger(context.ledger, instance, mark));
  DURU_TRY(operations.check_account_takeover(instance, summary));

  DURU_TRY_ASSIGN(SessionHistory history, choose_warmup(context, instance, target, mark));
  // Copied after choose_warmup, which may have set a new activation id and cursor. The session
  // thread owns this copy while the code here goes on changing the original.
  json instance_copy = instance;
  DURU_TRY_ASSIGN(ChartBinding binding, bind_instance_chart(context, instance));
  DURU_TRY_ASSIGN(const EngineCommandSender sender,
                  start_session(context, threads, std::move(binding), std::move(history), std::move(instance_copy)));
  // Registered only once the warm-up has succeeded; feedback finds the session through the
  // registry.
  DURU_TRY(context.registry.insert(target.instance_id, sender));

  // The second feedback call finds the session registered, so fills that had no receiver before
  // can be handed over. It comes before catch_up so that the missed bars are evaluated with those
  // fills known.
  DURU_TRY(operations.deliver_fill_feedback(instance));
  if (target.resume) DURU_TRY(catch_up(context, instance, target, sender));

  instance["status"] = "running";
  instance["error"] = nullptr;
  instance["next_poll_ms"] = 0;
  instance["last_reconcile_time"] = context.wall_clock_ms();
  return save_instance(context.ledger, instance);
}

// An empty list is resolved.
bool orders_resolved(const std::vector<json>& orders) {
  return std::all_of(orders.begin(), orders.end(), is_resolved_status);
}

// Looks at "open" orders alone: a close still working does not make the answer false, and a list
// without entries gives true.
bool entry_orders_final(const std::vector<json>& orders) {
  return std::all_of(orders.begin(), orders.end(),
                     [](const json& order) { return !member_text_equals(order, "action", "open") || is_final_order(order); });
}

// The counterpart for closes: one "close" order that is not final is enough, and an empty list
// gives false.
bool close_order_pending(const std::vector<json>& orders) {
  return std::any_of(orders.begin(), orders.end(),
                     [](const json& order) { return member_text_equals(order, "action", "close") && !is_final_order(order); });
}

// Returns the first match as a pointer into `rows`, so the result is valid only while that
// document lives unchanged. Null means no such row, or that `rows` is no array.
const json* find_balance_row(const json& rows, std::string_view currency) {
  if (!rows.is_array()) return nullptr;
  for (const json& row : rows) {
    if (member_text_equals(row, "currency", currency)) return &row;
  }
  return nullptr;
}

// Lists of no or one candle have no gap to test and count as regular, so callers that need candles
// must check for emptiness themselves.
bool candles_regular(const std::vector<Candle>& candles, std::uint64_t timeframe_ms) {
  for (std::size_t i = 1; i < candles.size(); ++i) {
    std::int64_t gap = 0;
    if (__builtin_sub_overflow(candles[i].time, candles[i - 1].time, &gap)) return false;
    // The sign is tested first because a negative gap would wrap to a huge value in the unsigned
    // cast. Candles out of order fail there, and a repeated time gives a gap of 0, which fails for
    // any real timeframe.
    if (gap < 0 || static_cast<std::uint64_t>(gap) != timeframe_ms) return false;
  }
  return true;
}

}  // namespace duru::trader
