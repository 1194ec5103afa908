// Helpers for the wire reader tests: JSON texts of records with some members changed, and a reading's
// outcome as one comparable text.
#pragma once

#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "common/canonical_json.hpp"
#include "support/error.hpp"

namespace duru::trader::testing {

// Member name -> JSON text of its value; nullopt removes the member.
using Members = std::map<std::string, std::optional<std::string>>;

// A JSON object text holding `base` with `changes` applied, members in key order.
inline std::string object_text(const Members& base, const Members& changes) {
  Members members = base;
  for (const auto& [key, value] : changes) members[key] = value;
  std::string out = "{";
  for (const auto& [key, value] : members) {
    if (!value) continue;
    if (out.size() > 1) out += ',';
    out += '"' + key + "\":" + *value;
  }
  return out + "}";
}

// The printed record, or "error: " and the message.
template <class Record>
std::string outcome(const Result<Record>& read, nlohmann::json (*print)(const Record&)) {
  if (!read) return "error: " + read.error().to_string();
  return canonical_json(print(*read));
}

}  // namespace duru::trader::testing
