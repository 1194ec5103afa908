// Committing a bar: kept values, histories, container snapshots, slot histories and trimming.
#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "interpreter/bar_commit.hpp"
#include "values/array_value.hpp"
#include "values/map_value.hpp"
#include "values/rc_object.hpp"
#include "values/value_text.hpp"

namespace duru {
namespace {

class BarCommitTest : public ::testing::Test {
 protected:
  NameTable names;
  VariableStore store;
  NameId x = names.intern("x");
  NameId plain = names.intern("plain");

  void SetUp() override {
    store.add_history_name(x);
    store.ensure_slot(8);
  }
  std::string history_text(NameId n) {
    const auto* h = store.series_history_of(n);
    if (!h) return "none";
    std::string out;
    for (const Value& v : *h) out += (out.empty() ? "" : " ") + debug_text(v);
    return out;
  }
};

TEST_F(BarCommitTest, PlainValuesAndRepetition) {
  store.variables.set(x, Value::number(1));
  store.variables.set(plain, Value::number(7));
  commit_histories(store, names);
  EXPECT_EQ(store.variables.find(x), nullptr);  // the table is empty after the commit
  // x needs history; plain is only kept.
  EXPECT_EQ(history_text(x), "Number(1.0)");
  EXPECT_EQ(history_text(plain), "none");
  EXPECT_EQ(debug_text(*store.kept_values.find(plain)), "Number(7.0)");
  EXPECT_EQ(find_variable_in_store(store, plain), nullptr);
  // A bar without a value repeats a simple last entry.
  commit_histories(store, names);
  EXPECT_EQ(history_text(x), "Number(1.0) Number(1.0)");
  store.variables.set(x, Value::na());
  commit_histories(store, names);
  commit_histories(store, names);
  EXPECT_EQ(history_text(x), "Number(1.0) Number(1.0) Na Na");
  EXPECT_EQ(store.committed_bars, 4u);
}

// With the driver's names set as on every bar, the other names still repeat their entries on bars without a
// value, and a function's scoped local keeps its history setting from commit to commit.
TEST_F(BarCommitTest, RepetitionBesideTheDriversNames) {
  store.add_history_name(kNameClose);
  const NameId local = names.intern("__user_call_7_x");
  const NameId plain_local = names.intern("__user_call_7_plain");
  for (int bar = 0; bar < 4; ++bar) {
    store.variables.clear();
    double numbers[kBarBlockEnd];
    for (NameId n = 0; n < kBarBlockEnd; ++n) numbers[n] = bar * 100 + n;
    store.variables.set_cleared_block_numbers(0, numbers, kBarBlockEnd);
    if (bar % 2 == 0) {
      store.variables.set(x, Value::number(bar));
      store.variables.set(local, Value::number(bar + 10));
      store.variables.set(plain_local, Value::number(bar + 20));
    }
    commit_histories(store, names);
  }
  EXPECT_EQ(history_text(x), "Number(0.0) Number(0.0) Number(2.0) Number(2.0)");
  EXPECT_EQ(history_text(local), "Number(10.0) Number(10.0) Number(12.0) Number(12.0)");
  EXPECT_EQ(history_text(plain_local), "none");
  EXPECT_EQ(debug_text(*store.kept_values.find(plain_local)), "Number(22.0)");
  EXPECT_EQ(history_text(kNameClose), "Number(3.0) Number(103.0) Number(203.0) Number(303.0)");
  EXPECT_EQ(debug_text(*store.kept_values.find(kNameWeekofyear)), "Number(321.0)");
  EXPECT_EQ(store.variables.find(kNameOpen), nullptr);
}

// A driver's name that gets a history after some bars has its list started by the next commit and kept from
// then on, beside the lists already running; a bar on which a driver's name holds text takes the general
// way for every name, and the bars after it go back to the block.
TEST_F(BarCommitTest, DriversNamesGivenAHistoryLater) {
  store.add_history_name(kNameClose);
  auto commit_bar = [&](int bar) {
    store.variables.clear();
    double numbers[kBarBlockEnd];
    for (NameId n = 0; n < kBarBlockEnd; ++n) numbers[n] = bar * 100 + n;
    store.variables.set_cleared_block_numbers(0, numbers, kBarBlockEnd);
    if (bar == 3) store.variables.set(kNameBarIndex, Value::string("text"));
    commit_histories(store, names);
  };
  commit_bar(0);
  commit_bar(1);
  store.add_history_name(kNameHour);
  store.add_history_name(kNameBarIndex);
  commit_bar(2);
  EXPECT_EQ(history_text(kNameHour), "Number(218.0)");
  EXPECT_EQ(history_text(kNameClose), "Number(3.0) Number(103.0) Number(203.0)");
  for (int bar = 3; bar < 6; ++bar) commit_bar(bar);
  EXPECT_EQ(history_text(kNameClose),
            "Number(3.0) Number(103.0) Number(203.0) Number(303.0) Number(403.0) Number(503.0)");
  EXPECT_EQ(history_text(kNameHour), "Number(218.0) Number(318.0) Number(418.0) Number(518.0)");
  EXPECT_EQ(history_text(kNameBarIndex), "Number(211.0) String(\"text\") Number(411.0) Number(511.0)");
  EXPECT_EQ(debug_text(*store.kept_values.find(kNameBarIndex)), "Number(511.0)");
  EXPECT_EQ(history_text(kNameHigh), "none");
}

// With every price series a history name (as in every engine) the block's appends run over fixed places; a
// driver's name given a history later, before its list exists, sends the block the general way until its
// first entry starts the list, and every list reads the same either way.
TEST_F(BarCommitTest, PriceSeriesListsAndADriversNameAddedAfterThem) {
  for (NameId n = kNameOpen; n <= kNameTimeClose; ++n) store.add_history_name(n);
  auto commit_bar = [&](int bar) {
    store.variables.clear();
    double numbers[kBarBlockEnd];
    for (NameId n = 0; n < kBarBlockEnd; ++n) numbers[n] = bar * 100 + n;
    store.variables.set_cleared_block_numbers(0, numbers, kBarBlockEnd);
    commit_histories(store, names);
  };
  commit_bar(0);
  commit_bar(1);
  EXPECT_TRUE(store.block_lists_ready);
  store.add_history_name(kNameHour);
  EXPECT_FALSE(store.block_lists_ready);
  commit_bar(2);
  EXPECT_TRUE(store.block_lists_ready);
  commit_bar(3);
  EXPECT_EQ(history_text(kNameHour), "Number(218.0) Number(318.0)");
  EXPECT_EQ(history_text(kNameTimeClose), "Number(6.0) Number(106.0) Number(206.0) Number(306.0)");
  EXPECT_EQ(history_text(kNameOpen), "Number(0.0) Number(100.0) Number(200.0) Number(300.0)");
  EXPECT_EQ(history_text(kNameHl2), "none");
  EXPECT_EQ(debug_text(*store.kept_values.find(kNameHour)), "Number(318.0)");
  EXPECT_EQ(debug_text(*store.kept_values.find(kNameHl2)), "Number(307.0)");
}

// Over bars on which each name may or may not get a value (numbers, na, bools and texts), the histories and kept
// values read as a plain model of the commit says: a history name takes its value or repeats its last simple
// entry, every name keeps its last value. This holds along the routes the names' first numbers settle, after a
// history name is added in mid-run (a name and a function's local of it then start their lists), and across
// bars on which a driver's name holds text, where every name takes the general way.
TEST_F(BarCommitTest, CommitsReadAsTheModelAlongEveryRoute) {
  const NameId late = names.intern("late");
  const NameId late_local = names.intern("__user_call_4_late");
  const NameId x_local = names.intern("__user_call_4_x");
  const NameId texts = names.intern("texts");
  const NameId kept_only = names.intern("kept_only");
  store.add_history_name(kNameClose);
  store.add_history_name(texts);
  const NameId user_names[] = {x, plain, late, late_local, x_local, texts, kept_only};
  std::map<NameId, std::vector<std::string>> model_histories;
  std::map<NameId, std::string> model_kept;
  bool late_is_history = false;
  std::uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7fff;
  };
  for (int bar = 0; bar < 1200; ++bar) {
    if (bar == 40) {
      store.add_history_name(late);
      late_is_history = true;
    }
    const bool text_in_block = bar % 97 == 13;
    store.variables.clear();
    double numbers[kBarBlockEnd];
    for (NameId n = 0; n < kBarBlockEnd; ++n) numbers[n] = bar * 100 + n;
    store.variables.set_cleared_block_numbers(0, numbers, kBarBlockEnd);
    if (text_in_block) store.variables.set(kNameBarIndex, Value::string("b" + std::to_string(bar)));
    std::map<NameId, Value> set_now;
    for (NameId n : user_names) {
      const unsigned r = next() % 10;
      if (r < 3) continue;  // no value on this bar
      Value v = r == 3 ? Value::na() : r == 4 ? Value::boolean(bar % 2) : Value::number(bar * 10 + n);
      if (n == texts && r > 6) v = Value::string("t" + std::to_string(bar));
      store.variables.set(n, v);
      set_now.emplace(n, v);
    }
    commit_histories(store, names);

    const bool history_of[] = {true, false, late_is_history, late_is_history, true, true, false};
    for (std::size_t i = 0; i < std::size(user_names); ++i) {
      const NameId n = user_names[i];
      auto it = set_now.find(n);
      if (it != set_now.end()) model_kept[n] = debug_text(it->second);
      if (!history_of[i]) continue;
      std::vector<std::string>& h = model_histories[n];
      if (it != set_now.end())
        h.push_back(debug_text(it->second));
      else if (!h.empty())
        h.push_back(h.back());  // every value here is simple
    }
    model_histories[kNameClose].push_back(debug_text(Value::number(bar * 100 + kNameClose)));
    for (auto& [n, h] : model_histories) {
      // The cut every 500 commits.
      if ((bar + 1) % 500 == 0 && h.size() > 500) h.erase(h.begin(), h.end() - 500);
      const HistoryList* list = store.series_history_of(n);
      ASSERT_NE(list, nullptr) << names.text(n) << " at bar " << bar;
      ASSERT_EQ(list->size(), h.size()) << names.text(n) << " at bar " << bar;
      ASSERT_EQ(debug_text(list->back()), h.back()) << names.text(n) << " at bar " << bar;
      if (list->size() > 1) {
        ASSERT_EQ(debug_text((*list)[list->size() - 2]), h[h.size() - 2]) << names.text(n);
      }
    }
    for (const auto& [n, text] : model_kept) {
      const Value* kept = store.kept_values.find(n);
      ASSERT_NE(kept, nullptr) << names.text(n) << " at bar " << bar;
      ASSERT_EQ(debug_text(*kept), text) << names.text(n) << " at bar " << bar;
    }
    EXPECT_EQ(store.series_history_of(plain), nullptr);
    EXPECT_EQ(store.series_history_of(kept_only), nullptr);
    if (!late_is_history) {
      ASSERT_EQ(store.series_history_of(late_local), nullptr);
    }
  }
  for (auto& [n, h] : model_histories) {
    std::vector<std::string> read;
    for (const Value& v : *store.series_history_of(n)) read.push_back(debug_text(v));
    EXPECT_EQ(read, h) << names.text(n);
  }
}

TEST_F(BarCommitTest, ContainersAreSnapshotNotRepeated) {
  Value array = make_array_value({Value::number(1)});
  store.variables.set(x, array);
  commit_histories(store, names);
  // The bar after: the array changes; the history entry keeps its contents and refuses changes.
  array.array().items.mutate().push_back(Value::number(2));
  commit_histories(store, names);  // no value on this bar: no entry for a container
  const auto& h = *store.series_history_of(x);
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h[0].array().items.size(), 1u);
  EXPECT_TRUE(h[0].array().historical);
  // The kept container is the variable's own array; an earlier kept plain value is dropped.
  store.kept_values.set(plain, Value::number(3));
  store.variables.set(plain, make_map_value("string", "float"));
  commit_histories(store, names);
  EXPECT_EQ(store.kept_values.find(plain), nullptr);
  EXPECT_TRUE(store.kept_containers.find(plain)->is(ValueKind::Map));
  EXPECT_EQ(store.kept_containers.find(x)->array().items.size(), 2u);
}

