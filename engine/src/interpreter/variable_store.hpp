// The engine's variable storage: per-name tables (dense by NameId), per-slot values and histories.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "interpreter/history_list.hpp"
#include "interpreter/name_table.hpp"
#include "values/value.hpp"

namespace duru {

// A name-to-value table. Dense by NameId; remembers which names it holds so that clearing costs only those.
//
// A table may also have a block: the names below a fixed end, which its owner writes together on every bar
// (the bar driver's series and per-bar variables). Block names are never listed; clearing, draining and the
// walk over the names look at the whole block instead, which costs a few loads and saves the listing of
// a couple of dozen names per bar.
//
// The table also knows which block entries hold a number the owner set with set_cleared_block_numbers and
// nothing has written since: any other write, erase or in-place access to a block name forgets them all.
// The bar commit asks block_holds_numbers() rather than looking at every entry of the block.
class VariableScope {
 public:
  const Value* find(NameId n) const { return n < values_.size() ? values_[n].get() : nullptr; }
  Value* find(NameId n) { return n < values_.size() ? values_[n].get() : nullptr; }
  bool contains(NameId n) const { return find(n) != nullptr; }
  // The entry of a name that holds a value, for a caller that changes it in place (OptValue::set_number and
  // the like) while no entry is added or removed; null when the name holds none.
  OptValue* held_entry(NameId n) {
    if (n >= values_.size() || !values_[n].has_value()) return nullptr;
    forget_block_numbers(n);
    return &values_[n];
  }
  // Inlined: the bar driver and the commit write dozens of names per bar, and a script's assignment finds
  // its name's entry emptied by the last commit; only a name beyond the table takes the out-of-line path.
  // An empty entry holds nothing to release, so the value is moved into it as into fresh storage.
  [[gnu::always_inline]] void set(NameId n, Value&& v) {
    if (n < values_.size()) [[likely]] {
      OptValue& entry = values_[n];
      if (!entry.has_value()) {
        note_new_entry(n);
        std::construct_at(&*entry, std::move(v));
        return;
      }
      forget_block_numbers(n);
      *entry = std::move(v);
      return;
    }
    set_new(n, std::move(v));
  }
  void set(NameId n, const Value& v) { set_copy(n, v); }
  // set() with a copy of `v` made straight into the entry, for a caller that keeps its own value.
  [[gnu::always_inline]] void set_copy(NameId n, const Value& v) {
    if (n < values_.size()) [[likely]] {
      OptValue& entry = values_[n];
      if (!entry.has_value())
        note_new_entry(n);
      else
        forget_block_numbers(n);
      *entry = v;
      return;
    }
    set_new(n, v);
  }
  // set() of a number, a bool or na, written into an existing entry without a temporary Value.
  [[gnu::always_inline]] void set_number(NameId n, double d) {
    set_in_place(n, [d](OptValue& entry) { entry.set_number(d); }, [d] { return Value::number(d); });
  }
  [[gnu::always_inline]] void set_bool(NameId n, bool b) {
    set_in_place(
        n,
        [this, n, b](OptValue& entry) {
          forget_block_numbers(n);
          entry.set_bool(b);
        },
        [b] { return Value::boolean(b); });
  }
  [[gnu::always_inline]] void set_na(NameId n) {
    set_in_place(
        n,
        [this, n](OptValue& entry) {
          forget_block_numbers(n);
          entry.set_na();
        },
        [] { return Value::na(); });
  }
  // Exchanges the whole contents of two tables, block and all.
  void swap(VariableScope& other) noexcept {
    values_.swap(other.values_);
    written_.swap(other.written_);
    std::swap(written_limit_, other.written_limit_);
    std::swap(block_end_, other.block_end_);
    std::swap(block_filled_, other.block_filled_);
    std::swap(block_numbers_, other.block_numbers_);
  }
  // Makes the names below `end` the block (see above); done before the table holds entries.
  void reserve_block(NameId end);
  // Sets `count` numbers under the block names first, first + 1, ..., in order, where none of them holds an
  // entry (the table was cleared, and nothing has set them since): nothing is released.
  void set_cleared_block_numbers(NameId first, const double* numbers, std::size_t count) {
    block_filled_ = true;
    OptValue* entries = values_.data() + first;
    for (std::size_t i = 0; i < count; ++i) entries[i].set_unshared_number(numbers[i]);
    if (count < kBlockNumbersBits && first < kBlockNumbersBits)
      block_numbers_ |= ((std::uint64_t{1} << count) - 1) << first;
  }
  // Whether every block entry holds a number set by set_cleared_block_numbers and not written since.
  bool block_holds_numbers() const {
    const NameId end = block_end();
    return end < kBlockNumbersBits && block_numbers_ == (std::uint64_t{1} << end) - 1;
  }
  // block_holds_numbers() of a table whose block ends at `end`, for an owner that knows the end it set.
  template <NameId End>
  bool block_of_holds_numbers() const {
    static_assert(End < kBlockNumbersBits);
    return block_numbers_ == (std::uint64_t{1} << End) - 1 && block_end_ == End && values_.size() >= End;
  }
  void erase(NameId n) {
    if (n < values_.size()) {
      forget_block_numbers(n);
      values_[n].reset();
    }
  }
  // Moves the name's value out, leaving no entry; nothing when there was none.
  OptValue take(NameId n) {
    if (n >= values_.size() || !values_[n].has_value()) return OptValue();
    forget_block_numbers(n);
    OptValue v = std::move(values_[n]);
    values_[n].reset();
    return v;
  }
  // Inline for the usual case of a table the commit has just drained.
  void clear() {
    if (block_filled_ || !written_.empty()) clear_entries();
  }
  // Hands the block whole to `block(entries, end)`, with the entries of the names 0 to end - 1, and then
  // every other entry in order of setting to `f(name, entry)`; each must leave every entry it is handed
  // empty, which leaves the table empty. Neither may touch this table otherwise. The entries are lent in
  // place rather than moved out first: the commit drains dozens of names per bar.
  template <class Block, class F>
  void drain(Block&& block, F&& f) {
    drain_listed(std::forward<Block>(block), [&](OptValue* values, const NameId* listed, std::size_t count) {
      for (std::size_t i = 0; i < count; ++i) {
        OptValue& entry = values[listed[i]];
        if (entry.has_value()) f(listed[i], entry);  // else listed twice, or erased during the bar
      }
    });
  }
  // drain() for an owner that walks the other names itself: `listed(entries, names, count)` gets the
  // entries of every name and the names after the block in order of setting (a name may come twice, or
  // come without an entry, when it was erased during the bar) and must leave the entries of those names
  // empty.
  template <class Block, class Listed>
  void drain_listed(Block&& block, Listed&& listed) {
    if (block_filled_) block(values_.data(), block_end());
    block_filled_ = false;
    block_numbers_ = 0;
    listed(values_.data(), written_.data(), written_.size());
    written_.clear();
  }
  // The entries of the block's names, 0 to block_size() - 1, for setting them in place.
  OptValue* block_entries() {
    block_numbers_ = 0;
    return values_.data();
  }
  // block_entries() for an owner about to set some of them in place (OptValue::set_number and the like); the
  // table then counts the block as holding entries.
  OptValue* fill_block() {
    block_filled_ = true;
    block_numbers_ = 0;
    return values_.data();
  }
  NameId block_size() const { return block_end(); }
  // The names below this one have entries in the table (held or empty).
  std::size_t name_limit() const { return values_.size(); }
  // set_number for a name that holds a number, a bool or na (no shared payload): written in place.
  void set_held_number(NameId n, double d) { values_[n].set_unshared_number(d); }
  // The entries of the names below name_limit(), for an owner that writes many held entries in place (as
  // set_held_number does) and neither adds nor removes one through them; valid until the table grows.
  OptValue* held_entries() {
    block_numbers_ = 0;
    return values_.data();
  }
  // Hands `f(name)` every name that may hold an entry: the block's names, then the names set since the last
  // clear in order of setting. A name erased and set again comes twice, and an erased one still comes; `f`
  // may erase entries and set names that already hold one, but must not set a name that holds none.
  template <class F>
  void for_each_name(F&& f) const {
    const NameId end = block_end();
    for (NameId n = 0; n < end; ++n) f(n);
    for (std::size_t i = 0; i < written_.size(); ++i) f(written_[i]);
  }

