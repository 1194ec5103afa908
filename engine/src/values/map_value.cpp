// Map cells, their shared pair data and the key index.
#include "values/map_value.hpp"

#include <cmath>
#include <cstring>
#include <functional>
#include <random>

#include "values/coercions.hpp"

namespace duru {

namespace {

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

}  // namespace

std::size_t MapKeyHash::operator()(const MapKey& key) const {
  std::uint64_t h = key.kind == MapKey::Kind::Text ? std::hash<std::string>()(key.text) : key.bits;
  return static_cast<std::size_t>(mix64(h ^ seed ^ (static_cast<std::uint64_t>(key.kind) << 61)));
}

MapData::MapData() : indices(0, MapKeyHash{next_map_seed()}) {}

Value make_map_value(std::string key_type, std::string value_type) {
  auto* m = new MapStorage();
  m->data = Rc<MapData>::make();
  m->data->key_type = std::move(key_type);
  m->data->value_type = std::move(value_type);
  return Value::adopt_map(m);
}

Value copy_map_value(const Value& v) {
  auto* copy = new MapStorage();
  copy->data = v.map().data;
  return Value::adopt_map(copy);
}

MapData& unshare_map_data(MapStorage& map) {
  if (map.data->refs > 1) {
    Rc<MapData> own = Rc<MapData>::make();
    own->key_type = map.data->key_type;
    own->value_type = map.data->value_type;
    own->pairs = map.data->pairs;
    own->indices = map.data->indices;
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
    k.text = std::string(key.as_text());
    return k;
  }
  return EngineError("map keys must be non-missing values of a supported value type");
}

std::optional<std::uint64_t> map_key_index(const MapData& data, const MapKey& key) {
  auto it = data.indices.find(key);
  if (it == data.indices.end()) return std::nullopt;
  return it->second;
}

Status map_insert(MapStorage& map, const Value& key, const Value& value) {
  DURU_TRY(ensure_not_void(key));
  DURU_TRY(ensure_not_void(value));
  DURU_TRY_ASSIGN(MapKey k, map_key_of(key));
  if (auto at = map_key_index(*map.data, k)) {
    unshare_map_data(map).pairs[*at].second = value;
    return {};
  }
  if (map.data->pairs.size() >= kMapPairLimit)
    return EngineError("map cannot contain more than 50000 key-value pairs");
  MapData& data = unshare_map_data(map);
  data.indices.emplace(std::move(k), data.pairs.size());
  data.pairs.emplace_back(key, value);
  return {};
}

std::optional<Value> map_remove(MapStorage& map, const MapKey& key) {
  auto at = map_key_index(*map.data, key);
  if (!at) return std::nullopt;
  MapData& data = unshare_map_data(map);
  Value removed = std::move(data.pairs[*at].second);
  data.pairs.erase(data.pairs.begin() + static_cast<std::ptrdiff_t>(*at));
  data.indices.erase(key);
  for (std::size_t i = *at; i < data.pairs.size(); ++i) {
    // Keys in the pairs always form a key: they passed map_key_of when they were put.
    Result<MapKey> k = map_key_of(data.pairs[i].first);
    if (k) data.indices[*k] = i;
  }
  return removed;
}

}  // namespace duru
