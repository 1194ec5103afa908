// The Engine's storage for state that builtins keep from bar to bar, reached by the type of each table.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace duru {

// The interpreter owns this storage (it is created empty with the Engine and dropped with it) but knows none
// of the state types: each builtin defines its own table type and asks for it with get<Table>(). A table is
// created on first use. The lookup is an index into a vector, fixed per table type, so it costs no hashing;
// two builtins that keep the same kind of state use two distinct table types (see builtins/core).
class BuiltinStateTables {
 public:
  template <class Table>
  Table& get() {
    std::size_t index = table_index<Table>();
    if (index >= tables_.size()) tables_.resize(index + 1);
    if (!tables_[index]) tables_[index] = std::make_unique<Holder<Table>>();
    return static_cast<Holder<Table>&>(*tables_[index]).table;
  }

 private:
  struct HolderBase {
    virtual ~HolderBase() = default;
  };
  template <class Table>
  struct Holder final : HolderBase {
    Table table;
  };

  // Hands out 0, 1, 2, ... once per table type, for the whole process.
  static std::size_t next_table_index();
  template <class Table>
  static std::size_t table_index() {
    static const std::size_t index = next_table_index();
    return index;
  }

  std::vector<std::unique_ptr<HolderBase>> tables_;
};

}  // namespace duru