 private:
  // The block's end, never beyond the entries (a table moved from has none).
  NameId block_end() const {
    return values_.size() < block_end_ ? static_cast<NameId>(values_.size()) : block_end_;
  }
  // Writes through `put(entry)` when the name holds an entry, else sets `make()` the general way.
  // Lists a name that is about to get an entry (or notes the block's first).
  void note_new_entry(NameId n) {
    if (n >= block_end_) [[likely]] {
      written_.push_back(n);
      if (written_.size() > written_limit_) [[unlikely]]
        compact_written();
    } else {
      block_filled_ = true;
      block_numbers_ = 0;
    }
  }
  void forget_block_numbers(NameId n) {
    if (n < block_end_) [[unlikely]]
      block_numbers_ = 0;
  }
  template <class Put, class Make>
  [[gnu::always_inline]] void set_in_place(NameId n, Put put, Make make) {
    if (n < values_.size()) [[likely]] {
      OptValue& entry = values_[n];
      if (entry.has_value()) [[likely]] {
        put(entry);
        return;
      }
    }
    set_new(n, make());
  }
  void clear_entries();
  // Drops the later listings of names listed more than once (a loop's variable, erased when the loop ends,
  // is listed again each time an outer loop enters it anew), so the list never outgrows twice the names
  // the table has held since its last clear. A name's first listing stays where it is, so the drain and the
  // walk reach the names in the same order.
  void compact_written();
  void grow(NameId n);
  void set_new(NameId n, Value v);
  std::vector<OptValue> values_;
  static constexpr std::size_t kLeastWrittenLimit = 1024;
  std::vector<NameId> written_;
  std::size_t written_limit_ = kLeastWrittenLimit;  // the length at which compact_written runs
  NameId block_end_ = 0;
  bool block_filled_ = false;  // false only while no block name holds an entry
  // Bit n: the block name n holds a number from set_cleared_block_numbers, not written since (see above).
  static constexpr std::size_t kBlockNumbersBits = 64;
  std::uint64_t block_numbers_ = 0;
};

// The committed past values of one name, oldest first; `present` tells an empty list from no list at all.
struct SeriesHistory {
  bool present = false;
  // The low bits of the number of the last commit that appended to the list (a value of the bar, or the
  // repetition of the last entry), so that the commit finds the lists left without an entry by the bar.
  std::uint32_t entered_at = 0;
  HistoryList values;
};

struct HistoryCapacityPlan {
  std::map<NameId, std::uint64_t> history_capacity_by_name;
  std::map<std::uint32_t, NameId> planned_max_bars_back;  // call ExprId -> series variable
  std::uint64_t default_history_capacity = 0;
};

struct VariableStore {
  // The driver's names get their entries, kept-value entries, history flags and history lists up front, so
  // that the commit of a bar handles them in one pass over fixed storage; its built-in values get their
  // entries too, so that it sets them in place.
  VariableStore() {
    variables.reserve_block(kBarBlockEnd);
    kept_values.reserve_block(kBarBlockEnd);
    builtin_values.reserve_block(kBuiltinBlockEnd);
    histories.resize(kBarBlockEnd);
    history_names.resize(kBarBlockEnd);
  }

