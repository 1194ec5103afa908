// History lists: appends and front cuts read exactly like a vector whose cut moves the kept values down.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "interpreter/history_list.hpp"
#include "values/rc_object.hpp"

namespace duru {
namespace {

// The entry `depth` bars back as a history reference reads it (1 is the newest), or "na" past the list.
std::string read_at(std::size_t size, const Value* values, std::size_t depth) {
  if (depth == 0 || depth > size) return "na";
  const Value& v = values[size - depth];
  if (v.is_number()) return std::to_string(v.as_number());
  return std::string(v.as_text());
}

void expect_same_reads(const HistoryList& list, const std::vector<Value>& model, const std::string& where) {
  ASSERT_EQ(list.size(), model.size()) << where;
  ASSERT_EQ(list.empty(), model.empty()) << where;
  for (std::size_t depth = 1; depth <= model.size() + 1; ++depth)
    ASSERT_EQ(read_at(list.size(), list.data(), depth), read_at(model.size(), model.data(), depth))
        << where << ", depth " << depth;
}

// Schedules of cuts as the commit makes them: the default and a deep capacity, cut every 500 appends, and a
// bounded history cut whenever it passes twice its depth and a few more (which reuses the storage in front of
// the list, where a deep one grows it instead). The run is long enough for the list cut every 500 appends to
// move its values to the front of its storage too. Texts and numbers alternate, so that a misplaced or
// double-released payload shows; every other number goes in through push_number, the commit's way.
TEST(HistoryListTest, ReadsLikeTheMovingCutAtEveryPhase) {
  struct Schedule {
    std::size_t keep;
    std::size_t cut_above;  // the cut runs once the list holds more than this
    std::size_t cut_every;  // or every so many appends (0: never)
  };
  const Schedule schedules[] = {
      {500, 0, 500}, {5000, 0, 500}, {1, 10, 0}, {20, 48, 0}, {3, 0, 7}, {0, 0, 5}, {700, 0, 500},
  };
  for (const Schedule& s : schedules) {
    const std::string name = "keep " + std::to_string(s.keep) + " every " + std::to_string(s.cut_every);
    HistoryList list;
    std::vector<Value> model;
    for (std::size_t i = 1; i <= 20000; ++i) {
      const Value v = i % 2 ? Value::number(static_cast<double>(i)) : Value::string("t" + std::to_string(i));
      if (i % 4 == 1)
        list.push_number(Value::number(static_cast<double>(i)));
      else
        list.push_back(v);
      model.push_back(v);
      ASSERT_EQ(read_at(list.size(), list.data(), 1), read_at(model.size(), model.data(), 1)) << name;
      const bool cut = (s.cut_every && i % s.cut_every == 0) || (s.cut_above && model.size() > s.cut_above);
      if (!cut) continue;
      expect_same_reads(list, model, name + ", before the cut at " + std::to_string(i));
      list.keep_newest(s.keep);
      if (model.size() > s.keep) model.erase(model.begin(), model.end() - static_cast<std::ptrdiff_t>(s.keep));
      expect_same_reads(list, model, name + ", after the cut at " + std::to_string(i));
    }
    expect_same_reads(list, model, name + ", at the end");
  }
}

// A cut releases what it drops at once (a text held elsewhere is then held only there), keeps a list no
// longer than the kept count as it is, and a moved list takes the values, cut front and all.
TEST(HistoryListTest, CutReleasesAtOnceAndMovesKeepTheValues) {
  const Value probe = Value::string("probe");
  const auto refs = [&] { return static_cast<const RcObject*>(probe.payload_identity())->refs; };
  HistoryList list;
  list.push_back(probe);
  for (int i = 0; i < 9; ++i) list.push_back(Value::number(i));
  EXPECT_EQ(refs(), 2u);
  list.keep_newest(20);
  EXPECT_EQ(list.size(), 10u);
  EXPECT_EQ(list.front().as_text(), "probe");
  list.keep_newest(9);
  EXPECT_EQ(refs(), 1u);
  ASSERT_EQ(list.size(), 9u);
  EXPECT_EQ(list.front().as_number(), 0.0);

  list.push_back(probe);
  HistoryList moved(std::move(list));
  EXPECT_TRUE(list.empty());  // NOLINT(bugprone-use-after-move): a moved list is left empty
  ASSERT_EQ(moved.size(), 10u);
  EXPECT_EQ(moved.back().as_text(), "probe");
  EXPECT_EQ(moved[0].as_number(), 0.0);
  EXPECT_EQ(refs(), 2u);
  moved.clear();
  EXPECT_EQ(refs(), 1u);
  EXPECT_TRUE(moved.empty());
  moved.push_back(Value::number(4));
  EXPECT_EQ(moved.back().as_number(), 4.0);
}

// A bar without a value repeats the last entry, appending one of the list's own values: through every growth
// of the storage, and through the reuse of its front after a cut.
TEST(HistoryListTest, RepeatsItsOwnLastValueWhileTheStorageMoves) {
  HistoryList list;
  list.push_back(Value::string("first"));
  for (int i = 0; i < 200; ++i) list.push_back(list.back());
  list.keep_newest(3);
  for (int i = 0; i < 400; ++i) list.push_back(list.back());
  ASSERT_EQ(list.size(), 403u);
  for (const Value& v : list) ASSERT_EQ(v.as_text(), "first");
}

// A list that took only numbers, bools and na is cut and cleared without a look at what it drops; every way a
// payload can come in (an append of either kind, a write through the newest entry, a move of the list) makes
// the cut and the clear release it again, whether it is dropped by the cut or by the clear.
TEST(HistoryListTest, ListsWithoutPayloadsSkipTheReleaseOfWhatTheyDrop) {
  const Value probe = Value::string("probe");
  const auto refs = [&] { return static_cast<const RcObject*>(probe.payload_identity())->refs; };
  using Admit = void (*)(HistoryList&, const Value&);
  const std::pair<const char*, Admit> ways[] = {
      {"copied in", [](HistoryList& l, const Value& p) { l.push_back(p); }},
      {"moved in", [](HistoryList& l, const Value& p) { l.push_back(Value(p)); }},
      {"written over the newest",
       [](HistoryList& l, const Value& p) {
         l.push_number(Value::number(0));
         l.back() = p;
       }},
      {"in a moved list",
       [](HistoryList& l, const Value& p) {
         HistoryList other;
         other.push_number(Value::number(0));
         other.push_back(p);
         l = std::move(other);
       }},
  };
  for (const auto& [name, admit] : ways) {
    for (const bool by_clear : {false, true}) {
      HistoryList list;
      for (int i = 0; i < 5; ++i) list.push_number(Value::number(i));
      EXPECT_TRUE(list.payload_free()) << name;
      admit(list, probe);
      EXPECT_FALSE(list.payload_free()) << name;
      EXPECT_EQ(refs(), 2u) << name;
      for (int i = 0; i < 20; ++i) list.push_number(Value::number(i));
      if (by_clear)
        list.clear();
      else
        list.keep_newest(3);
      EXPECT_EQ(refs(), 1u) << name << (by_clear ? ", cleared" : ", cut");
    }
  }

  // Numbers appended either way, bools and na read as the same values through growth, cuts and the reuse of
  // the front.
  HistoryList list;
  std::vector<Value> model;
  for (int i = 0; i < 3000; ++i) {
    const double d = i % 3 ? i * 0.5 : -i;
    const Value v = i % 7 == 0 ? Value::na() : i % 5 == 0 ? Value::boolean(i % 2) : Value::number(d);
    if (v.is_number() && i % 2)
      list.push_number(v);
    else
      list.push_back(v);
    model.push_back(v);
    if (i % 500 == 499) {
      list.keep_newest(100);
      model.erase(model.begin(), model.end() - 100);
    }
  }
  EXPECT_TRUE(list.payload_free());
  ASSERT_EQ(list.size(), model.size());
  for (std::size_t i = 0; i < model.size(); ++i) {
    ASSERT_EQ(list[i].kind(), model[i].kind()) << i;
    if (model[i].is_number()) {
      ASSERT_EQ(list[i].as_number(), model[i].as_number()) << i;
    } else if (model[i].is_bool()) {
      ASSERT_EQ(list[i].as_bool(), model[i].as_bool()) << i;
    }
  }
}

}  // namespace
}  // namespace duru
