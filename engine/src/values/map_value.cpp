// Map storage construction.
#include "values/map_value.hpp"

namespace duru {

Value make_map_value(std::string key_type, std::string value_type) {
  auto* m = new MapStorage();
  m->key_type = std::move(key_type);
  m->value_type = std::move(value_type);
  return Value::adopt_map(m);
}

Value copy_map_value(const Value& v) {
  const MapStorage& m = v.map();
  auto* copy = new MapStorage();
  copy->key_type = m.key_type;
  copy->value_type = m.value_type;
  copy->pairs = m.pairs;
  return Value::adopt_map(copy);
}

}  // namespace duru
