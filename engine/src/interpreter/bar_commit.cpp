// Committing a bar's variables and slots.
#include "interpreter/bar_commit.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "values/array_value.hpp"

namespace duru {

namespace {

constexpr std::uint64_t kTrimEvery = 500;
constexpr NameId kPriceSeriesCount = VariableStore::kPriceSeriesCount;
static_assert(kNameOpen == 0 && kPriceSeriesCount <= kBarBlockEnd);

bool simple_for_repetition(const Value& v) {
  switch (v.kind()) {
    case ValueKind::Number:
    case ValueKind::Bool:
    case ValueKind::String:
    case ValueKind::Color:
    case ValueKind::Na:
      return true;
    default:
      return false;
  }
}

// Drops all but the newest `keep` values.
void trim_front(HistoryList& list, std::uint64_t keep) {
  list.keep_newest(static_cast<std::size_t>(std::min<std::uint64_t>(keep, SIZE_MAX)));
}

void trim_histories(VariableStore& store) {
  const std::uint64_t base = std::max<std::uint64_t>(store.capacity_plan.default_history_capacity, kTrimEvery);
  for (auto& list : store.slot_histories) trim_front(list, base);
  // strategy.position_size[n] reaches as far back as the past of any other expression.
  std::vector<double>& sizes = store.position_size_history;
  if (sizes.size() > base) sizes.erase(sizes.begin(), sizes.end() - static_cast<std::ptrdiff_t>(base));
  for (NameId n : store.history_order) {
    std::uint64_t keep = base;
    auto it = store.capacity_plan.history_capacity_by_name.find(n);
    if (it != store.capacity_plan.history_capacity_by_name.end()) keep = std::max(keep, it->second);
    trim_front(store.histories[n].values, keep);
  }
}

}  // namespace

namespace {

// The base name of a per-call copy of a script function's local ("__user_call_<k>_<name>"), or kNoName.
NameId user_call_base(const NameTable& names, NameId name) {
  constexpr std::string_view kPrefix = "__user_call_";
  std::string_view text = names.text(name);
  if (text.size() <= kPrefix.size() || !text.starts_with(kPrefix)) return kNoName;
  std::size_t underscore = text.find('_', kPrefix.size());
  if (underscore == std::string_view::npos) return kNoName;
  return names.find(text.substr(underscore + 1));
}

// name_needs_history with the base names remembered in the store, so that a bar's commit does no text work.
[[gnu::noinline]] bool commit_needs_history_slow(VariableStore& store, const NameTable& names, NameId name) {
  if (name >= store.user_call_bases.size()) store.user_call_bases.resize(static_cast<std::size_t>(name) + 1, 0);
  std::uint64_t& cached = store.user_call_bases[name];
  if (cached == 0) {
    NameId base = user_call_base(names, name);
    cached = base == kNoName ? 1 : 2 + static_cast<std::uint64_t>(base);
  }
  return cached >= 2 && store.is_history_name(static_cast<NameId>(cached - 2));
}

// The read depth of a name or, for a per-call copy of a function's local, of its local (0: any depth).
std::uint32_t read_depth_entry(VariableStore& store, const NameTable& names, NameId name) {
  auto entry = [&](NameId n) -> std::uint32_t {
    return n < store.history_read_depths.size() ? store.history_read_depths[n] : 0;
  };
  if (const std::uint32_t own = entry(name)) return own;
  commit_needs_history_slow(store, names, name);  // remembers whether it is a per-call copy, and of what
  const std::uint64_t cached = store.user_call_bases[name];
  return cached >= 2 ? entry(static_cast<NameId>(cached - 2)) : 0;
}

// Lists the names given a history since the last look whose reads reach a known depth.
[[gnu::noinline]] void classify_new_histories(VariableStore& store, const NameTable& names) {
  constexpr std::size_t kLeastLimit = 8;
  for (; store.histories_classified < store.history_order.size(); ++store.histories_classified) {
    const NameId n = store.history_order[store.histories_classified];
    if (n < kKnownNameCount) continue;  // the driver's series, which builtins read at any depth
    const std::uint32_t depth = read_depth_entry(store, names, n);
    if (depth == 0) continue;
    // An offset of k reads the k-th newest entry; the newest one also stands for the name's value on a bar
    // without one, so one is kept even when only offset 0 is read.
    std::size_t keep = std::max<std::size_t>(depth - 1, 1);
    auto planned = store.capacity_plan.history_capacity_by_name.find(n);
    if (planned != store.capacity_plan.history_capacity_by_name.end())
      keep = std::max<std::size_t>(keep, static_cast<std::size_t>(planned->second));
    store.bounded_histories.push_back({n, keep, 2 * keep + kLeastLimit});
  }
}

void cut_bounded_histories(VariableStore& store, const NameTable& names) {
  if (store.histories_classified != store.history_order.size()) classify_new_histories(store, names);
  for (const VariableStore::BoundedHistory& bounded : store.bounded_histories) {
    HistoryList& list = store.histories[bounded.name].values;
    if (list.size() > bounded.limit) [[unlikely]]
      trim_front(list, bounded.keep);
  }
}

// Inline for a name known to be no per-call copy, the usual answer.
bool commit_needs_history(VariableStore& store, const NameTable& names, NameId name) {
  if (store.is_history_name(name)) return true;
  if (name < store.user_call_bases.size() && store.user_call_bases[name] == 1) [[likely]]
    return false;
  return commit_needs_history_slow(store, names, name);
}

// The commit of a number under a name whose kept value may not be a number: stores it the general way, and
// first decides the name's route when it has none (a name's need of a history, and so its route, only
// changes when a history name is added, which drops every route), appending the number when the name
// needs a history. Returns whether it appended.
[[gnu::noinline]] bool commit_number_slow(VariableStore& store, const NameTable& names, NameId n,
                                          const Value& number) {
  bool appended = false;
  if (store.number_routes[n] == VariableStore::kRouteUnknown) {
    appended = commit_needs_history(store, names, n);
    if (appended) store.append_history_number(n, number);
    store.number_routes[n] = appended ? VariableStore::kRouteAppendAndKeep : VariableStore::kRouteKeep;
  }
  store.kept_values.set_number(n, number.as_number());
  store.number_routes[n] |= VariableStore::kRouteKeptNumber;
  return appended;
}

// Names after the driver's that took no entry on this commit repeat their last simple entry.
[[gnu::noinline]] void repeat_unentered(VariableStore& store, std::uint32_t stamp) {
  for (NameId n : store.history_order_after_block) {
    SeriesHistory& history = store.histories[n];
    if (history.entered_at == stamp || history.values.empty()) continue;
    const Value& last = std::as_const(history.values).back();  // read only: a list free of payloads stays one
    if (!simple_for_repetition(last)) continue;
    history.values.push_back(last);
    history.entered_at = stamp;
  }
}

// The commit of a value that is not a number; returns whether it appended to the name's history.
[[gnu::noinline]] bool commit_value(VariableStore& store, const NameTable& names, NameId n, Value& value) {
  const bool history = commit_needs_history(store, names, n);
  store.number_routes[n] &= static_cast<std::uint8_t>(~VariableStore::kRouteKeptNumber);
  switch (value.kind()) {
    case ValueKind::Array:
      if (history) store.append_history(n, snapshot_historical_array(value));
      store.kept_values.erase(n);
      store.kept_containers.set(n, value.array().slice ? clone_array_view(value) : std::move(value));
      break;
    case ValueKind::Map:
    case ValueKind::Object:
      if (history) store.append_history(n, value);
      store.kept_values.erase(n);
      store.kept_containers.set(n, std::move(value));
      break;
    default:
      // Copied rather than moved: the drain empties the entry next, and a copy of a text costs less than a
      // move through a temporary.
      if (history) store.append_history(n, value);
      store.kept_values.set_copy(n, value);
      break;
  }
  return history;
}

}  // namespace

bool name_needs_history(const VariableStore& store, const NameTable& names, NameId name) {
  if (store.is_history_name(name)) return true;
  NameId base = user_call_base(names, name);
  return base != kNoName && store.is_history_name(base);
}

void commit_histories(VariableStore& store, const NameTable& names) {
  // The driver's names are plain when every one holds a number and no kept value of theirs holds a shared
  // payload (every bar, unless the script stored something else under a driver's name): then none of them
  // repeats an entry, and their entries move as plain fields. (kept_block_plain also says that the kept
  // values' block is the driver's whole.)
  VariableScope& vars = store.variables;
  const bool plain = store.kept_block_plain && vars.block_of_holds_numbers<kBarBlockEnd>();
  // The routes cover every name the table holds, so that the commit of an entry reads its route unchecked.
  if (store.number_routes.size() < vars.name_limit()) [[unlikely]]
    store.number_routes.resize(vars.name_limit(), VariableStore::kRouteUnknown);

  // Names without a value on this bar repeat their last simple entry. A plain block has a value under every
  // one of its names, and the other names' lists are stamped as the drain gives them entries, so that their
  // repetition waits for the drain and, on the usual bar where every one of them took an entry, costs one
  // comparison; otherwise every name is looked at before the drain, as it may leave the block's names empty.
  const std::uint32_t stamp = static_cast<std::uint32_t>(store.committed_bars + 1);
  std::size_t entered = 0;  // lists of names after the block that took an entry in the drain
  auto note_entry = [&](NameId n) {
    store.histories[n].entered_at = stamp;
    ++entered;
  };
  if (!plain) [[unlikely]] {
    for (NameId n : store.history_order) {
      if (vars.contains(n)) continue;
      SeriesHistory& history = store.histories[n];
      if (history.values.empty()) continue;
      const Value& last = std::as_const(history.values).back();  // read only: a list free of payloads stays one
      if (!simple_for_repetition(last)) continue;
      history.values.push_back(last);
      history.entered_at = stamp;
    }
  }

  // Most of a bar's values are numbers (all of the driver's): stored without the general copies, along the
  // route the name's first number decided. Only the names after the block are stamped: the drain hands those
  // to commit_entry<false>, and the block's names to commit_entry<true>.
  auto commit_entry = [&]<bool Block>(NameId n, OptValue& entry) __attribute__((always_inline)) {
    if (entry->is_number()) [[likely]] {
      const std::uint8_t route = store.number_routes[n];
      if (route == (VariableStore::kRouteAppendAndKeep | VariableStore::kRouteKeptNumber)) {
        store.histories[n].values.push_number(*entry);  // the route is taken once the list exists
        if constexpr (!Block) note_entry(n);
        store.kept_values.set_held_number(n, entry->as_number());
      } else if (route == (VariableStore::kRouteKeep | VariableStore::kRouteKeptNumber)) [[likely]] {
        store.kept_values.set_held_number(n, entry->as_number());
      } else {
        bool appended = false;
        if (route & VariableStore::kRouteAppend) {
          store.histories[n].values.push_number(*entry);
          appended = true;
        }
        appended |= commit_number_slow(store, names, n, *entry);
        if constexpr (!Block) {
          if (appended) note_entry(n);
        }
      }
      entry.reset_unshared();
      return;
    }
    const bool appended = commit_value(store, names, n, *entry);
    if constexpr (!Block) {
      if (appended) note_entry(n);
    }
    entry.reset();
  };
  // The driver's names, over the storage the store keeps for them (nothing here moves it).
  auto commit_block = [&](OptValue* block, NameId) {
    if (plain) [[likely]] {
      if (store.block_lists_ready) [[likely]] {
        // Every list exists, so no call that could move the lists stands between the appends; the price
        // series lead the list in every engine, and their appends are unrolled over fixed places.
        SeriesHistory* const lists = store.histories.data();
#pragma GCC unroll 8
        for (NameId n = 0; n < kPriceSeriesCount; ++n) lists[n].values.push_number(*block[n]);
        const std::size_t history_count = store.block_history_names.size();
        const NameId* block_names = store.block_history_names.data();
        for (std::size_t i = kPriceSeriesCount; i < history_count; ++i) {
          const NameId n = block_names[i];
          lists[n].values.push_number(*block[n]);  // plain: every entry a number
        }
      } else {
        for (NameId n : store.block_history_names) store.append_history_number(n, *block[n]);
      }
      OptValue::move_unshared<kBarBlockEnd>(store.kept_values.held_entries(), block);
      return;
    }
    // (The block's end read here rather than taken as handed: the plain way above has no use for it.)
    const NameId end = vars.block_size();
    for (NameId n = 0; n < end; ++n)
      if (block[n].has_value()) commit_entry.template operator()<true>(n, block[n]);
    const OptValue* kept_block = store.kept_values.block_entries();
    const NameId kept_end = store.kept_values.block_size();
    store.kept_block_plain = kept_end == kBarBlockEnd;
    for (NameId n = 0; n < kept_end; ++n) store.kept_block_plain &= !kept_block[n].holds_shared();
  };
  // The other names, walked first along the two usual number routes and without a call, so that the tables
  // and counts stay in registers; the first entry that takes another way, or a list without room, hands the
  // rest to the general walk. Nothing on the first walk can move the tables it holds.
  vars.drain_listed(commit_block, [&](OptValue* values, const NameId* listed, std::size_t count) {
    const std::uint8_t* const routes = store.number_routes.data();
    SeriesHistory* const lists = store.histories.data();
    OptValue* const kept = store.kept_values.held_entries();
    std::size_t i = 0;
    for (; i < count; ++i) {
      const NameId n = listed[i];
      OptValue& entry = values[n];
      if (!entry.has_value()) continue;  // listed twice, or erased during the bar
      if (!entry->is_number()) [[unlikely]]
        break;
      const std::uint8_t route = routes[n];
      if (route == (VariableStore::kRouteAppendAndKeep | VariableStore::kRouteKeptNumber)) {
        SeriesHistory& history = lists[n];
        if (!history.values.push_number_in_room(*entry)) [[unlikely]]
          break;
        history.entered_at = stamp;
        ++entered;
      } else if (route != (VariableStore::kRouteKeep | VariableStore::kRouteKeptNumber)) [[unlikely]] {
        break;
      }
      kept[n].set_unshared_number(entry->as_number());
      entry.reset_unshared();
    }
    for (; i < count; ++i) {
      const NameId n = listed[i];
      if (values[n].has_value()) commit_entry.template operator()<false>(n, values[n]);
    }
  });
  if (plain && entered != store.history_order_after_block.size()) repeat_unentered(store, stamp);

  for (std::uint32_t slot : store.written_slots) {
    OptValue& entry = store.slot_values[slot];
    if (!entry.has_value()) continue;
    Value value = std::move(*entry);
    entry.reset();
    if (value.is(ValueKind::Array))
      value = store.is_history_slot(slot) ? snapshot_historical_array(value) : Value::na();
    store.slot_histories[slot].push_back(std::move(value));
  }

  cut_bounded_histories(store, names);
  store.committed_bars += 1;
  // The cut every kTrimEvery commits, looked for once in that many rather than with a division every bar.
  if (store.committed_bars >= store.next_trim_look) [[unlikely]] {
    if (store.committed_bars % kTrimEvery == 0) trim_histories(store);
    store.next_trim_look = store.committed_bars - store.committed_bars % kTrimEvery + kTrimEvery;
  }
}

const Value* find_variable_in_store(const VariableStore& store, NameId name) {
  return store.variables.find(name);
}

}  // namespace duru