TEST_F(BarCommitTest, SlotValues) {
  store.add_history_slot(3);
  store.record_slot(3, make_array_value({Value::number(1)}));
  store.record_slot(4, make_array_value({Value::number(1)}));
  store.record_slot(5, Value::number(9));
  commit_histories(store, names);
  for (std::uint32_t slot : {3u, 4u, 5u}) ASSERT_EQ(store.slot_histories[slot].size(), 1u);
  EXPECT_TRUE(store.slot_histories[3][0].array().historical);
  EXPECT_TRUE(store.slot_histories[4][0].is_na());  // an array slot without history keeps no array
  EXPECT_EQ(debug_text(store.slot_histories[5][0]), "Number(9.0)");
  EXPECT_FALSE(store.slot_values[5].has_value());
  EXPECT_EQ(store.written_slots.size(), 3u);  // emptied at the next bar start, not here
}

TEST_F(BarCommitTest, TrimsEveryFiveHundredCommits) {
  for (int i = 0; i < 1000; ++i) store.append_history(x, Value::number(i));
  NameId reserved = names.intern("reserved");
  store.add_history_name(reserved);
  for (int i = 0; i < 1000; ++i) store.append_history(reserved, Value::number(i));
  store.capacity_plan.history_capacity_by_name[reserved] = 700;
  for (int i = 0; i < 800; ++i) store.slot_histories[2].push_back(Value::number(0));
  for (int i = 0; i < 900; ++i) store.position_size_history.push_back(i);
  store.committed_bars = 498;
  store.variables.set(x, Value::number(-1));
  commit_histories(store, names);  // 499: no cut
  EXPECT_EQ(store.series_history_of(x)->size(), 1001u);
  EXPECT_EQ(store.position_size_history.size(), 900u);
  store.variables.set(x, Value::number(-2));
  commit_histories(store, names);  // 500: cut
  EXPECT_EQ(store.series_history_of(x)->size(), 500u);
  EXPECT_EQ(debug_text(store.series_history_of(x)->back()), "Number(-2.0)");
  EXPECT_EQ(store.series_history_of(reserved)->size(), 700u);
  EXPECT_EQ(store.slot_histories[2].size(), 500u);
  // The position sizes keep as many as an expression's past, the newest last.
  ASSERT_EQ(store.position_size_history.size(), 500u);
  EXPECT_EQ(store.position_size_history.front(), 400.0);
  EXPECT_EQ(store.position_size_history.back(), 899.0);
  store.variables.set(x, Value::number(-3));
  commit_histories(store, names);
  EXPECT_EQ(store.series_history_of(x)->size(), 501u);
}

