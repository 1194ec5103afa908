// The storage behind a Map value: a cell shared by every copy of the value, over pair data that several
// cells may share until one of them changes it.
//
// A map is a reference: copying the Value shares the cell, so a put through one copy is seen through all.
// map.copy, the per-bar copies a variable keeps and the saved states of intrabar reruns take a new cell over
// the same `MapData` and copy no pairs; the first change through a cell whose data is shared gives that cell
// its own copy (`unshare_map_data`), so a copy never changes when the live map does. Listings follow `pairs`
// (insertion order); the index only answers where a key is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/error.hpp"
#include "values/rc_object.hpp"
#include "values/value.hpp"

namespace duru {

inline constexpr std::size_t kMapPairLimit = 50000;
static_assert(kMapPairLimit < 0xFFFF, "a pair's position must fit the index's slots");

// The compared form of a key: a finite number (-0 as +0, compared by its bits, so 1 and 1.0 are one key), a
// bool or a text. A number never equals a bool or a text. A text key views the text of the value it was
// formed from, which must outlive it.
struct MapKey {
  enum class Kind : std::uint8_t { Number, Bool, Text };
  Kind kind = Kind::Number;
  std::uint64_t bits = 0;  // the number's bits, or the bool
  std::string_view text;

  bool operator==(const MapKey&) const = default;
};

// Where each key's pair is. Open addressing with linear probing over a power-of-two table at most four
// fifths full. A slot is four bytes: 16 bits of the key's hash and the pair's position plus one (0: empty;
// a map holds at most 50000 pairs), so the index of a full map is a quarter of a megabyte, a lookup reads one
// run of slots and then only the pairs whose hash bits match, and copying the index is one block copy. The
// hash is keyed per map, so that the placement of keys cannot be predicted from outside.
class MapIndex {
 public:
  using Pairs = std::vector<std::pair<Value, Value>>;

  MapIndex();

  // The key's position in `pairs` (the list this index describes), or none.
  std::optional<std::uint64_t> find(const Pairs& pairs, const MapKey& key) const;
  // Records that the key, known to be absent, is at `position`; `pairs` holds the keys already recorded.
  void insert(const Pairs& pairs, const MapKey& key, std::uint64_t position);
  // Forgets the key at `position` (known present) and moves the positions after it down by one, as erasing
  // that pair from `pairs` (not yet erased) does.
  void erase(const Pairs& pairs, std::uint64_t position);
  void clear();

 private:
  std::uint32_t hash(const MapKey& key) const;
  std::uint32_t hash_at(const Pairs& pairs, std::uint32_t slot) const;
  void place(std::uint32_t hash, std::uint32_t position);
  void grow(const Pairs& pairs);

  std::uint64_t seed_;
  std::vector<std::uint32_t> slots_;  // (hash >> 16 << 16) | (position + 1); empty or a power of two long
  std::size_t count_ = 0;
};

struct MapData : RcObject {
  std::string key_type;    // as written in map.new
  std::string value_type;  // as written in map.new
  MapIndex::Pairs pairs;   // insertion order; a key is stored as passed (-0 stays -0)
  MapIndex index;          // one entry per pair
};

// The cell a Map value points to.
struct MapStorage : RcObject {
  Rc<MapData> data;
  const std::vector<std::pair<Value, Value>>& pairs() const { return data->pairs; }
};

// A new empty map of the two declared types.
Value make_map_value(std::string key_type, std::string value_type);

// A new cell over the same pair data: later changes of either map do not show in the other. Copies no pairs.
Value copy_map_value(const Value& map);

// The map's data for changing: first copied when another cell shares it.
MapData& unshare_map_data(MapStorage& map);

// The compared form of a key value; fails with "map keys must be non-missing values of a supported value
// type" for na, NaN, infinities and any kind other than number, bool and string.
Result<MapKey> map_key_of(const Value& key);

// Where the key is in the pairs, or none.
std::optional<std::uint64_t> map_key_index(const MapData& data, const MapKey& key);

// Adds a pair or replaces the value of an existing key in place; a new key beyond 50000 pairs fails with
// "map cannot contain more than 50000 key-value pairs" and leaves the map unchanged.
Status map_insert(MapStorage& map, const Value& key, const Value& value);

// map_insert of a key already formed from `key`, and a key and value known to be values (not void).
Status map_insert_formed(MapStorage& map, const Value& key, const MapKey& formed, const Value& value);

// Takes out the pair of the key (the pairs after it move up) and gives its value; none when absent.
std::optional<Value> map_remove(MapStorage& map, const MapKey& key);

}  // namespace duru
