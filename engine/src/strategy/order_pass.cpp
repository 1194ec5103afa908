// The shared parts of the fill passes.
#include "strategy/order_pass.hpp"

#include <cmath>
#include <cstdio>

#include "strategy/equity_terms.hpp"
#include "strategy/equity_trackers.hpp"
#include "strategy/exit_levels.hpp"
#include "strategy/forced_closes.hpp"
#include "support/number_text.hpp"

namespace duru {

// Holds the steps that the fills of a pass share: reading a price off the path, settling what was
// postponed, clearing exits once the position is flat, and shrinking the orders of a group by what
// the group has filled. The postponed excursion point and margin price live in the OrderPass and
// are cleared before use, so each is applied once. The append functions build the text of the
// trace.
double OrderPass::path_price(const FillPoint& point) const {
  return intrabar_path_point(candle, point.segment, point.fraction).price;
}

void OrderPass::run_excursion_point() {
  if (!excursion_point) return;
  const ExcursionPoint p = *excursion_point;
  excursion_point.reset();
  update_trade_excursions(state, intrabar_path_point(candle, p.segment, p.fraction).price, p.position);
}

// Must be called before an order outside the run is handled, or the margin call of the run would
// come after that order's fill.
void OrderPass::end_entry_run() {
  entry_run.direction.reset();
  if (deferred_margin_price) {
    const double price = *deferred_margin_price;
    deferred_margin_price.reset();
    margin_call(state, price);
  }
}

void OrderPass::drop_due_exit(std::uint64_t queue_index) {
  std::erase_if(due_exits, [&](const FillCandidate& c) { return c.queue_index == queue_index; });
}

// Acts only when the position has just gone from some trades to none. Exits linked to an entry
// that was still pending when the pass began are kept, as their trade may yet open. The due exits
// need no kind test because only exits are put there.
void OrderPass::flat_cleanup(bool had_trades) {
  if (!had_trades || !state.open_trades.empty()) return;
  auto waits_for_entry = [&](const StrategyOrder& o) {
    return o.action.from_entry && o.linked_entry_seq && unfilled_entry_seqs.contains(*o.linked_entry_seq);
  };
  std::erase_if(remaining, [&](const StrategyOrder& o) { return o.is_exit() && !waits_for_entry(o); });
  std::erase_if(due_exits, [&](const FillCandidate& c) { return !waits_for_entry(c.order); });
  went_flat = true;
}

std::set<std::uint64_t> pending_entry_seqs(const std::vector<StrategyOrder>& orders) {
  std::set<std::uint64_t> seqs;
  for (const StrategyOrder& o : orders)
    if (o.kind() == OrderKind::Entry && o.entry_seq) seqs.insert(*o.entry_seq);
  return seqs;
}

// Takes off only what the group has filled since the last call. An order for 5 in a group that has
// filled 3 drops to 2; when the group reaches 4, the difference is 1 and the order drops to 1.
// False means nothing is left and the caller must drop it. Orders without a fixed entry quantity
// pass unchanged.
bool apply_oca_reduce(StrategyOrder& order, const std::map<std::string, double>& oca_filled) {
  if (!order.oca_reduce || !order.oca_name) return true;
  auto it = oca_filled.find(*order.oca_name);
  const double filled = it == oca_filled.end() ? 0.0 : it->second;
  const double d = std::fmax(filled - order.oca_reduced_qty, 0.0);
  order.oca_reduced_qty = filled;
  const bool fixed = (order.kind() == OrderKind::Entry || order.kind() == OrderKind::Order) && !order.action.qty.is_default;
  if (!fixed) return true;
  if (d > kQuantityEpsilon) order.action.qty.fixed = std::fmax(order.action.qty.fixed - d, 0.0);
  return order.action.qty.fixed > kQuantityEpsilon;
}

void settle_remaining_orders(const StrategyState& state, std::vector<StrategyOrder>& remaining,
                             const std::map<std::string, double>& oca_filled) {
  std::erase_if(remaining, [&](StrategyOrder& o) {
    const bool keep = apply_oca_reduce(o, oca_filled);
    // The filled quantities belong to one pass, so the amount already counted starts again from
    // zero for the next.
    o.oca_reduced_qty = 0;
    return !keep;
  });
  drop_orphan_exits(state, remaining);
}

void refresh_position(StrategyState& state) {
  state.position_size = signed_position(state);
  refresh_open_trades_copy(state);
}

void append_debug_text(std::string& out, const std::optional<std::string>& text) {
  if (!text) {
    out += "None";
    return;
  }
  out += "Some(\"";
  for (char ch : *text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  out += "\")";
}

void append_debug_price(std::string& out, const std::optional<double>& price) {
  if (!price) {
    out += "None";
    return;
  }
  out += "Some(";
  append_number(out, *price);
  out += ')';
}

void append_debug_kind(std::string& out, OrderKind kind) {
  out += "Discriminant(";
  out += std::to_string(static_cast<int>(kind));
  out += ')';
}

}  // namespace duru