// The cut keeps the newest values in order with their payloads: texts and arrays outlive the cut whether more
// or fewer values are dropped than kept, and a copy held elsewhere of a dropped one stays readable.
TEST_F(BarCommitTest, TrimKeepsTheNewestValuesWithTheirPayloads) {
  for (int i = 0; i < 1200; ++i) store.slot_histories[2].push_back(Value::string("s" + std::to_string(i)));
  for (int i = 0; i < 600; ++i) store.append_history(x, make_array_value({Value::number(i)}));
  const Value dropped_text = store.slot_histories[2][10];
  const Value dropped_array = store.series_history_of(x)->front();
  store.committed_bars = 499;
  store.variables.set(x, Value::string("last"));
  commit_histories(store, names);
  const auto& texts = store.slot_histories[2];
  ASSERT_EQ(texts.size(), 500u);
  for (std::size_t i = 0; i < texts.size(); ++i) ASSERT_EQ(texts[i].as_text(), "s" + std::to_string(700 + i));
  const auto& arrays = *store.series_history_of(x);
  ASSERT_EQ(arrays.size(), 500u);
  for (std::size_t i = 0; i + 1 < arrays.size(); ++i)
    ASSERT_EQ(debug_text(arrays[i].array().items[0]), "Number(" + std::to_string(101 + i) + ".0)");
  EXPECT_EQ(arrays.back().as_text(), "last");
  EXPECT_EQ(dropped_text.as_text(), "s10");
  EXPECT_EQ(debug_text(dropped_array.array().items[0]), "Number(0.0)");
}

