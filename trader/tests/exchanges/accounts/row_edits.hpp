// Venue rows changed member by member, so a table of cases shows only what differs from a base row.
#pragma once

#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

namespace duru::trader::testing {

// Marks a member to remove.
inline nlohmann::json gone() { return nlohmann::json(nlohmann::json::value_t::discarded); }

// The row with each member set to its value, or removed where the value is gone().
inline nlohmann::json with_members(nlohmann::json row, std::vector<std::pair<const char*, nlohmann::json>> changes) {
  for (auto& [key, value] : changes) {
    if (value.is_discarded()) {
      row.erase(key);
    } else {
      row[key] = std::move(value);
    }
  }
  return row;
}

}  // namespace duru::trader::testing
