// Fill candidate ordering.
#include "strategy/fill_candidate_order.hpp"

#include <cmath>
#include <compare>

#include "support/stable_sort.hpp"

namespace duru {

namespace {

// Decides which of a bar's orders fills first. The tables are built before a sort from the open
// trades and the orders at hand, then compare_fill_candidates walks a fixed ladder of rules and
// stops at the first one that separates two candidates, with the queue index last. The close key
// instead ranks each order by itself as time, class and side, using tables of its own. Both kinds
// of table are snapshots, so they must be built again once trades or orders have changed.
bool is_market(const StrategyOrder& o) { return !o.stop && !o.limit; }

bool is_market_entry(const StrategyOrder& o) { return o.kind() == OrderKind::Entry && is_market(o); }

// Uses the total order so that -0 sorts below +0 and a NaN still gets a fixed place, which a plain
// `<` could not give.
int compare_total(double a, double b) {
  const std::strong_ordering c = std::strong_order(a, b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

template <class T>
int compare_plain(T a, T b) {
  return a < b ? -1 : b < a ? 1 : 0;
}

// Several open trades may share an entry id, so the scan goes on past matches that lie on side
// `d`.
bool has_open_side_other_than(const FillOrderTables& t, const std::string& entry_id, TradeDirection d) {
  for (const auto& [id, side] : t.open_trade_sides)
    if (id == entry_id && side != d) return true;
  return false;
}

// Lower classes fill first. Under FIFO a close is 1, a market entry 2, and a priced entry or an
// exit 3; the shared 3 lets the price rule decide between those two. Without FIFO everything but
// closes and same-point entries is 2.
int candidate_class(const FillCandidate& c, const FillOrderTables& t) {
  // Class 0 puts such an entry ahead of the closes in class 1.
  if (t.same_point_entries.contains(c.queue_index)) return 0;
  const StrategyOrder& o = c.order;
  switch (o.kind()) {
    case OrderKind::CloseAll:
    case OrderKind::Close: return 1;
    case OrderKind::Entry:
    case OrderKind::Order: return t.fifo && !is_market(o) ? 3 : 2;
    case OrderKind::Exit: return t.fifo ? 3 : 2;
  }
  return 2;
}

bool has_reversal_pair(const FillOrderTables& t, std::int64_t created_at, TradeDirection other) {
  for (const auto& [time, d] : t.reversal_entries)
    if (time == created_at && d == other) return true;
  return false;
}

TradeDirection opposite(TradeDirection d) {
  return d == TradeDirection::Long ? TradeDirection::Short : TradeDirection::Long;
}

}  // namespace

FillOrderTables build_fill_order_tables(const StrategyState& state, const std::vector<FillCandidate>& candidates) {
  FillOrderTables t;
  t.fifo = state.settings.close_entries_rule == CloseEntriesRule::Fifo;
  for (const OpenTrade& trade : state.open_trades) t.open_trade_sides.emplace_back(trade.entry_id, trade.direction);
  auto some_open_side = [&](auto pred) {
    for (const OpenTrade& trade : state.open_trades)
      if (pred(trade)) return true;
    return false;
  };
  // A missing version counts as 1, so neither version-dependent table is filled for it.
  const unsigned version = state.duru_version.value_or(1);
  if (version >= 6 && !t.fifo) {
    for (const FillCandidate& c : candidates) {
      if (!c.fill_point.reached() || !is_market_entry(c.order)) continue;
      // Only an entry that adds to a side already open can qualify.
      if (!some_open_side([&](const OpenTrade& tr) { return tr.direction == c.order.action.direction; })) continue;
      for (const FillCandidate& other : candidates) {
        // The address test keeps a candidate from matching itself. Exact equality of the fractions
        // is enough for market fills, which all sit at segment 0, fraction 0; prices are not
        // compared.
        if (&other == &c || !other.fill_point.reached() || other.order.created_at != c.order.created_at ||
            other.fill_point.segment != c.fill_point.segment || other.fill_point.fraction != c.fill_point.fraction)
          continue;
        // A close counts only when an open trade carries its id, while close_all counts
        // regardless.
        const bool closes = other.order.kind() == OrderKind::CloseAll ||
                            (other.order.kind() == OrderKind::Close &&
                             some_open_side([&](const OpenTrade& tr) { return tr.entry_id == other.order.action.id; }));
        if (closes) {
          t.same_point_entries.insert(c.queue_index);
          break;
        }
      }
    }
  }
  // Records market entries that face an open trade of the other side, for rule 7 of the
  // comparison.
  if (version == 5) {
    for (const FillCandidate& c : candidates)
      if (c.fill_point.reached() && is_market_entry(c.order) &&
          some_open_side([&](const OpenTrade& tr) { return tr.direction != c.order.action.direction; }))
        t.reversal_entries.emplace_back(c.order.created_at, c.order.action.direction);
  }
  return t;
}

int compare_fill_candidates(const FillCandidate& a, const FillCandidate& b, const FillOrderTables& t) {
  const FillPoint& pa = a.fill_point;
  const FillPoint& pb = b.fill_point;
  const bool ra = pa.reached(), rb = pb.reached();
  // 1 and 2: reached first, then by path position.
  if (ra != rb) return ra ? -1 : 1;
  if (ra) {
    if (int c = compare_plain(pa.segment, pb.segment)) return c;
    if (int c = compare_total(pa.fraction, pb.fraction)) return c;
    // Two market fills skip the price test, so creation time decides between them. Under FIFO the
    // price waits until rule 6, after time and class.
    if (!t.fifo && (pa.trigger != FillTrigger::Market || pb.trigger != FillTrigger::Market))
      if (int c = compare_total(pa.price, pb.price)) return c;
  }
  // 3: earlier issued first.
  if (int c = compare_plain(a.order.created_at, b.order.created_at)) return c;
  // 4: an entry and a market close of the other side keep their queue order.
  const StrategyOrder& oa = a.order;
  const StrategyOrder& ob = b.order;
  // Both pointers are set only for a pair of one Entry and one Close; a CloseAll never takes part
  // in this rule.
  const StrategyOrder* entry = oa.kind() == OrderKind::Entry ? &oa : ob.kind() == OrderKind::Entry ? &ob : nullptr;
  const StrategyOrder* close = oa.kind() == OrderKind::Close ? &oa : ob.kind() == OrderKind::Close ? &ob : nullptr;
  // With a long trade "L" open, a close of "L" and a market short entry issued together stay as
  // queued, where the class rule could have put the close first.
  if (entry && close && is_market(*entry) && is_market(*close) &&
      has_open_side_other_than(t, close->action.id, entry->action.direction))
    return compare_plain(a.queue_index, b.queue_index);
  // 5: class.
  if (int c = compare_plain(candidate_class(a, t), candidate_class(b, t))) return c;
  // 6: price under FIFO for priced fills.
  auto priced = [](FillTrigger x) { return x != FillTrigger::Market && x != FillTrigger::NotReached; };
  // Reached only with equal time and class. Market and unreached points are left out because their
  // prices are not levels to compare.
  if (t.fifo && priced(pa.trigger) && priced(pb.trigger))
    if (int c = compare_total(pa.price, pb.price)) return c;
  // 7: same-bar limit entries beside a reversal (version 5).
  if (oa.kind() == OrderKind::Entry && ob.kind() == OrderKind::Entry &&
      oa.action.direction == ob.action.direction && oa.created_at == ob.created_at &&
      has_reversal_pair(t, oa.created_at, opposite(oa.action.direction)) && oa.limit && ob.limit && ra && rb &&
      pa.segment == pb.segment && pa.fraction == pb.fraction && pa.price == pb.price) {
    // Different limits can share one fill point when the open is already past both. With limits 99
    // and 101, longs take 99 first and shorts take 101 first.
    const int c = compare_total(*oa.limit, *ob.limit);
    if (c) return oa.action.direction == TradeDirection::Long ? c : -c;
  }
  // 8: queue order.
  return compare_plain(a.queue_index, b.queue_index);
}

void sort_fill_candidates(std::vector<FillCandidate>& candidates, std::size_t from, const FillOrderTables& tables) {
  // Also covers an empty list, so the iterator arithmetic below stays in range.
  if (from >= candidates.size()) return;
  auto less = [&](const FillCandidate& a, const FillCandidate& b) { return compare_fill_candidates(a, b, tables) < 0; };
  if (from == 0) {
    stable_merge_sort(candidates, less);
    return;
  }
  // The elements before `from` keep their places. Those after it are in a moved-from state until
  // the loop below writes them back in sorted order.
  std::vector<FillCandidate> tail(std::make_move_iterator(candidates.begin() + static_cast<std::ptrdiff_t>(from)),
                                  std::make_move_iterator(candidates.end()));
  stable_merge_sort(tail, less);
  for (std::size_t k = 0; k < tail.size(); ++k) candidates[from + k] = std::move(tail[k]);
}

CloseOrderTables build_close_order_tables(const StrategyState& state, const std::vector<StrategyOrder>& orders) {
  CloseOrderTables t;
  for (const StrategyOrder& o : orders) {
    if (o.kind() != OrderKind::Close) continue;
    // The first open trade with the close's id decides the side; a close that matches no trade
    // leaves no record.
    for (const OpenTrade& trade : state.open_trades)
      if (trade.entry_id == o.action.id) {
        t.closed_sides.emplace(o.created_at, trade.direction);
        break;
      }
  }
  if (state.duru_version == 6 && state.settings.process_orders_on_close) {
    for (const StrategyOrder& o : orders) {
      // The lookup creates the record with all_plain set, so each creation time starts as plain
      // and a single other order turns it off for that whole time.
      CloseOrderTables::SameTime& s = t.same_time_orders[o.created_at];
      if (o.kind() == OrderKind::Order && is_market(o) && !o.oca_name && !o.oca_cancel && !o.oca_reduce)
        (o.action.direction == TradeDirection::Long ? s.has_long : s.has_short) = true;
      else
        s.all_plain = false;
    }
  }
  return t;
}

std::tuple<std::int64_t, std::uint8_t, std::uint8_t> close_order_sort_key(const StrategyOrder& o,
                                                                          const CloseOrderTables& t) {
  // Suppose a close of a long trade and several entries share one creation time. The close and a
  // market short entry get 0, a market long entry gets 1, and a priced entry gets 2.
  std::uint8_t klass = 2;
  switch (o.kind()) {
    case OrderKind::Close:
    case OrderKind::CloseAll: klass = 0; break;
    case OrderKind::Entry:
      if (!is_market(o))
        klass = 2;
      else
        klass = t.closed_sides.contains({o.created_at, opposite(o.action.direction)}) ? 0 : 1;
      break;
    case OrderKind::Order: klass = is_market(o) ? 1 : 2; break;
    case OrderKind::Exit: klass = 2; break;
  }
  // Side stays 0 unless the order's time holds only plain market orders in both directions; then
  // longs go before shorts.
  std::uint8_t side = 0;
  if (o.kind() == OrderKind::Order) {
    auto it = t.same_time_orders.find(o.created_at);
    if (it != t.same_time_orders.end() && it->second.all_plain && it->second.has_long && it->second.has_short)
      side = o.action.direction == TradeDirection::Long ? 0 : 1;
  }
  return {o.created_at, klass, side};
}

}  // namespace duru
