// The engine's variable storage: per-name tables (dense by NameId), per-slot values and histories.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "interpreter/name_table.hpp"
#include "values/value.hpp"

namespace duru {

// A name-to-value table. Dense by NameId; remembers which names it holds so that clearing costs only those.
class VariableScope {
 public:
  const Value* find(NameId n) const { return n < values_.size() ? values_[n].get() : nullptr; }
  Value* find(NameId n) { return n < values_.size() ? values_[n].get() : nullptr; }
  bool contains(NameId n) const { return find(n) != nullptr; }
  // Inlined: the bar driver and the commit write dozens of names per bar; only a name without an entry
  // (or beyond the table) takes the out-of-line path.
  [[gnu::always_inline]] void set(NameId n, Value v) {
    if (n < values_.size()) [[likely]] {
      OptValue& entry = values_[n];
      if (entry.has_value()) [[likely]] {
        *entry = std::move(v);
        return;
      }
    }
    set_new(n, std::move(v));
  }
  // set() with a copy of `v` made straight into the entry, for a caller that keeps its own value.
  [[gnu::always_inline]] void set_copy(NameId n, const Value& v) {
    if (n < values_.size()) [[likely]] {
      OptValue& entry = values_[n];
      if (entry.has_value()) [[likely]] {
        *entry = v;
        return;
      }
    }
    set_new(n, v);
  }
  // Sets `count` numbers under the given names, in order; the bar driver's block of per-bar values.
  void set_numbers(const NameId* names, const double* numbers, std::size_t count);
  void erase(NameId n) {
    if (n < values_.size()) values_[n].reset();
  }
  // Moves the name's value out, leaving no entry; nothing when there was none.
  OptValue take(NameId n) {
    if (n >= values_.size() || !values_[n].has_value()) return OptValue();
    OptValue v = std::move(values_[n]);
    values_[n].reset();
    return v;
  }
  void clear();
  // Hands every entry, in order of setting, to `f(name, value&)`, which may move the value out; leaves the
  // table empty. `f` must not touch this table. The value is lent in place rather than moved out first: the
  // commit drains dozens of names per bar.
  template <class F>
  void drain(F&& f) {
    for (NameId n : written_) {
      OptValue& entry = values_[n];
      if (!entry.has_value()) continue;  // listed twice, or erased during the bar
      f(n, *entry);
      entry.reset();
    }
    written_.clear();
  }
  // The names set since the last clear, in order of setting; a name erased and set again appears twice, and
  // an erased one stays listed.
  const std::vector<NameId>& names() const { return written_; }

 private:
  void grow(NameId n);
  void set_new(NameId n, Value v);
  std::vector<OptValue> values_;
  std::vector<NameId> written_;
};

// The committed past values of one name, oldest first; `present` tells an empty list from no list at all.
struct SeriesHistory {
  bool present = false;
  std::vector<Value> values;
};

struct HistoryCapacityPlan {
  std::map<NameId, std::uint64_t> history_capacity_by_name;
  std::map<std::uint32_t, NameId> planned_max_bars_back;  // call ExprId -> series variable
  std::uint64_t default_history_capacity = 0;
};

struct VariableStore {
  std::vector<OptValue> slot_values;
  std::vector<std::vector<Value>> slot_histories;
  std::vector<std::uint32_t> written_slots;
  std::vector<double> position_size_history;
  VariableScope variables;
  std::vector<SeriesHistory> histories;
  std::vector<NameId> history_order;  // names with a history, in order of creation
  VariableScope kept_values;
  std::vector<std::uint8_t> history_names;  // by NameId
  std::vector<std::uint8_t> history_slots;  // by slot
  HistoryCapacityPlan capacity_plan;
  VariableScope kept_containers;
  VariableScope builtin_values;
  std::uint64_t committed_bars = 0;
  // By NameId, for the commit: 0 not yet asked, 1 no per-call copy, else 2 + the base name of a per-call copy
  // of a script function's local ("__user_call_<k>_<name>"); a name's text never changes.
  std::vector<std::uint64_t> user_call_bases;

  void ensure_slot(std::uint32_t slot) {
    if (slot >= slot_values.size()) {
      slot_values.resize(slot + 1);
      slot_histories.resize(slot + 1);
    }
  }
  // Writes the slot's value for this bar, listing the slot on its first write.
  void record_slot(std::uint32_t slot, const Value& value) {
    ensure_slot(slot);
    OptValue& entry = slot_values[slot];
    if (!entry.has_value()) written_slots.push_back(slot);
    entry = value;
  }
  // Empties every slot written since the last call (the start of a bar).
  void reset_written_slots();

  bool is_history_slot(std::uint32_t slot) const {
    return slot < history_slots.size() && history_slots[slot];
  }
  void add_history_slot(std::uint32_t slot);
  bool is_history_name(NameId n) const { return n < history_names.size() && history_names[n]; }
  void add_history_name(NameId n);

  // The name's history list, or null when the name has none.
  const std::vector<Value>* series_history_of(NameId n) const {
    return n < histories.size() && histories[n].present ? &histories[n].values : nullptr;
  }
  // Appends a committed value to the name's history (creating the list).
  void append_history(NameId n, Value&& v) {
    if (n < histories.size() && histories[n].present) [[likely]] {
      histories[n].values.push_back(std::move(v));
      return;
    }
    start_history(n, std::move(v));
  }
  void append_history(NameId n, const Value& v) {
    if (n < histories.size() && histories[n].present) [[likely]] {
      histories[n].values.push_back(v);
      return;
    }
    start_history(n, v);
  }
  // append_history for a name that has no list yet.
  void start_history(NameId n, Value v);

  // Committed value of a name: kept values, then kept containers, then the newest history entry.
  const Value* lookup_scoped_value(NameId n) const;
};

}  // namespace duru