  std::vector<OptValue> slot_values;
  std::vector<HistoryList> slot_histories;
  std::vector<std::uint32_t> written_slots;
  std::vector<double> position_size_history;  // one entry per bar, oldest first; cut back as slot histories are
  VariableScope variables;
  std::vector<SeriesHistory> histories;
  std::vector<NameId> history_order;  // names with a history, in order of creation
  std::vector<NameId> history_order_after_block;  // those of them that are not the driver's names
  VariableScope kept_values;
  std::vector<std::uint8_t> history_names;  // by NameId
  std::vector<NameId> block_history_names;  // the history names among the driver's block, in order of adding
  // How many of block_history_names, from the first, are the names 0, 1, 2, ... in that order (the driver's
  // price series are added first, in the order of their names, by every engine).
  std::size_t leading_block_history_names = 0;
  // The driver's price series, open to time_close: the names 0 to 6, history names in every engine.
  static constexpr NameId kPriceSeriesCount = kNameTimeClose + 1;
  // Every history name among the driver's has its list, and the price series lead them: then the commit
  // appends the driver's numbers over fixed places. Kept by add_history_name and start_history, which alone
  // add such names and lists.
  bool block_lists_ready = false;
  // No kept value of a driver's name holds a shared payload, and the kept values' block is the driver's
  // whole; kept by the commit, the only writer of kept values.
  bool kept_block_plain = true;
  std::vector<std::uint8_t> history_slots;  // by slot
  HistoryCapacityPlan capacity_plan;
  VariableScope kept_containers;
  VariableScope builtin_values;
  std::uint64_t committed_bars = 0;
  // The commit count at which the commit next looks whether the histories' cut is due: the next multiple
  // of its period, or less (committed_bars only grows, and a count set from outside is met on the next look).
  std::uint64_t next_trim_look = 0;
  // By NameId, for the commit: 0 not yet asked, 1 no per-call copy, else 2 + the base name of a per-call copy
  // of a script function's local ("__user_call_<k>_<name>"); a name's text never changes.
  std::vector<std::uint64_t> user_call_bases;
  // By NameId, for the commit of a number: what a number under the name takes (see NumberRoute), decided on
  // its first commit; add_history_name drops every decision, as it may change them. kRouteKeptNumber is
  // added while the name's kept value is a number (or a bool or na) the commit stored, so that the next
  // number overwrites it in place; the commit of any other value takes it away.
  enum NumberRoute : std::uint8_t {
    kRouteUnknown = 0,
    kRouteKeep = 1,
    kRouteAppendAndKeep = 3,  // kRouteKeep and kRouteAppend
    kRouteAppend = 2,
    kRouteKeptNumber = 4,
  };
  std::vector<std::uint8_t> number_routes;
  // By NameId, set before the first bar: 1 + the deepest offset the script reads the name's past at, for a
  // name whose past only history references with literal offsets read (x[1]); 0 for a name read at any
  // depth. A per-call copy of a function's local is read as deep as its local.
  std::vector<std::uint32_t> history_read_depths;
  // The histories the commit cuts to what their reads reach: once a list holds more than `limit` entries it
  // keeps the newest `keep`, so no more than about twice that is ever held (a whole array per entry for a
  // name that holds a new array every bar).
  struct BoundedHistory {
    NameId name;
    std::size_t keep;
    std::size_t limit;
  };
  std::vector<BoundedHistory> bounded_histories;
  std::size_t histories_classified = 0;  // the names of history_order looked at for bounded_histories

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
  void reset_written_slots() {
    if (!written_slots.empty()) empty_written_slots();
  }
  void empty_written_slots();

  bool is_history_slot(std::uint32_t slot) const {
    return slot < history_slots.size() && history_slots[slot];
  }
  void add_history_slot(std::uint32_t slot);
  bool is_history_name(NameId n) const { return n < history_names.size() && history_names[n]; }
  void add_history_name(NameId n);

  // The name's history list, or null when the name has none.
  const HistoryList* series_history_of(NameId n) const {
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
  // append_history of a Value that holds a number, copied straight into the list.
  void append_history_number(NameId n, const Value& number) {
    if (n < histories.size() && histories[n].present) [[likely]] {
      histories[n].values.push_number(number);
      return;
    }
    start_history(n, number);
  }
  // append_history for a name that has no list yet.
  void start_history(NameId n, Value v);
  // Works block_lists_ready out anew.
  void note_block_lists();

  // Committed value of a name: kept values, then kept containers, then the newest history entry.
  const Value* lookup_scoped_value(NameId n) const;
};

}  // namespace duru
