// Map storage construction.
#include "values/map_value.hpp"

namespace duru {

Value make_map_value(std::string key_type, std::string value_type) {
  auto* m = new MapStorage();
  m->key_type = std::move(key_type);
  m->value_type = std::move(value_type);
  return Value::adopt_map(m);
}

}  // namespace duru
