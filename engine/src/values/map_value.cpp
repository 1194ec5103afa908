// Map cells, their shared pair data and the key index.
#include "values/map_value.hpp"

#include <cmath>
#include <cstring>
#include <functional>
#include <random>

#include "values/coercions.hpp"

namespace duru {

namespace {

// Keeps a map as an insertion-ordered pair list plus a hash index from key to position, both
// shared between cells until one of them changes. A key value is reduced to its compared form,
// which the index hashes with its own seed. Writers look the key up in the possibly shared data,
// then unshare it, then change index and pairs together; the private copy keeps seed and order, so
// the position already found stays valid. The index reads keys back from the pairs, so a removal
// must update it before the pair is erased.
std::uint64_t mix64(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return x;
}

// A fresh key per map: a process-wide random start stepped by a counter and mixed.
std::uint64_t next_map_seed() {
  static std::uint64_t state = [] {
    std::random_device rd;
    return (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
  }();
  state += 0x9e3779b97f4a7c15ULL;
  return mix64(state);
}

// The compared form of a stored key (one that formed a key when it was put).
MapKey stored_key(const Value& stored) {
  MapKey k;
  if (stored.is_number()) {
    double d = stored.as_number();
    // A stored -0 passes this test and becomes +0, as in map_key_of; otherwise its sign bit would
    // give it another hash and it would not be found again.
    if (d == 0) d = 0.0;
    std::memcpy(&k.bits, &d, sizeof d);
  } else if (stored.is_bool()) {
    k.kind = MapKey::Kind::Bool;
    k.bits = stored.as_bool() ? 1 : 0;
  } else {
    k.kind = MapKey::Kind::Text;
    k.text = stored.as_text();
  }
  return k;
}

// Whether a stored key is the key.
bool holds_key(const Value& stored, const MapKey& key) {
  switch (key.kind) {
    case MapKey::Kind::Number:
      return stored.is_number() && stored_key(stored).bits == key.bits;
    case MapKey::Kind::Bool:
      return stored.is_bool() && (stored.as_bool() ? 1u : 0u) == key.bits;
    case MapKey::Kind::Text:
      return stored.is_string() && stored.as_text() == key.text;
  }
  return false;
}

// A slot holds the hash's upper 16 bits above the position plus one: hash 0xABCD1234 at position 4
// is stored as 0xABCD0005.
constexpr std::uint32_t kPositionBits = 0xFFFFu;
constexpr std::uint32_t kTagBits = 0xFFFF0000u;

}  // namespace

MapIndex::MapIndex() : seed_(next_map_seed()) {}

std::uint32_t MapIndex::hash(const MapKey& key) const {
  std::uint64_t h = key.kind == MapKey::Kind::Text ? std::hash<std::string_view>()(key.text) : key.bits;
  // The kind enters above the low bits, so true and a number whose bit pattern is 1 feed different
  // inputs to the mixer.
  return static_cast<std::uint32_t>(mix64(h ^ seed_ ^ (static_cast<std::uint64_t>(key.kind) << 61)));
}

std::uint32_t MapIndex::hash_at(const Pairs& pairs, std::uint32_t slot) const {
  return hash(stored_key(pairs[(slot & kPositionBits) - 1].first));
}

std::optional<std::uint64_t> MapIndex::find(const Pairs& pairs, const MapKey& key) const {
  // Also covers a table without slots, where size() - 1 would wrap around.
  if (count_ == 0) return std::nullopt;
  const std::uint32_t h = hash(key);
  const std::uint32_t tag = h & kTagBits;
  const std::size_t mask = slots_.size() - 1;
  // The table is never full, so an empty slot ends every run.
  for (std::size_t i = h & mask;; i = (i + 1) & mask) {
    const std::uint32_t slot = slots_[i];
    if (slot == 0) return std::nullopt;
    if ((slot & kTagBits) == tag) {
      const std::uint32_t position = (slot & kPositionBits) - 1;
      if (holds_key(pairs[position].first, key)) return position;
    }
  }
}

// Expects at least one empty slot and an absent key: it neither grows the table nor looks for
// duplicates, and would loop forever in a full one.
void MapIndex::place(std::uint32_t hash, std::uint32_t position) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = hash & mask;
  while (slots_[i] != 0) i = (i + 1) & mask;
  slots_[i] = (hash & kTagBits) | (position + 1);
}

void MapIndex::grow(const Pairs& pairs) {
  std::vector<std::uint32_t> old = std::move(slots_);
  slots_.assign(old.empty() ? 8 : old.size() * 2, 0);
  // A slot lacks the low hash bits that choose its home, so each key is hashed again from its
  // pair; the recorded pairs must still be at their positions.
  for (std::uint32_t slot : old)
    if (slot != 0) place(hash_at(pairs, slot), (slot & kPositionBits) - 1);
}

void MapIndex::insert(const Pairs& pairs, const MapKey& key, std::uint64_t position) {
  // Growing comes first so that place finds room. An empty table (5 > 0) gets 8 slots; these take
  // six keys (30 <= 32), and the seventh (35 > 32) doubles them to 16.
  if ((count_ + 1) * 5 > slots_.size() * 4) grow(pairs);
  place(hash(key), static_cast<std::uint32_t>(position));
  ++count_;
}

void MapIndex::erase(const Pairs& pairs, std::uint64_t position) {
  const std::size_t mask = slots_.size() - 1;
  // Positions are unique in the table, so the slot is recognised by its position alone, without
  // comparing keys.
  const std::uint32_t mark = static_cast<std::uint32_t>(position + 1);
  std::size_t hole = hash(stored_key(pairs[position].first)) & mask;
  while ((slots_[hole] & kPositionBits) != mark) hole = (hole + 1) & mask;
  // Backward shift: each later slot of the run whose home is not between the hole and itself moves into the
  // hole, so every run stays unbroken without markers of removed keys.
  for (std::size_t j = (hole + 1) & mask; slots_[j] != 0; j = (j + 1) & mask) {
    const std::size_t home = hash_at(pairs, slots_[j]) & mask;
    // The second form handles a run that wraps past the end. With 8 slots, hole 6 and j 1, a key
    // with home 7 stays, but one with home 5 moves, since a search from 5 would stop at the hole.
    const bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
    if (!stays) {
      slots_[hole] = slots_[j];
      hole = j;
    }
  }
  slots_[hole] = 0;
  --count_;
  // Only positions above the removed one drop, so the low half never reaches zero and the
  // decrement cannot borrow from the hash bits.
  for (std::uint32_t& slot : slots_)
    if ((slot & kPositionBits) > mark) --slot;
}

void MapIndex::clear() {
  slots_.clear();
  count_ = 0;
}

Value make_map_value(std::string key_type, std::string value_type) {
  auto* m = new MapStorage();
  m->data = Rc<MapData>::make();
  m->data->key_type = std::move(key_type);
  m->data->value_type = std::move(value_type);
  return Value::adopt_map(m);
}

Value copy_map_value(const Value& v) {
  auto* copy = new MapStorage();
  // Copying the handle raises the data's count above one, which makes the next change through
  // either cell take its own copy.
  copy->data = v.map().data;
  return Value::adopt_map(copy);
}

MapData& unshare_map_data(MapStorage& map) {
  if (map.data->refs > 1) {
    Rc<MapData> own = Rc<MapData>::make();
    own->key_type = map.data->key_type;
    own->value_type = map.data->value_type;
    own->pairs = map.data->pairs;
    // The seed is copied along with the slots; under a new seed the copied placement would not
    // match the hashes.
    own->index = map.data->index;
    map.data = std::move(own);
  }
  return *map.data;
}

Result<MapKey> map_key_of(const Value& key) {
  MapKey k;
  if (key.is_number() && std::isfinite(key.as_number())) {
    double d = key.as_number();
    if (d == 0) d = 0.0;  // -0 and +0 are one key
    std::memcpy(&k.bits, &d, sizeof d);
    return k;
  }
  if (key.is_bool()) {
    k.kind = MapKey::Kind::Bool;
    k.bits = key.as_bool() ? 1 : 0;
    return k;
  }
  if (key.is_string()) {
    k.kind = MapKey::Kind::Text;
    k.text = key.as_text();
    return k;
  }
  return EngineError("map keys must be non-missing values of a supported value type");
}

std::optional<std::uint64_t> map_key_index(const MapData& data, const MapKey& key) {
  return data.index.find(data.pairs, key);
}

Status map_insert(MapStorage& map, const Value& key, const Value& value) {
  // Void is refused before the key is formed, so a void key reports that error and not the one for
  // unsupported keys.
  DURU_TRY(ensure_not_void(key));
  DURU_TRY(ensure_not_void(value));
  DURU_TRY_ASSIGN(MapKey k, map_key_of(key));
  return map_insert_formed(map, key, k, value);
}

Status map_insert_formed(MapStorage& map, const Value& key, const MapKey& k, const Value& value) {
  if (auto at = map_key_index(*map.data, k)) {
    // The stored key and its place in the order stay: putting -0 over an existing 0 changes only
    // the value.
    unshare_map_data(map).pairs[*at].second = value;
    return {};
  }
  // Reached only for new keys and before unsharing, so a full map still accepts replacements and a
  // refused key causes no copy.
  if (map.data->pairs.size() >= kMapPairLimit)
    return EngineError("map cannot contain more than 50000 key-value pairs");
  MapData& data = unshare_map_data(map);
  data.index.insert(data.pairs, k, data.pairs.size());
  data.pairs.emplace_back(key, value);
  return {};
}

std::optional<Value> map_remove(MapStorage& map, const MapKey& key) {
  // Looking first means that removing an absent key does not copy shared data.
  auto at = map_key_index(*map.data, key);
  if (!at) return std::nullopt;
  MapData& data = unshare_map_data(map);
  // Must precede the erase below, because the index hashes the key at this position and the later
  // ones at their old positions.
  data.index.erase(data.pairs, *at);
  Value removed = std::move(data.pairs[*at].second);
  data.pairs.erase(data.pairs.begin() + static_cast<std::ptrdiff_t>(*at));
  return removed;
}

}  // namespace duru
