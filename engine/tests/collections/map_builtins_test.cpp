// Maps: construction, the function and method forms, key rules, copies, the pair limit and every message.
#include <gtest/gtest.h>

#include "collections/array_script.hpp"

namespace duru::testing {
namespace {

// Runs map scripts for one bar and compares the printed variable or the first error with an exact
// text. The first group starts each script with a ready map from strings to floats and covers
// order, sharing and call forms; the second lets each script declare its own map, since the
// declared types and the language version are what it varies. The last group fills a map to its
// limit. Maps are shared by assignment and separated only by a copy, which several rows rely on.
struct Case {
  const char* body;
  const char* expected;  // the text of x, or the error
};

void run_cases(const std::vector<Case>& cases, unsigned version = 5) {
  CollectionRun run;
  run.version = version;
  // Every body can use m, an empty map, without declaring it.
  for (const Case& c : cases)
    EXPECT_EQ(run_collection_script(std::string("m = map.new<string, float>()\n") + c.body, {"x"}, run),
              c.expected)
        << c.body;
}

TEST(MapBuiltinsTest, PairsKeepInsertionOrderAndSharing) {
  // Replacing a value keeps the pair's place, so "a" stays first after its second put; put_all
  // follows the same rule, so "q" keeps its place with the value 6 and the new "a" goes last. The
  // loop row shows that iteration reaches pairs added while it runs: "a" adds "a2", which adds
  // "a22", then "a222", and only the break at four pairs ends it.
  run_cases({
      {"map.put(m, \"a\", 1)\nmap.put(m, \"b\", 2)\nmap.put(m, \"a\", 3)\nx = m\n", "x={\"a\": 3, \"b\": 2}"},
      {"map.put(m, \"a\", 1)\nmap.put(m, \"b\", 2)\nx = array.concat(map.keys(m), map.values(m))\n",
       "x=[\"a\", \"b\", 1, 2]"},
      {"map.put(m, \"a\", 3)\nmap.put(m, \"b\", 2)\ny = map.remove(m, \"a\")\nx = array.from(y, map.size(m))\n",
       "x=[3, 1]"},
      {"map.put(m, \"a\", 3)\nmap.put(m, \"b\", 2)\nmap.put(m, \"c\", 1)\nmap.remove(m, \"a\")\n"
       "map.put(m, \"c\", 7)\nx = m\n",
       "x={\"b\": 2, \"c\": 7}"},
      {"map.put(m, \"a\", 3)\nmap.remove(m, \"a\")\nx = map.get(m, \"a\")\n", "x=na"},
      {"x = map.remove(m, \"zz\")\n", "x=na"},
      {"map.put(m, \"a\", 1)\nx = array.from(map.contains(m, \"a\"), map.contains(m, \"b\"))\n", "x=[true, false]"},
      {"map.put(m, \"a\", 1)\nc = map.copy(m)\nmap.put(c, \"z\", 9)\nx = m\n", "x={\"a\": 1}"},
      {"map.put(m, \"a\", 1)\nc = m.copy()\nmap.put(m, \"z\", 9)\nx = c\n", "x={\"a\": 1}"},
      {"m2 = m\nmap.put(m2, \"z\", 9)\nx = m\n", "x={\"z\": 9}"},
      {"map.put(m, \"a\", 1)\nm.clear()\nx = m.size()\n", "x=0"},
      {"m.put(\"k\", 4)\nm.put(key = \"j\", value = 5)\nx = m.get(\"k\") + m.get(key = \"j\")\n", "x=9"},
      {"map.put(m, \"a\", 1)\nx = map.get(id = m, key = \"a\")\n", "x=1"},
      {"map.put(m, \"a\", 1)\nx = map.get(key = \"a\", id = m)\n", "x=1"},
      {"b = map.new<string, float>()\nmap.put(b, \"a\", 5)\nmap.put(b, \"q\", 6)\nmap.put(m, \"q\", 1)\n"
       "map.put(m, \"z\", 2)\nmap.put_all(m, b)\nx = m\n",
       "x={\"q\": 6, \"z\": 2, \"a\": 5}"},
      {"map.put(m, \"a\", 1)\nmap.put_all(m, m)\nx = m\n", "x={\"a\": 1}"},
      {"map.put(m, \"a\", 1)\nfor [k, v] in m\n    map.put(m, k + \"2\", v + 1)\n    if map.size(m) > 3\n"
       "        break\nx = m\n",
       "x={\"a\": 1, \"a2\": 2, \"a22\": 3, \"a222\": 4}"},
  });
}

TEST(MapBuiltinsTest, KeysAndDeclaredTypes) {
  CollectionRun v5;
  // Unlike run_cases, this adds no map line before the body, so each script declares what it
  // needs.
  auto run = [&](const char* body, const CollectionRun& r) { return run_collection_script(body, {"x"}, r); };
  struct TypedCase {
    const char* body;
    const char* expected;
  };
  // Float keys are matched by number: -0.0 replaces the value under 0, and 1.0 the one under 1,
  // which leaves two pairs. The result of 1 / 0 counts as a missing key. A map with color keys can
  // be created and measured, and the error comes only once a key is used. For a bool map, an
  // absent key reads as false instead of na. When both maps given to put_all are na, the message
  // is about the first.
  const TypedCase cases[] = {
      {"m = map.new<float, int>()\nmap.put(m, 0, 1)\nmap.put(m, -0.0, 2)\nmap.put(m, 1, 3)\nmap.put(m, 1.0, 4)\n"
       "x = m\n",
       "x={0: 2, 1: 4}"},
      {"m = map.new<int, bool>()\nx = array.from(map.get(m, 5), map.remove(m, 5))\n", "x=[false, false]"},
      {"m = map.new<int, float>()\nmap.put(m, 1.5, 1)\n", "error: map element does not match declared type int"},
      {"m = map.new<int, float>()\nmap.put(m, na, 1)\n",
       "error: map keys must be non-missing values of a supported value type"},
      {"m = map.new<float, float>()\nmap.put(m, 1 / 0, 1)\n",
       "error: map keys must be non-missing values of a supported value type"},
      {"m = map.new<color, int>()\nx = map.size(m)\n", "x=0"},
      {"m = map.new<color, int>()\nx = map.contains(m, color.red)\n",
       "error: map keys must be non-missing values of a supported value type"},
      {"m = map.new<string, int>()\nmap.put(m, \"a\", 1.5)\n",
       "error: map element does not match declared type int"},
      {"m = map.new<string, string>()\nmap.put(m, \"a\", 1)\n",
       "error: map element does not match declared type string"},
      {"m = map.new<string, bool>()\nmap.put(m, \"k\", na)\nx = map.size(m)\n", "x=1"},
      {"m = map.new<string, array<float>>()\n", "error: unsupported map value type: array<float>"},
      {"m = map.new<string, matrix<float>>()\n", "error: unsupported map value type: matrix<float>"},
      {"m = map.new<array<float>, float>()\n", "error: map keys require a value type"},
      {"m = map.new<string>()\n", "error: map.new requires exactly two type arguments and no value arguments"},
      {"m = map.new<string, float>(1)\n",
       "error: map.new requires exactly two type arguments and no value arguments"},
      {"enum E\n    a\n    b\nm = map.new<E, E>()\nmap.put(m, E.a, E.b)\nx = map.size(m)\n", "x=1"},
      {"type P\n    float v\nm = map.new<string, P>()\nmap.put(m, \"p\", P.new(1))\nx = map.size(m)\n", "x=1"},
      {"type P\n    float v\nm = map.new<string, P>()\nmap.put(m, \"p\", 1)\n",
       "error: map element does not match declared type P"},
      {"m = map.new<string, float>()\nx = map.foo(m)\n", "error: unsupported map method: foo"},
      {"m = map.new<string, float>()\nx = map.get(id = m, \"a\")\n", "error: map.get requires a key"},
      {"x = map.size()\n", "error: map.size requires a map id"},
      {"x = map.size(na)\n", "error: map.size requires a non-na map id"},
      {"x = map.put_all(na, na)\n", "error: map.put_all requires a non-na map id"},
      {"m = map.new<string, float>()\nx = map.put(m, \"a\")\n", "error: map.put requires a value"},
      {"m = map.new<string, float>()\nx = map.put_all(m)\n", "error: map.put_all requires a second map"},
      {"m = map.new<string, float>()\nx = map.put_all(m, 1)\n", "error: map.put_all requires a non-na second map"},
      {"m = map.new<string, float>()\nb = map.new<string, int>()\nx = map.put_all(m, b)\n",
       "error: map.put_all requires matching key/value types"},
  };
  for (const TypedCase& c : cases) EXPECT_EQ(run(c.body, v5), c.expected) << c.body;

  CollectionRun v6;
  v6.version = 6;
  // Version 6 refuses na as a bool value, which version 5 accepts above; a float value may still
  // be na, as the next check shows.
  EXPECT_EQ(run("m = map.new<string, bool>()\nmap.put(m, \"k\", na)\n", v6), "error: invalid missing map element");
  EXPECT_EQ(run("m = map.new<string, float>()\nmap.put(m, \"k\", na)\nx = map.size(m)\n", v6), "x=1");
  CollectionRun v4;
  v4.version = 4;
  EXPECT_EQ(run("m = map.new<string, float>()\n", v4), "error: maps require Duru v5 or later");
  CollectionRun none;
  // With 0 no version line is written, and such a script is refused maps just like one that
  // declares version 4.
  none.version = 0;
  EXPECT_EQ(run("m = map.new<string, float>()\n", none), "error: maps require Duru v5 or later");
}

// 50000 pairs: replacing a value passes, a new key fails and leaves the map as it was; put_all keeps the pairs
// it put before the failure.
TEST(MapBuiltinsTest, PairLimit) {
  // The loop's end is inclusive, so keys 0 to 49999 make exactly 50000 pairs and the map is full.
  const std::string fill =
      "m = map.new<int, int>()\nfor i = 0 to 49999\n    map.put(m, i, i)\n";
  // Key 7 is already there, so the put needs no room and the size stays at 50000.
  EXPECT_EQ(run_array_script(fill + "map.put(m, 7, -1)\nx = array.from(map.size(m), map.get(m, 7))\n", {"x"}),
            "x=[50000, -1]");
  // Key 50000 is the first one the fill did not use, so this put would need a 50001st pair.
  EXPECT_EQ(run_array_script(fill + "map.put(m, 50000, 1)\n", {"x"}),
            "error: map cannot contain more than 50000 key-value pairs");
  // Key 1 exists in m and only has its value replaced; -1 and -2 are new, so put_all runs into the
  // same limit as a single put.
  EXPECT_EQ(run_array_script(fill + "b = map.new<int, int>()\nmap.put(b, 1, 5)\nmap.put(b, -1, 6)\n"
                                    "map.put(b, -2, 7)\nmap.put_all(m, b)\n",
                             {"x"}),
            "error: map cannot contain more than 50000 key-value pairs");
}

}  // namespace
}  // namespace duru::testing
