// The seven order statements and the queueing of their orders.
#include "strategy/order_statements.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "interpreter/evaluator.hpp"
#include "strategy/entry_order_key.hpp"
#include "strategy/equity_terms.hpp"
#include "strategy/order_call_arguments.hpp"
#include "strategy/order_sizing.hpp"
#include "strategy/risk_rules.hpp"
#include "support/number_text.hpp"
#include "values/coercions.hpp"

namespace duru {

namespace {

// Runs a script's order statements and keeps the list of pending orders. order_statement_kind
// recognises the statement, exec_strategy_order_call hands it to its handler, and the handler
// evaluates the arguments, decides whether an order is wanted and builds it. Entries, orders,
// exits and closes then go through queue_strategy_order, which adjusts the order, removes the
// pending ones it replaces and appends it; the two cancel statements edit the list directly.
// Nothing fills here: the handlers leave their results in the shared StrategyState. A replacement
// takes over values from its predecessor, so those must be copied before the old order is erased.
constexpr TradeDirection kLong = TradeDirection::Long;

std::string_view statement_name(OrderStatement kind) {
  switch (kind) {
    case OrderStatement::Entry: return "strategy.entry";
    case OrderStatement::Order: return "strategy.order";
    case OrderStatement::Exit: return "strategy.exit";
    case OrderStatement::Close: return "strategy.close";
    case OrderStatement::CloseAll: return "strategy.close_all";
    case OrderStatement::Cancel: return "strategy.cancel";
    case OrderStatement::CancelAll: return "strategy.cancel_all";
    case OrderStatement::None: break;
  }
  return "";
}

EngineError fail(std::string text) { return EngineError(std::move(text)); }

// "None" or "Some(x)" with x in the shortest exact form.
void append_optional_number(std::string& out, const std::optional<double>& v) {
  if (!v) {
    out += "None";
    return;
  }
  out += "Some(";
  append_number(out, *v);
  out += ')';
}

void append_quantity(std::string& out, const OrderQty& q) {
  if (q.is_default) {
    out += "Default";
    return;
  }
  out += "Fixed(";
  append_number(out, q.fixed);
  out += ')';
}

void append_optional_text(std::string& out, const std::optional<std::string>& v) {
  if (!v) {
    out += "None";
    return;
  }
  out += "Some(\"";
  out += *v;
  out += "\")";
}

void write_trace(const std::string& line) { std::fputs(line.c_str(), stderr); }

// The direction argument's value as a direction: a direction value, or in version 4 scripts a bool.
std::optional<TradeDirection> direction_of(const Value& v, std::optional<unsigned> version) {
  // Any other value gives no direction. That is not an error yet; read_entry_arguments reports it
  // after the remaining arguments were evaluated.
  if (v.is(ValueKind::Direction)) return v.direction();
  if (version == 4u && v.is(ValueKind::Bool)) return v.as_bool() ? TradeDirection::Long : TradeDirection::Short;
  return std::nullopt;
}

std::optional<double> nonnegative(const std::optional<double>& v) {
  // NaN fails the comparison and becomes absent, just like a negative number, while zero stays a
  // valid distance.
  return v && *v >= 0 ? v : std::nullopt;
}

std::optional<double> positive_finite(const std::optional<double>& v) {
  // Zero, negative, NaN and infinite quantities all count as not given, so the caller falls back
  // to its default instead of failing.
  return v && *v > 0 && std::isfinite(*v) ? v : std::nullopt;
}

// The parts strategy.entry and strategy.order share: the checks and arguments up to the direction.
struct EntryArguments {
  std::string id;
  TradeDirection direction = kLong;
  std::optional<double> stop, limit;
  std::optional<std::string> oca_name, comment, oca_type;
  // Either a number or the default marker, which leaves the size to be worked out at the fill.
  OrderQty qty;
  bool oca_cancel = false, oca_reduce = false;
};

// The result has three outcomes: an error, an empty optional when the statement should quietly do
// nothing, and the arguments. Callers must test the optional after the error, because an empty one
// is a success.
Result<std::optional<EntryArguments>> read_entry_arguments(Engine& engine, StrategyState& state,
                                                           std::span<const CallArg> args, bool is_entry) {
  const std::string_view name = is_entry ? "strategy.entry" : "strategy.order";
  DURU_TRY_ASSIGN(bool when, read_when_argument(engine, args));
  // This comes before the id and direction are looked up, so a switched-off or blocked statement
  // does not fail over missing ones.
  if (!when || entries_blocked(state)) return std::optional<EntryArguments>();
  const Expression* id_expr = positional_or_named(args, 0, "id");
  if (!id_expr) return fail(std::string(name) + " is missing the order id");
  const Expression* dir_expr = positional_arg(args, 1);
  if (!dir_expr) {
    // Both names are accepted for either statement. The order of the two lookups only decides
    // which wins when a script gives both.
    dir_expr = find_named_arg(args, is_entry ? "long" : "direction");
    if (!dir_expr) dir_expr = find_named_arg(args, is_entry ? "direction" : "long");
  }
  if (!dir_expr) return fail(std::string(name) + " is missing the direction");
  DURU_TRY_ASSIGN(Value id, eval_expression(engine, *id_expr));
  DURU_TRY_ASSIGN(Value direction, eval_expression(engine, *dir_expr));
  const auto version = declared_version(engine);
  const std::optional<TradeDirection> dir = direction_of(direction, version);
  // A version 4 bool counts as the direction it stands for, also for the queue-time size.
  const Value direction_value = dir ? Value::direction(*dir) : direction;

  EntryArguments a;
  DURU_TRY_ASSIGN(auto stop, read_named_number(engine, args, "stop"));
  DURU_TRY_ASSIGN(auto limit, read_named_number(engine, args, "limit"));
  a.stop = stop;
  a.limit = limit;
  DURU_TRY_ASSIGN(a.oca_name, read_named_text(engine, args, "oca_name"));
  DURU_TRY_ASSIGN(a.comment, read_named_text(engine, args, "comment"));
  const std::optional<double> close = finite_close_price(engine);
  const Expression* qty_expr = find_named_arg(args, "qty");
  // A named qty takes precedence over the third positional argument.
  if (!qty_expr) qty_expr = positional_arg(args, 2);
  std::optional<double> given;
  if (qty_expr) {
    DURU_TRY_ASSIGN(Value q, eval_expression(engine, *qty_expr));
    DURU_TRY_ASSIGN(double d, to_number(q));
    // A NaN quantity is treated as not given and gets the default size. Zero and negative numbers
    // pass through as fixed quantities.
    if (!std::isnan(d)) given = d;
  }
  // An unknown close is passed as NaN, which makes queue_default_quantity leave the size to the
  // fill.
  a.qty = given ? OrderQty::Fixed(*given)
                : queue_default_quantity(state, direction_value, a.stop, a.limit,
                                         close.value_or(std::numeric_limits<double>::quiet_NaN()));
  a.oca_type = eval_optional_text(engine, find_named_arg(args, "oca_type"));
  a.oca_cancel = a.oca_type == "strategy.oca.cancel";
  a.oca_reduce = a.oca_type == "strategy.oca.reduce";
  // A member of a reduce group gets a concrete number whenever the close is known, even where the
  // size would have been left to the fill. With a fixed default of 2 the order carries 2.
  if (a.oca_reduce && a.qty.is_default && close) a.qty = OrderQty::Fixed(default_order_quantity(state, *close));
  // The type checks wait until the arguments have been evaluated, so an error raised while
  // evaluating stop or qty is reported before a wrong id or direction.
  if (!id.is_string())
    return fail(std::string(name) + (is_entry ? " order id must be a string" : " id must be a string"));
  if (!dir) return fail(std::string(name) + " direction must be strategy.long or strategy.short");
  a.id = std::string(id.as_text());
  a.direction = *dir;
  return std::optional<EntryArguments>(std::move(a));
}

// The group name and the comment are moved out of the arguments, so the caller must not read those
// two afterwards. Id, prices and quantity are copied and stay usable.
StrategyOrder entry_like_order(EntryArguments& a, StrategyOrderAction action, std::int64_t created_at) {
  StrategyOrder o;
  o.id = a.id;
  o.stop = a.stop;
  o.limit = a.limit;
  o.oca_name = std::move(a.oca_name);
  o.comment = std::move(a.comment);
  o.oca_cancel = a.oca_cancel;
  o.oca_reduce = a.oca_reduce;
  o.action = std::move(action);
  o.created_at = created_at;
  return o;
}

// The kind is not looked at, so callers have to test for an entry themselves.
bool is_market_entry(const StrategyOrder& o) { return !o.stop && !o.limit; }

// Each step can end the statement without an order: nothing to read, a duplicate during a rerun,
// or a full side. The key and the counter are written only once those tests are passed, just
// before queueing.
Status exec_entry(Engine& engine, StrategyState& state, std::span<const CallArg> args, bool trace) {
  DURU_TRY_ASSIGN(std::optional<EntryArguments> read, read_entry_arguments(engine, state, args, true));
  if (!read) return {};
  EntryArguments& a = *read;
  const std::optional<double> close = finite_close_price(engine);
  // The cap precedes the duplicate test, so the key compared and stored holds the capped quantity.
  if (close) a.qty = cap_entry_quantity(state, a.id, a.direction, a.qty, *close);
  // In a rerun the script may issue the same entry again. The key covers id, direction, both
  // prices and the quantity, so an entry that differs in any of them is still queued.
  if (state.rerun) {
    const std::string text = entry_order_key(a.id, a.direction, a.stop, a.limit, a.qty);
    for (const EntryKeyArguments& queued : state.entry_keys)
      if (queued.key() == text) return {};
  }
  const std::int64_t created_at = current_bar_time(engine);
  const bool market = !a.stop && !a.limit;

  MarginCheck margin_check = MarginCheck::NotTested;
  // Only a market entry against the open position is tested, and only with a known close; in other
  // cases the mark stays NotTested. A Failed result does not stop the entry here but travels with
  // the order.
  if (market && !state.open_trades.empty() && state.open_trades.front().direction != a.direction && close) {
    const double q = a.qty.is_default ? default_order_quantity(state, *close) : a.qty.fixed;
    margin_check = has_margin_for(state, a.direction, floor_to_mincontract(state, q), *close) ? MarginCheck::Passed
                                                                                               : MarginCheck::Failed;
  }

  // A short market entry issued on this bar, for example, means a later long one on the same bar
  // may be reversing a position that does not exist yet. The pyramiding limit is then lifted for
  // market entries, and in version 5 for priced ones too.
  const bool opposite_market_issued = std::any_of(
      state.pending_orders.begin(), state.pending_orders.end(), [&](const StrategyOrder& o) {
        return o.kind() == OrderKind::Entry && is_market_entry(o) && o.action.direction != a.direction &&
               o.created_at == created_at;
      });
  const bool oca_argument = find_named_arg(args, "oca_name") || find_named_arg(args, "oca_type");
  bool exempt;
  // The second ground for exemption, a pending close of the whole position, applies only to market
  // entries that name neither oca_name nor oca_type.
  if (market && !oca_argument)
    exempt = opposite_market_issued || is_pyramiding_exempt_entry(state, a.direction, created_at);
  else if (market)
    exempt = opposite_market_issued;
  else
    exempt = state.duru_version == 5 && opposite_market_issued;
  if (!exempt) {
    // The count uses open_trades_copy, the position as last copied, not open_trades. Only trades
    // on the entry's own side count, so a reversal is not held back by the trades it would close.
    const auto held = static_cast<std::uint64_t>(std::count_if(
        state.open_trades_copy.begin(), state.open_trades_copy.end(),
        [&](const OpenTradeCopy& t) { return t.direction == a.direction; }));
    // A setting of 0 works like 1 here: one held trade blocks the next. With 3, a fourth entry on
    // the same side is refused.
    if (held >= std::max<std::uint64_t>(state.settings.pyramiding, 1)) {
      // In version 5 the refused priced entry also withdraws its pending predecessor with the same
      // id and direction. A pending market entry with that id stays.
      if (state.duru_version == 5 && !market)
        std::erase_if(state.pending_orders, [&](const StrategyOrder& o) {
          return o.kind() == OrderKind::Entry && o.action.id == a.id && o.action.direction == a.direction &&
                 (o.stop || o.limit);
        });
      return {};
    }
    // Only the literal 0 does this. Opposite entries and orders from earlier bars are dropped,
    // while those issued on this bar remain, so two opposite statements on one bar can both be
    // pending.
    if (state.settings.pyramiding == 0)
      std::erase_if(state.pending_orders, [&](const StrategyOrder& o) {
        return (o.kind() == OrderKind::Entry || o.kind() == OrderKind::Order) &&
               o.action.direction != a.direction && o.created_at != created_at;
      });
  }
  // Refused entries have returned by now and leave no key, so an identical entry can be tried
  // again in a rerun.
  state.entry_keys.push_back(EntryKeyArguments{a.id, a.direction, a.stop, a.limit, a.qty});
  ++state.queued_entries;
  if (trace) {
    std::string line = "ENTRY_QUEUE bar=" + std::to_string(state.bar_index) + " id=" + a.id +
                       " dir=" + (a.direction == kLong ? "L" : "S") + " stop=";
    append_optional_number(line, a.stop);
    line += " limit=";
    append_optional_number(line, a.limit);
    line += " size=";
    append_quantity(line, a.qty);
    line += '\n';
    write_trace(line);
  }
  StrategyOrder o = entry_like_order(a, StrategyOrderAction::entry(a.direction, a.id, a.qty, margin_check), created_at);
  queue_strategy_order(state, std::move(o), close, created_at);
  return {};
}

// Unlike an entry, such an order skips the quantity cap, the duplicate test, the margin test and
// the pyramiding limit. It shares only the argument reading and the queueing.
Status exec_order(Engine& engine, StrategyState& state, std::span<const CallArg> args) {
  DURU_TRY_ASSIGN(std::optional<EntryArguments> read, read_entry_arguments(engine, state, args, false));
  if (!read) return {};
  EntryArguments& a = *read;
  const std::int64_t created_at = current_bar_time(engine);
  StrategyOrder o = entry_like_order(a, StrategyOrderAction::order(a.direction, a.id, a.qty), created_at);
  queue_strategy_order(state, std::move(o), finite_close_price(engine), created_at);
  return {};
}

void trace_exit_queue(const StrategyState& state, const std::string& id, const std::optional<std::string>& from_entry,
                      const std::optional<double>& stop, const std::optional<double>& limit, std::int64_t order_time) {
  std::string line = "EXIT_QUEUE id=" + id + " from_entry=";
  append_optional_text(line, from_entry);
  line += " stop=";
  append_optional_number(line, stop);
  line += " limit=";
  append_optional_number(line, limit);
  // Both fields print the same number because the order is created with the time used for sizing
  // it.
  line += " order_time=" + std::to_string(order_time) + " created_at=" + std::to_string(order_time) + " filled_ids={";
  bool first = true;
  for (const auto& [exit_id, entry] : state.filled_exit_ids) {
    if (!first) line += ", ";
    first = false;
    line += '"' + exit_id + "\": ";
    append_optional_text(line, entry);
  }
  line += "}\n";
  write_trace(line);
}

// An exit is queued when it has at least one usable level and something to close, now or once a
// pending entry has filled. Under FIFO with a from_entry the quantity is settled here if trades
// are open; otherwise it is left as given, and the fill works it out when none was given.
Status exec_exit(Engine& engine, StrategyState& state, std::span<const CallArg> args, bool trace) {
  DURU_TRY_ASSIGN(bool when, read_when_argument(engine, args));
  if (!when) return {};
  const Expression* id_expr = positional_or_named(args, 0, "id");
  if (!id_expr) return fail("strategy.exit is missing the exit id");
  DURU_TRY_ASSIGN(Value id_value, eval_expression(engine, *id_expr));
  if (!id_value.is_string()) return fail("strategy.exit id must be a string");
  const std::string id(id_value.as_text());
  // An exit id that has filled is ignored for as long as a position is open. Clearing the record
  // once no trade is open lets the script use the id again, so this must come before the lookup.
  if (state.open_trades.empty()) state.filled_exit_ids.clear();
  if (state.filled_exit_ids.contains(id)) {
    if (trace) write_trace("EXIT_SKIP id=" + id + " (already filled)\n");
    return {};
  }
  std::optional<std::string> from_entry;
  if (const Expression* e = positional_or_named(args, 1, "from_entry")) {
    DURU_TRY_ASSIGN(Value v, eval_expression(engine, *e));
    if (!v.is_string()) return fail("strategy.exit from_entry must be a string");
    from_entry = std::string(v.as_text());
  }
  DURU_TRY_ASSIGN(auto stop_arg, read_named_number(engine, args, "stop"));
  DURU_TRY_ASSIGN(auto limit_arg, read_named_number(engine, args, "limit"));
  DURU_TRY_ASSIGN(auto qty_arg, read_named_number(engine, args, "qty"));
  DURU_TRY_ASSIGN(auto qty_percent_arg, read_named_number(engine, args, "qty_percent"));
  DURU_TRY_ASSIGN(auto profit_arg, read_named_number(engine, args, "profit"));
  DURU_TRY_ASSIGN(auto loss_arg, read_named_number(engine, args, "loss"));
  DURU_TRY_ASSIGN(auto trail_points_arg, read_named_number(engine, args, "trail_points"));
  DURU_TRY_ASSIGN(auto trail_offset_arg, read_named_number(engine, args, "trail_offset"));
  DURU_TRY_ASSIGN(auto trail_price_arg, read_named_number(engine, args, "trail_price"));
  const std::optional<double> stop = stop_arg, limit = limit_arg, qty_percent = qty_percent_arg,
                              trail_price = trail_price_arg;
  // The resolved quantity is kept apart in exit_qty, because later steps still need to know
  // whether the script gave a valid one itself.
  const std::optional<double> qty = positive_finite(qty_arg);
  const std::optional<double> profit = nonnegative(profit_arg), loss = nonnegative(loss_arg),
                              trail_points = nonnegative(trail_points_arg), trail_offset = nonnegative(trail_offset_arg);
  auto named = [&](std::string_view n) { return find_named_arg(args, n) != nullptr; };
  // With an offset, either points or a price completes the trail. Without one, trail_points counts
  // only if a stop argument is also written, whatever its value.
  const bool trailing = trail_offset ? (trail_points || trail_price) : (trail_points && named("stop"));
  // This tests which arguments are written, not their values. trail_points alone is an error, but
  // trail_points beside an unusable profit gets past it.
  if (trail_points && !trailing && !named("profit") && !named("limit") && !named("loss") && !named("stop"))
    return fail("strategy.exit requires profit, limit, loss, stop, or a trail_offset pair");
  // For example, profit = -5 as the only level has been turned into absent, and the statement then
  // queues nothing and reports no error.
  if (!stop && !limit && !profit && !loss && !trailing) return {};

  const std::int64_t order_time = current_bar_time(engine);
  const bool fifo = state.settings.close_entries_rule == CloseEntriesRule::Fifo;
  std::optional<std::uint64_t> linked;
  // When none of the entry's quantity is open, this kind of exit is tied to one pending entry by
  // its entry_seq. At the fill, exit_covered_quantity then counts only the trade from that entry
  // instead of matching by id.
  if (state.duru_version == 6 && stop && fifo && from_entry &&
      (named("qty") || named("qty_percent") || named("profit") || named("loss") || named("trail_points") ||
       named("trail_offset") || named("trail_price") || named("oca_name"))) {
    double open = 0;
    for (const OpenTrade& t : state.open_trades)
      if (t.entry_id == *from_entry && t.order_created_at <= order_time) open += t.qty;
    if (!(open > kQuantityEpsilon)) {
      for (const StrategyOrder& o : state.pending_orders) {
        if (o.kind() != OrderKind::Entry || o.action.id != *from_entry || o.created_at > order_time ||
            o.oca_cancel || o.oca_reduce || !o.entry_seq)
          continue;
        // With no open trades this holds trivially, so a flat position accepts the entry. A trade
        // on the other side rules it out, as the entry would reverse the position.
        const bool same_side = std::all_of(state.open_trades.begin(), state.open_trades.end(),
                                           [&](const OpenTrade& t) { return t.direction == o.action.direction; });
        if (!same_side) continue;
        linked = o.entry_seq;
        break;
      }
    }
  }
  std::optional<double> exit_qty = qty;
  bool resolved = false;
  if (fifo && from_entry) {
    // The entry must have been issued on this bar. One left over from an earlier bar keeps the
    // exit alive only through the link above.
    const bool pending_entry_now =
        std::any_of(state.pending_orders.begin(), state.pending_orders.end(), [&](const StrategyOrder& o) {
          return o.kind() == OrderKind::Entry && o.action.id == *from_entry && o.created_at == order_time;
        });
    const double open = open_quantity_for_entry(state, id, *from_entry, qty, qty_percent, order_time);
    // A usable size replaces the script's qty from here on. If it is zero because nothing is open
    // or other exits claim it all, the exit survives only for an entry that is still to fill.
    if (open > kQuantityEpsilon) {
      exit_qty = open;
      resolved = true;
    } else if (!pending_entry_now && !linked) {
      return {};
    }
  }
  DURU_TRY_ASSIGN(auto comment, eval_named_string_argument(engine, args, "comment"));
  std::optional<std::vector<std::uint64_t>> open_trade_seqs, fill_event_seqs;
  // The trades behind a percentage size are recorded so that open_quantity_for_entry can tell,
  // when the exit is issued again, whether they are unchanged and the earlier quantity may be
  // reused.
  if (fifo && from_entry && !qty && resolved && named("qty_percent")) {
    open_trade_seqs.emplace();
    for (const OpenTrade& t : state.open_trades)
      if (t.entry_id == *from_entry && t.order_created_at <= order_time) open_trade_seqs->push_back(t.fill_seq);
  }
  // An exit sized without qty or qty_percent remembers the fills it was sized on.
  // exit_fill_quantity later limits it to what remains of them, unless a trade outside the list
  // has joined. A pending entry or order with that id prevents the list.
  if (state.duru_version == 6 && fifo && exit_qty && !named("qty") && !named("qty_percent") &&
      !positional_arg(args, 2) && from_entry) {
    const bool pending = std::any_of(state.pending_orders.begin(), state.pending_orders.end(), [&](const StrategyOrder& o) {
      return (o.kind() == OrderKind::Entry || o.kind() == OrderKind::Order) && o.action.id == *from_entry;
    });
    if (!pending) {
      fill_event_seqs.emplace();
      for (const StrategyFillEvent& ev : state.fill_events)
        if (ev.entry_id == *from_entry) fill_event_seqs->push_back(ev.fill_seq);
    }
  }
  DURU_TRY_ASSIGN(auto comment_profit, eval_named_string_argument(engine, args, "comment_profit"));
  DURU_TRY_ASSIGN(auto comment_loss, eval_named_string_argument(engine, args, "comment_loss"));
  DURU_TRY_ASSIGN(auto comment_trailing, eval_named_string_argument(engine, args, "comment_trailing"));
  std::uint8_t side = kNoPositionSide;
  // The first covered trade decides the side. An exit waiting for its entry finds none and keeps
  // kNoPositionSide.
  for (const OpenTrade& t : state.open_trades) {
    if (from_entry && (t.entry_id != *from_entry || t.order_created_at > order_time)) continue;
    side = static_cast<std::uint8_t>(t.direction);
    break;
  }
  if (trace) trace_exit_queue(state, id, from_entry, stop, limit, order_time);

  StrategyOrder o;
  o.id = id;
  o.stop = o.exit_stop = stop;
  o.limit = limit;
  o.qty_percent = qty_percent;
  o.qty = exit_qty;
  o.linked_entry_seq = linked;
  o.profit = profit;
  o.loss = loss;
  // An incomplete set of trailing arguments is dropped here, so the order carries trailing fields
  // only when they form a valid trail.
  if (trailing) {
    o.trail_points = trail_points;
    o.trail_offset = trail_offset;
    o.trail_price = trail_price;
  }
  o.open_trade_seqs = std::move(open_trade_seqs);
  o.fill_event_seqs = std::move(fill_event_seqs);
  o.comment = std::move(comment);
  o.comment_profit = std::move(comment_profit);
  o.comment_loss = std::move(comment_loss);
  o.comment_trailing = std::move(comment_trailing);
  o.action = StrategyOrderAction::exit(from_entry);
  o.created_at = order_time;
  // This refers to the script's own qty, not to the resolved one in o.qty. open_quantity_for_entry
  // reuses a quantity only from orders where it is false.
  o.explicit_qty = qty.has_value();
  o.position_side = side;
  queue_strategy_order(state, std::move(o), finite_close_price(engine), order_time);
  return {};
}

// Without an open quantity for the id no order is queued, so a close does not wait for a pending
// entry as an exit can. Arguments are still evaluated first and their errors reported.
Status exec_close(Engine& engine, StrategyState& state, const Expression& call_expr, std::span<const CallArg> args) {
  DURU_TRY_ASSIGN(bool when, read_when_argument(engine, args));
  if (!when) return {};
  const Expression* id_expr = positional_arg(args, 0);
  if (!id_expr) return fail("strategy.close is missing the entry id");
  DURU_TRY_ASSIGN(Value id_value, eval_expression(engine, *id_expr));
  if (!id_value.is_string()) return fail("strategy.close id must be a string");
  const std::string id(id_value.as_text());
  DURU_TRY_ASSIGN(auto comment, read_named_text(engine, args, "comment"));
  const auto version = declared_version(engine);
  // Versions 5 and 6 take the comment as second positional argument too. A named comment wins, and
  // here a value that is not a string is an error.
  if (!find_named_arg(args, "comment") && (version == 5u || version == 6u)) {
    if (const Expression* c = positional_arg(args, 1)) {
      DURU_TRY_ASSIGN(Value v, eval_expression(engine, *c));
      if (!v.is_string()) return fail("strategy.close comment must be a string");
      comment = std::string(v.as_text());
    }
  }
  DURU_TRY_ASSIGN(bool immediately, read_immediately_argument(engine, args));
  DURU_TRY_ASSIGN(auto qty_arg, read_named_number(engine, args, "qty"));
  DURU_TRY_ASSIGN(auto qty_percent_arg, read_named_number(engine, args, "qty_percent"));
  const std::optional<double> qty = positive_finite(qty_arg), qty_percent = positive_finite(qty_percent_arg);
  std::optional<double> close_qty;
  std::uint8_t side = kNoPositionSide;
  if (state.settings.close_entries_rule == CloseEntriesRule::Fifo) {
    double open = 0;
    // Under FIFO the quantity of an id is taken from what remains of its own fills rather than
    // from the open trades. The side comes from the first fill with a remainder above the epsilon.
    for (const StrategyFillEvent& ev : state.fill_events)
      if (ev.entry_id == id) {
        open += ev.remaining_qty;
        if (side == kNoPositionSide && ev.remaining_qty > kQuantityEpsilon) side = static_cast<std::uint8_t>(ev.direction);
      }
    if (!(open > kQuantityEpsilon)) return {};
    // A valid qty wins over the percentage and is not limited to the open quantity at this point.
    // With 7 open and step 1, 50 percent gives 3.5 and is rounded down to 3; percentages above 100
    // count as 100.
    close_qty = qty ? qty
                    : qty_percent ? std::optional<double>(floor_to_mincontract(state, std::min(*qty_percent / 100, 1.0) * open))
                                  : std::optional<double>(open);
  } else {
    double open = 0;
    for (const OpenTrade& t : state.open_trades)
      if (t.entry_id == id) {
        if (side == kNoPositionSide) side = static_cast<std::uint8_t>(t.direction);
        open += t.qty;
      }
    if (!(open > kQuantityEpsilon)) return {};
    // Under the other rule only a given qty is fixed now. The percentage stays unresolved on the
    // order.
    close_qty = qty;
  }
  StrategyOrder o;
  o.id = id;
  o.origin_id = id;
  o.qty_percent = qty_percent;
  o.qty = close_qty;
  o.queued_fill_count = state.fill_counter;
  o.comment = std::move(comment);
  // The identity of the call expression lets queue_strategy_order recognise a repeated close from
  // the same place in the script, even if the id has changed.
  o.call_site = call_expr.id;
  o.action = StrategyOrderAction::close(id);
  o.created_at = current_bar_time(engine);
  o.immediately = immediately;
  o.explicit_qty = qty.has_value();
  o.position_side = side;
  queue_strategy_order(state, std::move(o), finite_close_price(engine), o.created_at);
  return {};
}

// No open position is required, and the order carries neither an id nor a call site. Queueing it
// therefore replaces nothing, and repeated statements add further orders.
Status exec_close_all(Engine& engine, StrategyState& state, std::span<const CallArg> args) {
  DURU_TRY_ASSIGN(bool when, read_when_argument(engine, args));
  if (!when) return {};
  DURU_TRY_ASSIGN(auto comment, read_named_text(engine, args, "comment"));
  const auto version = declared_version(engine);
  if (!find_named_arg(args, "comment") && (version == 5u || version == 6u)) {
    if (const Expression* c = positional_arg(args, 0)) {
      DURU_TRY_ASSIGN(Value v, eval_expression(engine, *c));
      if (!v.is_string()) return fail("strategy.close_all comment must be a string");
      comment = std::string(v.as_text());
    }
  }
  DURU_TRY_ASSIGN(bool immediately, read_immediately_argument(engine, args));
  StrategyOrder o;
  o.comment = std::move(comment);
  o.action = StrategyOrderAction::close_all();
  o.created_at = current_bar_time(engine);
  o.immediately = immediately;
  queue_strategy_order(state, std::move(o), finite_close_price(engine), o.created_at);
  return {};
}

Status exec_cancel(Engine& engine, StrategyState& state, std::span<const CallArg> args) {
  const Expression* id_expr = positional_or_named(args, 0, "id");
  if (!id_expr) return fail("strategy.cancel is missing the order id");
  DURU_TRY_ASSIGN(Value id_value, eval_expression(engine, *id_expr));
  if (!id_value.is_string()) return fail("strategy.cancel id must be a string");
  const std::string id(id_value.as_text());
  if (state.live_mode) state.emitted_orders.emplace_back(EmittedCancel{id});
  // Coverage is read from the pending exits, so the trades must be marked before those exits are
  // erased. next_trade_with_id passes over a marked trade when it looks for a size basis.
  for (OpenTrade& t : state.open_trades) {
    const bool covered = std::any_of(state.pending_orders.begin(), state.pending_orders.end(), [&](const StrategyOrder& o) {
      return o.is_exit() && o.id == id && (!o.action.from_entry || *o.action.from_entry == t.entry_id) &&
             t.order_created_at <= o.created_at;
    });
    if (covered) t.closed_by_order = true;
  }
  // Every pending order with the id goes, whatever its kind, so an entry and an exit that share an
  // id are cancelled together.
  std::erase_if(state.pending_orders, [&](const StrategyOrder& o) { return o.id == id; });
  return {};
}

void exec_cancel_all(StrategyState& state) {
  if (state.live_mode) state.emitted_orders.emplace_back(EmittedCancelAll{});
  // Here the open trades are marked whether or not an exit covers them, unlike in the cancel of a
  // single id.
  for (OpenTrade& t : state.open_trades) t.closed_by_order = true;
  state.pending_orders.clear();
}

// The trade an exit's trailing state belongs to: the first open trade of its from_entry, else the first.
const OpenTrade* trailing_trade(const StrategyState& state, const StrategyOrder& order) {
  for (const OpenTrade& t : state.open_trades)
    if (!order.action.from_entry || t.entry_id == *order.action.from_entry) return &t;
  return nullptr;
}

}  // namespace

// A call is judged by its callee and a bare path by itself, so strategy.close_all is recognised
// with or without parentheses. The path must have exactly two segments, the first being strategy.
OrderStatement order_statement_kind(const Expression& expression) {
  const Expression* callee = &expression;
  if (const Call* call = expression.get_if<Call>()) callee = &*call->callee;
  const Path* path = callee->get_if<Path>();
  if (!path || path->segments.size() != 2 || path->segments[0] != "strategy") return OrderStatement::None;
  const std::string& n = path->segments[1];
  if (n == "entry") return OrderStatement::Entry;
  if (n == "order") return OrderStatement::Order;
  if (n == "exit") return OrderStatement::Exit;
  if (n == "close") return OrderStatement::Close;
  if (n == "close_all") return OrderStatement::CloseAll;
  if (n == "cancel") return OrderStatement::Cancel;
  if (n == "cancel_all") return OrderStatement::CancelAll;
  return OrderStatement::None;
}

Status exec_strategy_order_call(Engine& engine, StrategyState& state, const Expression& expression,
                                OrderStatement kind, OrderTraceSwitches traces) {
  const Call* call = expression.get_if<Call>();
  // Only close_all and cancel_all work without a call; they then run with an empty argument list.
  if (!call && kind != OrderStatement::CloseAll && kind != OrderStatement::CancelAll)
    return fail(std::string(statement_name(kind)) + " must be a call expression");
  const std::span<const CallArg> args = call ? std::span<const CallArg>(call->args) : std::span<const CallArg>();
  switch (kind) {
    case OrderStatement::Entry: return exec_entry(engine, state, args, traces.entry);
    case OrderStatement::Order: return exec_order(engine, state, args);
    case OrderStatement::Exit: return exec_exit(engine, state, args, traces.exit);
    case OrderStatement::Close: return exec_close(engine, state, expression, args);
    case OrderStatement::CloseAll: return exec_close_all(engine, state, args);
    case OrderStatement::Cancel: return exec_cancel(engine, state, args);
    case OrderStatement::CancelAll: exec_cancel_all(state); return {};
    case OrderStatement::None: break;
  }
  return {};
}

StrategyOrder clone_strategy_order(const StrategyOrder& order) { return order; }

// The exemption covers a script that closes everything and enters again on the same bar. The one
// open trade still fills the limit of 1, but the pending orders consist solely of market close_all
// orders from this bar.
bool is_pyramiding_exempt_entry(const StrategyState& state, TradeDirection direction, std::int64_t time) {
  const StrategyDeclaration& s = state.settings;
  if (state.duru_version != 5 || s.pyramiding != 1 || s.process_orders_on_close || s.calc_on_order_fills ||
      state.rerun)
    return false;
  // The trade and its copy must agree in number, side, fill, id and quantity, so a position that
  // changed since it was last copied gets no exemption.
  if (state.open_trades.size() != 1 || state.open_trades_copy.size() != 1) return false;
  const OpenTrade& a = state.open_trades.front();
  const OpenTradeCopy& b = state.open_trades_copy.front();
  if (a.direction != direction || b.direction != direction || a.fill_seq != b.fill_seq || a.entry_id != b.entry_id ||
      a.qty != b.qty)
    return false;
  // all_of is true for an empty list, so without this test an entry with no close pending would be
  // exempt as well.
  if (state.pending_orders.empty()) return false;
  return std::all_of(state.pending_orders.begin(), state.pending_orders.end(), [&](const StrategyOrder& o) {
    return o.kind() == OrderKind::CloseAll && !o.stop && !o.limit && o.created_at == time;
  });
}

// The steps depend on their order: the copy for live mode is taken first, trailing state,
// origin_id and entry_seq are read from predecessors next, and only then are those erased and the
// new order appended.
void queue_strategy_order(StrategyState& state, StrategyOrder order, std::optional<double> close,
                          std::int64_t time_now) {
  // The copy shows the order as issued, before a reached stop is removed or trailing and sequence
  // values are filled in.
  if (state.live_mode) state.emitted_orders.emplace_back(clone_strategy_order(order));
  const OrderKind kind = order.kind();
  if ((kind == OrderKind::Entry || kind == OrderKind::Order) && order.stop && order.limit && close) {
    // The stop of a long order at 95 with the close at 100 has already been reached, so it is
    // removed and a plain limit order remains.
    const bool reached = order.action.direction == kLong ? *order.stop <= *close : *order.stop >= *close;
    if (reached) order.stop.reset();
  }
  // Zero stands for a time not yet set.
  if (order.created_at == 0) order.created_at = time_now;

  bool carried = false;
  // A script that repeats its trailing exit on each bar would otherwise lose the extreme reached
  // so far. It is carried over only for the same trade and identical trailing settings; a change
  // in any of them starts the trail anew.
  if (state.duru_version == 4 && kind == OrderKind::Exit && order.id && order.trail_offset &&
      !state.open_trades.empty()) {
    if (const OpenTrade* trade = trailing_trade(state, order)) {
      for (const StrategyOrder& p : state.pending_orders) {
        if (!p.is_exit() || p.id != order.id || p.action.from_entry != order.action.from_entry || !p.trail_extreme ||
            p.trail_trade_key != trade->fill_seq || p.trail_points != order.trail_points ||
            p.trail_price != order.trail_price || p.trail_offset != order.trail_offset)
          continue;
        order.trail_extreme = p.trail_extreme;
        order.trail_trade_key = trade->fill_seq;
        carried = true;
        break;
      }
    }
  }
  // On the bar of the entry a trail may already be active at the close. This is skipped if an
  // extreme was carried over, since the close would overwrite it.
  if (!carried && order.created_at == state.bar_time && kind == OrderKind::Exit &&
      (order.trail_points || order.trail_price)) {
    const OpenTrade* trade = trailing_trade(state, order);
    if (trade && trade->entry_bar_index == state.bar_index && close) {
      const double tick = state.symbol.mintick.value_or(1.0);
      const bool is_long = trade->direction == kLong;
      std::optional<double> level;
      // For a long entered at 100 with tick 0.25, 8 points give 102; for a short they give 98.
      if (order.trail_points) level = trade->entry_price + (is_long ? 1 : -1) * tick * *order.trail_points;
      double activation;
      if (level && !order.trail_price) {
        activation = *level;
      } else if (level) {
        // Version 6 takes whichever level is reached first: for a long with 102 from the points
        // and a trail_price of 101 that is 101. Other versions let trail_price decide alone.
        if (state.duru_version == 6)
          activation = std::isnan(*order.trail_price) ? *level
                       : is_long                      ? std::min(*level, *order.trail_price)
                                                      : std::max(*level, *order.trail_price);
        else
          activation = *order.trail_price;
      } else {
        activation = *order.trail_price;
      }
      // A NaN activation fails both comparisons and leaves the trail inactive. With activation
      // 102, a long closing at 103 starts with 103 as its extreme, tied to this trade by its
      // fill_seq.
      if (is_long ? *close >= activation : *close <= activation) {
        order.trail_extreme = *close;
        order.trail_trade_key = trade->fill_seq;
      }
    }
  }
  if (order.call_site && state.settings.close_entries_rule == CloseEntriesRule::Fifo) {
    // The replacement keeps the origin_id of the pending order it displaces, so the id from the
    // first close at this place survives when later calls pass another one. It has to be read
    // before the erase.
    for (const StrategyOrder& p : state.pending_orders)
      if (p.call_site == order.call_site) {
        if (p.origin_id) order.origin_id = p.origin_id;
        break;
      }
    std::erase_if(state.pending_orders, [&](const StrategyOrder& p) { return p.call_site == order.call_site; });
  }
  if (order.id) {
    if (kind == OrderKind::Entry) {
      // A re-issued entry keeps its sequence number, so exits linked to it through
      // linked_entry_seq still match the trade it opens. The same id in the other direction gets a
      // new number.
      for (const StrategyOrder& p : state.pending_orders)
        if (p.kind() == OrderKind::Entry && p.action.id == order.action.id &&
            p.action.direction == order.action.direction && p.entry_seq) {
          order.entry_seq = p.entry_seq;
          break;
        }
      if (!order.entry_seq) order.entry_seq = ++state.entry_seq_counter;
    }
    // Entries and orders replace each other under a shared id, and an exit replaces exits whatever
    // their from_entry. A close gives way only to one from the same call site, and close_all
    // orders always stay.
    std::erase_if(state.pending_orders, [&](const StrategyOrder& p) {
      if (p.id != order.id) return false;
      switch (p.kind()) {
        case OrderKind::CloseAll: return false;
        case OrderKind::Close: return kind == OrderKind::Close && p.call_site == order.call_site;
        case OrderKind::Exit: return kind == OrderKind::Exit;
        case OrderKind::Entry:
        case OrderKind::Order: return kind == OrderKind::Entry || kind == OrderKind::Order;
      }
      return false;
    });
  }
  // A replacement goes to the end instead of taking its predecessor's place, which changes who
  // comes first where queue order matters, as in the claims of exits.
  state.pending_orders.push_back(std::move(order));
}

void remove_oca_group(std::vector<StrategyOrder>& orders, const std::string& name) {
  // Reduce orders that use the same group name are left in the list, because only those marked
  // oca_cancel are removed.
  std::erase_if(orders, [&](const StrategyOrder& o) { return o.oca_cancel && o.oca_name == name; });
}

void cancel_oca_group(const StrategyOrder& filled, std::vector<StrategyOrder>& orders,
                      std::optional<std::string>& cancelled_group) {
  // For an order outside a cancel group cancelled_group keeps its earlier value; it is not
  // cleared.
  if (!filled.oca_cancel || !filled.oca_name) return;
  remove_oca_group(orders, *filled.oca_name);
  cancelled_group = filled.oca_name;
}

}  // namespace duru
