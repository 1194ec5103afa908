// The shared storage behind a Map value: its pairs in insertion order.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "values/rc_object.hpp"
#include "values/value.hpp"

namespace duru {

struct MapStorage : RcObject {
  std::string key_type;
  std::string value_type;
  std::vector<std::pair<Value, Value>> pairs;
};

Value make_map_value(std::string key_type, std::string value_type);

// A new map cell with a copy of the pairs; later changes of either map do not show in the other.
Value copy_map_value(const Value& map);

}  // namespace duru