// Histories that began with numbers (the first entry, the values of later bars, the repeated ones) and then
// took a text release it when the cut drops it.
TEST_F(BarCommitTest, TrimReleasesATextThatFollowedNumbers) {
  const Value probe = Value::string("probe");
  const auto refs = [&] { return static_cast<const RcObject*>(probe.payload_identity())->refs; };
  for (int bar = 0; bar < 1000; ++bar) {
    if (bar == 10) {
      store.variables.set(x, probe);
      store.record_slot(2, probe);
    } else if (bar % 3 != 0) {
      store.variables.set(x, Value::number(bar));
      store.record_slot(2, Value::number(bar));
    }
    commit_histories(store, names);
    store.reset_written_slots();
    // Numbers, first and repeated, leave the lists free of payloads, so that their cuts skip the releases.
    if (bar == 9) {
      EXPECT_TRUE(store.series_history_of(x)->payload_free());
      EXPECT_TRUE(store.slot_histories[2].payload_free());
    }
    if (bar == 998) {
      EXPECT_EQ(refs(), 3u);  // the probe and the entries of both histories
    }
  }
  EXPECT_EQ(store.series_history_of(x)->size(), 500u);
  EXPECT_EQ(refs(), 1u);
}

TEST_F(BarCommitTest, ScopedLocalsShareTheHistorySetting) {
  struct Case {
    const char* name;
    bool needs;
  };
  const Case cases[] = {
      {"__user_call_7_x", true}, {"__user_call_7_plain", false}, {"__user_call_", false},
      {"__user_call_7x", false}, {"x", true},                    {"__user_call_12_3_x", false},
  };
  for (const Case& c : cases) EXPECT_EQ(name_needs_history(store, names, names.intern(c.name)), c.needs) << c.name;
}

}  // namespace
}  // namespace duru
