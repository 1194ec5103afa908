// The variable scope's block: which writes keep its entries known to hold the owner's numbers.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "interpreter/variable_store.hpp"

namespace duru {
namespace {

// A four-entry block is filled with numbers, one write from a table is applied, and the scope is
// asked whether the block still counts as holding numbers. Every case starts from its own filled
// scope, so the answer depends on that write alone. The second test leaves a block one entry short
// and then swaps it with a full one.
constexpr NameId kBlockEnd = 4;
constexpr NameId kInBlock = 2;
// Entries 0 to 3 make up the block, so 2 lies inside it and 9 past its end.
constexpr NameId kAfterBlock = 9;

// Fills the block in two runs, 0 to 1 and 2 to 3, so the scope has to join them to see a whole
// block.
VariableScope filled_scope() {
  VariableScope scope;
  scope.reserve_block(kBlockEnd);
  const double numbers[kBlockEnd] = {1, 2, 3, 4};
  scope.set_cleared_block_numbers(0, numbers, 2);
  scope.set_cleared_block_numbers(2, numbers + 2, 2);
  return scope;
}

TEST(VariableScopeTest, EveryOtherWriteToTheBlockForgetsItsNumbers) {
  struct Case {
    std::string name;
    std::function<void(VariableScope&)> write;
    bool holds_numbers;
  };
  // The kind of call decides, not the value left behind: set_copy stores a number and still loses
  // the knowledge, and so do held_entry and block_entries, which write nothing here.
  const std::vector<Case> cases = {
      {"nothing", [](VariableScope&) {}, true},
      {"number in place", [](VariableScope& s) { s.set_number(kInBlock, 7); }, true},
      {"name after the block", [](VariableScope& s) { s.set(kAfterBlock, Value::string("t")); }, true},
      {"set", [](VariableScope& s) { s.set(kInBlock, Value::string("t")); }, false},
      {"set_copy", [](VariableScope& s) { s.set_copy(kInBlock, Value::number(5)); }, false},
      {"set_bool", [](VariableScope& s) { s.set_bool(kInBlock, true); }, false},
      {"set_na", [](VariableScope& s) { s.set_na(kInBlock); }, false},
      {"erase", [](VariableScope& s) { s.erase(kInBlock); }, false},
      {"take", [](VariableScope& s) { s.take(kInBlock); }, false},
      {"held_entry", [](VariableScope& s) { s.held_entry(kInBlock); }, false},
      {"block_entries", [](VariableScope& s) { s.block_entries(); }, false},
      {"clear", [](VariableScope& s) { s.clear(); }, false},
      {"drain", [](VariableScope& s) {
         s.drain([](OptValue* entries, NameId end) { for (NameId n = 0; n < end; ++n) entries[n].reset(); },
                 [](NameId, OptValue& entry) { entry.reset(); });
       }, false},
  };
  for (const Case& c : cases) {
    VariableScope scope = filled_scope();
    c.write(scope);
    EXPECT_EQ(scope.block_holds_numbers(), c.holds_numbers) << c.name;
  }
}

// Only a block filled whole counts, and the knowledge moves with the entries when two scopes swap.
TEST(VariableScopeTest, APartlyFilledBlockDoesNotCountAndSwapsCarryTheBlock) {
  VariableScope partly;
  partly.reserve_block(kBlockEnd);
  const double numbers[kBlockEnd] = {1, 2, 3, 4};
  // Entries 0 to 2 are written and entry 3 is not.
  partly.set_cleared_block_numbers(0, numbers, kBlockEnd - 1);
  EXPECT_FALSE(partly.block_holds_numbers());
  VariableScope whole = filled_scope();
  whole.swap(partly);
  EXPECT_TRUE(partly.block_holds_numbers());
  EXPECT_FALSE(whole.block_holds_numbers());
}

}  // namespace
}  // namespace duru
