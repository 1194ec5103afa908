// Scopes, slot bookkeeping and committed-value lookups of the variable store.
#include "interpreter/variable_store.hpp"

#include <algorithm>

namespace duru {

// Does the less frequent work of the variable tables and histories: growing, clearing and
// compacting a table, and registering slots and names for history. A name past a table's end
// reaches set_new, which grows the table first. For a driver's name, add_history_name and
// start_history may come in either order; both finish with note_block_lists, so the readiness flag
// follows each change.
void VariableScope::grow(NameId n) { values_.resize(static_cast<std::size_t>(n) + 1 + values_.size() / 2); }

void VariableScope::set_new(NameId n, Value v) {
  if (n >= values_.size()) grow(n);
  // Taken only after grow, since a resize may move the entries. With 100 entries, name 100 grows
  // the table to 100 + 1 + 50 = 151.
  OptValue& entry = values_[n];
  if (!entry.has_value())
    note_new_entry(n);
  else
    forget_block_numbers(n);
  entry = std::move(v);
}

void VariableScope::reserve_block(NameId end) {
  block_end_ = end;
  if (values_.size() < end) values_.resize(end);
}

void VariableScope::clear_entries() {
  if (block_filled_) {
    const NameId end = block_end();
    for (NameId n = 0; n < end; ++n) values_[n].reset();
    block_filled_ = false;
    block_numbers_ = 0;
  }
  for (NameId n : written_) values_[n].reset();
  written_.clear();
}

void VariableScope::compact_written() {
  std::vector<std::uint8_t> listed(values_.size(), 0);
  std::size_t kept = 0;
  for (NameId n : written_) {
    if (listed[n]) continue;
    listed[n] = 1;
    written_[kept++] = n;
  }
  written_.resize(kept);
  // With 700 distinct names left the limit becomes 1400, with 300 it stays 1024.
  written_limit_ = std::max(kLeastWrittenLimit, 2 * kept);
}

void VariableStore::empty_written_slots() {
  // record_slot lists a slot only when its entry is empty, so entries and list must be emptied
  // together.
  for (std::uint32_t slot : written_slots) slot_values[slot].reset();
  written_slots.clear();
}

void VariableStore::add_history_slot(std::uint32_t slot) {
  if (slot >= history_slots.size()) history_slots.resize(slot + 1);
  history_slots[slot] = 1;
}

void VariableStore::add_history_name(NameId n) {
  if (n >= history_names.size()) history_names.resize(static_cast<std::size_t>(n) + 1);
  if (n < kBarBlockEnd && !history_names[n]) {
    block_history_names.push_back(n);
    // Adding 0, 1, 2, 5 leaves the count at 3, and a later 3 cannot raise it, because 5 already
    // sits at index 3.
    while (leading_block_history_names < block_history_names.size() &&
           block_history_names[leading_block_history_names] == leading_block_history_names)
      ++leading_block_history_names;
  }
  history_names[n] = 1;
  number_routes.clear();  // the name, or a function's local of that name, may now need a history
  note_block_lists();
}

void VariableStore::note_block_lists() {
  block_lists_ready = leading_block_history_names >= kPriceSeriesCount;
  for (NameId n : block_history_names) block_lists_ready = block_lists_ready && histories[n].present;
}

void VariableStore::start_history(NameId n, Value v) {
  if (n >= histories.size()) histories.resize(static_cast<std::size_t>(n) + 1);
  if (!histories[n].present) {
    history_order.push_back(n);
    if (n >= kBarBlockEnd) history_order_after_block.push_back(n);
  }
  histories[n].present = true;
  histories[n].values.push_back(std::move(v));
  if (n < kBarBlockEnd) note_block_lists();
}

const Value* VariableStore::lookup_scoped_value(NameId n) const {
  if (const Value* v = kept_values.find(n)) return v;
  if (const Value* v = kept_containers.find(n)) return v;
  if (const auto* h = series_history_of(n); h && !h->empty()) return &h->back();
  return nullptr;
}

}  // namespace duru
