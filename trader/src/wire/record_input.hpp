// A JSON value as the record readers walk it.
//
// A record read by key visits its object's members in ascending byte order of their keys and must refuse a
// field given twice. A JSON object value cannot hold a key twice, so a reader handed text sees the text's
// members directly: they are collected in text order while parsing and then sorted by key, keeping a repeated
// key repeated, first occurrence first. A value the program built itself arrives as a value and is taken
// apart the same way.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/error.hpp"

namespace duru::trader {

struct RecordInput {
  // The value when it is not an object; null when it is.
  nlohmann::json value;
  bool is_object = false;
  // The object's members sorted by key; a repeated key stays repeated, in text order.
  std::vector<std::pair<std::string, nlohmann::json>> members;
};

// Takes the value apart (it is consumed: member values are moved, not copied).
RecordInput record_input_from_value(nlohmann::json value);

// Parses JSON text with the trader's JSON reading rules (its syntax and depth messages) and keeps every
// member of a top-level object, repeated keys included.
Result<RecordInput> record_input_from_text(std::string_view text);

}  // namespace duru::trader
