// Collections across bars and across the reruns of a recalculated bar: what is rolled back, what varip keeps,
// and how variables holding one storage part at the next bar.
#include <gtest/gtest.h>

#include "collections/array_script.hpp"
#include "setup/offline_run.hpp"

namespace duru::testing {
namespace {

// Every bar runs four times: fills in the first three stretches of its path each cause a rerun.
CollectionRun reruns(int bars) {
  CollectionRun run;
  run.bars = bars;
  run.fill_segments = {0, 1, 2};
  return run;
}

TEST(CollectionStateTest, RerunsRollBackAllButVarip) {
  struct Case {
    const char* body;
    int bars;
    const char* expected;
  };
  const Case cases[] = {
      // A put made on one run is gone at the next; the varip map keeps every run's put.
      {"var m = map.new<float, float>()\nvarip mv = map.new<float, float>()\nvarip runs = 0\nruns += 1\n"
       "map.put(m, runs, 1)\nmap.put(mv, runs, 1)\nx = array.from(map.size(m), map.size(mv))\n",
       3, "x=[3, 12]"},
      {"var a = array.new<float>()\nvarip av = array.new<float>()\narray.push(a, 1)\narray.push(av, 1)\n"
       "x = array.from(array.size(a), array.size(av))\n",
       3, "x=[3, 12]"},
      // A user-type object keeps its varip field and rolls back the other, held plain or varip. (On the first
      // bar a plain variable's object is made anew by every run; a varip variable's is made once and not yet
      // captured, so it keeps all of that bar's changes.)
      {"type T\n    float a = 0\n    varip float b = 0\nvar t = T.new(0, 0)\nt.a += 1\nt.b += 1\n"
       "x = array.from(t.a, t.b)\n",
       2, "x=[2, 5]"},
      {"type T\n    float a = 0\n    varip float b = 0\nvarip t = T.new(0, 0)\nt.a += 1\nt.b += 1\n"
       "x = array.from(t.a, t.b)\n",
       2, "x=[5, 8]"},
      // An array inside an array is rolled back with it; inside a varip array it keeps every run's push.
      {"var outer = array.new<array<float>>()\nif array.size(outer) == 0\n    array.push(outer, array.new<float>())\n"
       "array.push(array.get(outer, 0), 1)\nx = array.size(array.get(outer, 0))\n",
       2, "x=2"},
      {"varip outer = array.new<array<float>>()\nif array.size(outer) == 0\n    array.push(outer, array.new<float>())\n"
       "array.push(array.get(outer, 0), 1)\nx = array.size(array.get(outer, 0))\n",
       2, "x=8"},
      // A slice view pushed through on a run gets its window back with its root's elements.
      {"var a = array.from(1, 2, 3)\nvar s = array.slice(a, 0, 2)\narray.push(s, 9)\n"
       "x = array.concat(array.copy(s), a)\n",
       2, "x=[1, 2, 9, 9, 1, 2, 9, 9, 3]"},
      // Two variables holding one array: captured and restored once.
      {"var a = array.new<float>()\nvar b = a\narray.push(b, 1)\nx = array.from(array.size(a), array.size(b))\n",
       1, "x=[1, 1]"},
  };
  for (const Case& c : cases) EXPECT_EQ(run_collection_script(c.body, {"x"}, reruns(c.bars)), c.expected) << c.body;
}

// Intended: two non-varip variables holding one array or map share it within a bar (a change through either
// shows through both); from the next bar's per-bar copies on each holds its own storage.
TEST(CollectionStateTest, SharedStoragePartsAtTheNextBar) {
  const char* array_body =
      "var a = array.new<float>()\nvar b = a\narray.push(a, bar_index)\nx = array.from(array.size(a), "
      "array.size(b))\n";
  EXPECT_EQ(run_array_script(array_body, {"x"}, 1), "x=[1, 1]");
  EXPECT_EQ(run_array_script(array_body, {"x"}, 2), "x=[2, 1]");
  const char* map_body =
      "var a = map.new<float, float>()\nvar b = a\nmap.put(a, bar_index, 1)\nx = array.from(map.size(a), "
      "map.size(b))\n";
  EXPECT_EQ(run_array_script(map_body, {"x"}, 1), "x=[1, 1]");
  EXPECT_EQ(run_array_script(map_body, {"x"}, 2), "x=[2, 1]");
  // History: last bar's map keeps its contents while this bar changes the live one.
  EXPECT_EQ(run_array_script("var m = map.new<float, float>()\nmap.put(m, bar_index, 1)\nx = bar_index > 0 ? map.size(m[1]) : -1\n",
                             {"x"}, 3),
            "x=2");
}

// At each bar's start an object's array field gets a cell of its own, so a holder of the old cell (here a
// varip variable, which keeps its cell) stops seeing the field's later changes; a varip field keeps its cell.
TEST(CollectionStateTest, ObjectArrayFieldsGetFreshCellsEachBar) {
  const char* plain =
      "type T\n    array<float> a\nvar t = T.new(array.new<float>())\nvarip keep = t.a\narray.push(t.a, 1)\n"
      "x = array.from(array.size(t.a), array.size(keep))\n";
  EXPECT_EQ(run_array_script(plain, {"x"}, 1), "x=[1, 1]");
  EXPECT_EQ(run_array_script(plain, {"x"}, 3), "x=[3, 1]");
  const char* varip_field =
      "type T\n    varip array<float> a\nvar t = T.new(array.new<float>())\nvarip keep = t.a\n"
      "array.push(t.a, 1)\nx = array.from(array.size(t.a), array.size(keep))\n";
  EXPECT_EQ(run_array_script(varip_field, {"x"}, 3), "x=[3, 3]");
}

// The same parting reaches array fields along any path of objects, arrays and fields, and the scalar-only
// types beside them change nothing.
TEST(CollectionStateTest, ObjectArrayFieldsPartAlongNestedPaths) {
  struct Case {
    const char* body;
    const char* expected;
  };
  const Case cases[] = {
      // Through a field of another declared type.
      {"type Q\n    array<float> a\ntype T\n    float v\n    Q q\nvar t = T.new(1, Q.new(array.new<float>()))\n"
       "varip keep = t.q.a\narray.push(t.q.a, 1)\nx = array.from(array.size(t.q.a), array.size(keep))\n",
       "x=[3, 1]"},
      // Through a kept array of objects, with a scalar-only type beside it.
      {"type P\n    float v\ntype Q\n    array<float> a\nvar ps = array.new<P>()\narray.push(ps, P.new(close))\n"
       "var qs = array.from(Q.new(array.new<float>()))\nvarip keep = array.get(qs, 0).a\n"
       "array.push(array.get(qs, 0).a, 1)\nx = array.from(array.size(array.get(qs, 0).a), array.size(keep), "
       "array.size(ps))\n",
       "x=[3, 1, 3]"},
      // Through a kept map's value.
      {"type Q\n    array<float> a\nvar m = map.new<int, Q>()\nif bar_index == 0\n"
       "    map.put(m, 7, Q.new(array.new<float>()))\nvarip keep = map.get(m, 7).a\narray.push(map.get(m, 7).a, 1)\n"
       "x = array.from(array.size(map.get(m, 7).a), array.size(keep))\n",
       "x=[3, 1]"},
      // Through a short kept array, while a longer kept list takes the field's array on every bar: each entry
      // keeps the element its bar set.
      {"type Q\n    array<float> a\nvar qs = array.from(Q.new(array.new<float>(1)))\n"
       "var list = array.new<array<float>>()\narray.set(array.get(qs, 0).a, 0, bar_index)\n"
       "array.push(list, array.get(qs, 0).a)\n"
       "x = array.from(array.get(array.get(list, 0), 0), array.get(array.get(list, 1), 0), array.size(list))\n",
       "x=[0, 1, 3]"},
  };
  for (const Case& c : cases) EXPECT_EQ(run_array_script(c.body, {"x"}, 3), c.expected) << c.body;
}

// Only objects whose array fields gained a holder are looked at when a bar starts; each case changes the
// holders of a field on one bar and leaves the field alone on the next, so a path that goes unseen shows
// in the size read on the last bar.
TEST(CollectionStateTest, FieldsPartAfterEveryWayTheyGainAHolder) {
  struct Case {
    const char* body;
    const char* expected;
  };
  const std::string t = "type T\n    array<float> a\n";
  const Case cases[] = {
      // Read through a path into a varip variable on bar 3: parted at bar 4, pushes from then on stay out.
      {"var t = T.new(array.new<float>())\nvarip array<float> k = na\nif bar_index == 3\n    k := t.a\n"
       "if bar_index >= 3\n    array.push(k, 1)\nx = bar_index == 5 ? array.size(t.a) : -1\n",
       "x=1"},
      // Read as a member of a call's result.
      {"var ts = array.from(T.new(array.new<float>()))\nvarip array<float> k = na\nif bar_index == 3\n"
       "    k := array.get(ts, 0).a\nif bar_index >= 3\n    array.push(k, 1)\n"
       "x = bar_index == 5 ? array.size(array.get(ts, 0).a) : -1\n",
       "x=1"},
      // A varip array stored into the field.
      {"var t = T.new(array.new<float>())\nvarip k = array.new<float>()\narray.push(k, 1)\nif bar_index == 3\n"
       "    t.a := k\nx = bar_index == 5 ? array.size(t.a) : -1\n",
       "x=4"},
      // A new object made over a varip array.
      {"varip k = array.new<float>()\nvar T t = na\narray.push(k, 1)\nif bar_index == 3\n    t := T.new(k)\n"
       "x = bar_index == 5 ? array.size(t.a) : -1\n",
       "x=4"},
      // A copy sharing the field's array, made both ways.
      {"var t = T.new(array.new<float>())\nvar T u = na\nif bar_index != 3\n    array.push(t.a, 1)\n"
       "if bar_index == 3\n    u := T.copy(t)\nx = bar_index == 5 ? array.size(u.a) : -1\n",
       "x=3"},
      {"var t = T.new(array.new<float>())\nvar T u = na\nif bar_index != 3\n    array.push(t.a, 1)\n"
       "if bar_index == 3\n    u := t.copy()\nx = bar_index == 5 ? array.size(u.a) : -1\n",
       "x=3"},
  };
  for (const Case& c : cases) EXPECT_EQ(run_array_script(t + c.body, {"x"}, 6), c.expected) << c.body;
}

// An object reached only through a variable's history is left alone, though its field was read this bar;
// if it becomes reachable later, without its field being read again, it parts then.
TEST(CollectionStateTest, FieldsOfObjectsOnlyInHistoryKeepTheirHolders) {
  const std::string t = "type T\n    array<float> a\nt = T.new(array.new<float>())\nvarip array<float> k = na\n";
  // On bar 2, k takes the array of bar 0's object; pushes through k keep showing in that object's field.
  EXPECT_EQ(run_array_script(t + "if bar_index == 2\n    k := t[2].a\nif bar_index >= 2\n    array.push(k, 1)\n"
                                 "x = bar_index == 4 ? array.size(t[4].a) : -1\n",
                             {"x"}, 5),
            "x=3");
  // Held by a var from bar 4 on: its field parts from k at bar 5.
  EXPECT_EQ(run_array_script(t + "var T held = na\nif bar_index == 2\n    k := t[2].a\nif bar_index == 4\n"
                                 "    held := t[4]\nif bar_index >= 2\n    array.push(k, 1)\n"
                                 "x = bar_index == 7 ? array.size(held.a) : -1\n",
                             {"x"}, 8),
            "x=3");
}

// The same through a whole run with the library's own constructor and copy: an entry's quantity on bar 5
// shows the field's size after the array it was made over, or shares with the copied object, changed on
// bar 4.
TEST(CollectionStateTest, FieldsPartAfterConstructionAndCopyInAWholeRun) {
  const std::string head =
      "//@version=5\nstrategy(\"k\", initial_capital = 1e12)\ntype T\n    array<float> a\n"
      "varip k = array.new<float>()\narray.push(k, 1)\n";
  const std::string entry = "if bar_index == 5\n    strategy.entry(\"x\", strategy.long, qty = array.size(t.a))\n";
  const struct {
    const char* made;
    double quantity;
  } cases[] = {
      {"var T t = na\nif bar_index == 3\n    t := T.new(a = k)\n", 4},
      {"var T u = na\nvar T t = na\nif bar_index == 2\n    u := T.new(k)\nif bar_index == 3\n    t := u.copy()\n"
       "if bar_index == 4\n    array.push(u.a, 1)\n", 3},
  };
  std::vector<Candle> candles;
  for (std::int64_t i = 0; i < 7; ++i) candles.push_back(Candle{1704067200000 + i * 3600000, 10, 11, 9, 10, 1});
  for (const auto& c : cases) {
    ChartBinding chart;
    chart.symbol = "SIM";
    auto run = run_offline(head + c.made + entry, candles, chart, std::nullopt);
    ASSERT_TRUE(run) << run.error().to_string();
    ASSERT_EQ(run->open_trades.size(), 1u) << c.made;
    EXPECT_EQ(run->open_trades[0].quantity, c.quantity) << c.made;
  }
}

}  // namespace
}  // namespace duru::testing
