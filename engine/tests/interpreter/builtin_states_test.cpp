// Builtin state tables: the end of a bar reaches every table that settles state then, in the order of the tables.
#include <gtest/gtest.h>

#include <string>

#include "interpreter/builtin_states.hpp"

namespace duru {
namespace {

std::string commit_log;

struct FirstCommitting {
  int commits = 0;
  void commit_bar() {
    ++commits;
    commit_log += "first ";
  }
};
struct SecondCommitting {
  int commits = 0;
  void commit_bar() {
    ++commits;
    commit_log += "second ";
  }
};
struct Plain {
  int value = 0;
};

// Tables created in any order, with tables that have nothing to commit among them, are committed once per bar,
// in the order their types were first asked for in the process; so are the tables of a second owner created in
// the other order.
TEST(BuiltinStatesTest, CommitReachesEveryCommittingTableInTheOrderOfTheTables) {
  BuiltinStateTables first_owner;
  first_owner.get<Plain>().value = 1;
  first_owner.commit_bar();
  first_owner.get<FirstCommitting>();
  first_owner.get<SecondCommitting>();
  commit_log.clear();
  first_owner.commit_bar();
  first_owner.commit_bar();
  EXPECT_EQ(commit_log, "first second first second ");
  EXPECT_EQ(first_owner.get<FirstCommitting>().commits, 2);
  EXPECT_EQ(first_owner.get<SecondCommitting>().commits, 2);
  EXPECT_EQ(first_owner.get<Plain>().value, 1);

  BuiltinStateTables second_owner;
  second_owner.get<SecondCommitting>();
  commit_log.clear();
  second_owner.commit_bar();
  second_owner.get<Plain>();
  second_owner.get<FirstCommitting>();
  second_owner.commit_bar();
  EXPECT_EQ(commit_log, "second first second ");
  EXPECT_EQ(second_owner.get<SecondCommitting>().commits, 2);
  EXPECT_EQ(second_owner.get<FirstCommitting>().commits, 1);
}

}  // namespace
}  // namespace duru
