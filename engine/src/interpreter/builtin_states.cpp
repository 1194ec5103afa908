// Indexes of the builtin state table types.
#include "interpreter/builtin_states.hpp"

#include <atomic>

namespace duru {

void BuiltinStateTables::list_committing() {
  committing_.clear();
  for (const auto& table : tables_)
    if (table && table->commits()) committing_.push_back(table.get());
}

std::size_t BuiltinStateTables::next_table_index() {
  // Engines may run on several threads at once; the first use of each table type draws its index here.
  static std::atomic<std::size_t> next{0};
  return next.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace duru
