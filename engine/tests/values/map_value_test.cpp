// Map storage: the key index against a plain list of pairs over long runs of puts and removes, and copies
// that share pair data until one side changes.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "values/map_value.hpp"

namespace duru {
namespace {

// The reference: pairs in insertion order, found by a linear search with the same key rules.
struct PlainMap {
  std::vector<std::pair<MapKey, double>> pairs;
  std::optional<std::size_t> find(const MapKey& k) const {
    for (std::size_t i = 0; i < pairs.size(); ++i)
      if (pairs[i].first == k) return i;
    return std::nullopt;
  }
};

// Keys of every kind, with -0 and 0 (one key), 1 and 1.0, and texts that differ in one byte.
std::vector<Value> key_values() {
  std::vector<Value> keys{Value::number(0.0), Value::number(-0.0), Value::boolean(true), Value::boolean(false),
                          Value::string(""), Value::string("a"), Value::string("b")};
  for (int i = 1; i < 400; ++i) keys.push_back(Value::number(i * 0.5));
  for (int i = 0; i < 200; ++i) keys.push_back(Value::string("key number " + std::to_string(i)));
  return keys;
}

void expect_same(const MapStorage& map, const PlainMap& plain, const std::vector<Value>& keys) {
  ASSERT_EQ(map.pairs().size(), plain.pairs.size());
  for (std::size_t i = 0; i < plain.pairs.size(); ++i) {
    ASSERT_EQ(*map_key_of(map.pairs()[i].first), plain.pairs[i].first) << i;
    ASSERT_EQ(map.pairs()[i].second.as_number(), plain.pairs[i].second) << i;
  }
  for (const Value& key : keys) {
    const MapKey k = *map_key_of(key);
    std::optional<std::uint64_t> at = map_key_index(*map.data, k);
    std::optional<std::size_t> expected = plain.find(k);
    ASSERT_EQ(at.has_value(), expected.has_value());
    if (at) {
      ASSERT_EQ(*at, *expected);
    }
  }
}

// Tens of thousands of random puts (new keys and replacements) and removes, with the index grown, runs of
// neighbouring slots emptied from the middle and positions moved down; a copy taken midway keeps its pairs.
TEST(MapValueTest, IndexFindsWhatAPlainListFinds) {
  const std::vector<Value> keys = key_values();
  std::mt19937 random(7);
  Value map = make_map_value("float", "float");
  PlainMap plain;
  std::optional<Value> copy;
  PlainMap copied;
  for (int step = 0; step < 20000; ++step) {
    const Value& key = keys[random() % keys.size()];
    const MapKey k = *map_key_of(key);
    if (random() % 3 == 0) {
      std::optional<Value> removed = map_remove(map.map(), k);
      std::optional<std::size_t> at = plain.find(k);
      ASSERT_EQ(removed.has_value(), at.has_value());
      if (at) {
        EXPECT_EQ(removed->as_number(), plain.pairs[*at].second);
        plain.pairs.erase(plain.pairs.begin() + static_cast<std::ptrdiff_t>(*at));
      }
    } else {
      const double v = step;
      ASSERT_TRUE(map_insert(map.map(), key, Value::number(v)));
      if (auto at = plain.find(k))
        plain.pairs[*at].second = v;
      else
        plain.pairs.emplace_back(k, v);
    }
    if (step == 9000) {
      copy = copy_map_value(map);
      copied = plain;
    }
    if (step % 97 == 0) expect_same(map.map(), plain, keys);
  }
  expect_same(map.map(), plain, keys);
  expect_same(copy->map(), copied, keys);
}

// Removing down to nothing and filling again: every key is found again at its new place.
TEST(MapValueTest, EmptiedMapFillsAgain) {
  const std::vector<Value> keys = key_values();
  Value map = make_map_value("float", "float");
  PlainMap plain;
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      ASSERT_TRUE(map_insert(map.map(), keys[i], Value::number(static_cast<double>(i))));
      const MapKey k = *map_key_of(keys[i]);
      if (auto at = plain.find(k))
        plain.pairs[*at].second = static_cast<double>(i);
      else
        plain.pairs.emplace_back(k, static_cast<double>(i));
    }
    expect_same(map.map(), plain, keys);
    for (std::size_t i = keys.size(); i-- > 0;) {
      const MapKey k = *map_key_of(keys[i]);
      if (auto at = plain.find(k)) plain.pairs.erase(plain.pairs.begin() + static_cast<std::ptrdiff_t>(*at));
      map_remove(map.map(), k);
    }
    expect_same(map.map(), plain, keys);
  }
}

}  // namespace
}  // namespace duru
