// The Engine's storage for state that builtins keep from bar to bar, reached by the type of each table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace duru {

// The interpreter owns this storage (it is created empty with the Engine and dropped with it) but knows none
// of the state types: each builtin defines its own table type and asks for it with get<Table>(). A table is
// created on first use. The lookup is an index into a vector, fixed per table type, so it costs no hashing;
// two builtins that keep the same kind of state use two distinct table types (see builtins/core).
class BuiltinStateTables {
 public:
  // Before an intrabar rerun: every table that keeps marks of what it computed on the current bar drops
  // them, so the rerun computes again. A table type takes part by having a member
  // restore_bar_start(std::uint64_t bar_index); the others are left alone.
  void restore_bar_start(std::uint64_t bar_index) {
    for (auto& table : tables_)
      if (table) table->restore_bar_start(bar_index);
  }

  template <class Table>
  Table& get() {
    std::size_t index = table_index<Table>();
    if (index >= tables_.size()) tables_.resize(index + 1);
    if (!tables_[index]) create<Table>(index);
    return static_cast<Holder<Table>&>(*tables_[index]).table;
  }

  // Runs commit_bar() of every table that has one, in the order of the tables; the bar driver calls it at the
  // end of every bar, right after the variable histories are committed, for state that a bar's evaluations
  // stage and its end settles. Few table types have one, so only those are listed and visited.
  void commit_bar() {
    for (HolderBase* table : committing_) table->commit_bar();
  }

 private:
  struct HolderBase {
    virtual ~HolderBase() = default;
    virtual void restore_bar_start(std::uint64_t bar_index) = 0;
    virtual void commit_bar() {}
    virtual bool commits() const = 0;  // whether commit_bar() does anything
  };
  template <class Table>
  struct Holder final : HolderBase {
    Table table;
    void restore_bar_start(std::uint64_t bar_index) override {
      if constexpr (requires { table.restore_bar_start(bar_index); }) table.restore_bar_start(bar_index);
    }
    static constexpr bool kCommits = requires(Table& t) { t.commit_bar(); };
    void commit_bar() override {
      if constexpr (kCommits) table.commit_bar();
    }
    bool commits() const override { return kCommits; }
  };

  template <class Table>
  void create(std::size_t index) {
    tables_[index] = std::make_unique<Holder<Table>>();
    if constexpr (Holder<Table>::kCommits) list_committing();
  }
  // Lists in committing_ the tables that have a commit_bar(), in the order of the tables.
  void list_committing();

  // Hands out 0, 1, 2, ... once per table type, for the whole process.
  static std::size_t next_table_index();
  template <class Table>
  static std::size_t table_index() {
    static const std::size_t index = next_table_index();
    return index;
  }

  std::vector<std::unique_ptr<HolderBase>> tables_;
  std::vector<HolderBase*> committing_;  // the tables that have a commit_bar(), owned by tables_
};

}  // namespace duru
