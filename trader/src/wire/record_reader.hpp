// The one reading rule of the wire records: a record is a JSON array holding its fields by position or a JSON
// object holding them by key; every field is decoded by its kind, a missing required field or a wrong value
// ends the reading with one message, and nothing is partly filled.
//
// A record describes itself once, in a table of its fields in position order: the key (the member's own
// name), whether it is required, and the member it fills. The member's type decides the field's kind (see
// field_kinds.hpp), so the table also yields the record's printed form. The walk below does the rest: array
// length and left-over elements, key matching (exact, case-sensitive; unknown keys skipped with their value),
// repeated keys, and the missing-field check in table order. A field that is not given keeps the value the
// record starts with, so each record's defaults are its member initialisers.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "wire/decode_errors.hpp"
#include "wire/field_json.hpp"
#include "wire/field_kinds.hpp"
#include "wire/record_input.hpp"

namespace duru::trader {

template <class Record>
struct RecordField {
  std::string_view key;
  bool required = false;
  Status (*decode)(Record& record, nlohmann::json& value) = nullptr;
  nlohmann::json (*print)(const Record& record) = nullptr;
};

template <class Record>
struct RecordTable {
  std::string_view name;  // "OrderRequest", as the messages name the record
  std::span<const RecordField<Record>> fields;
  // The field a key names, or fields.size() for a key that names none; null for the exact match on the keys.
  std::size_t (*field_of_key)(std::string_view key) = nullptr;
};

namespace wire_detail {

template <class Pointer>
struct MemberOf;
template <class Record, class Type>
struct MemberOf<Type Record::*> {
  using Class = Record;
};

}  // namespace wire_detail

// The table entry of one member: `field<&OrderRequest::symbol>("symbol", true)`.
template <auto Member>
constexpr RecordField<typename wire_detail::MemberOf<decltype(Member)>::Class> field(std::string_view key,
                                                                                    bool required = false) {
  using Record = typename wire_detail::MemberOf<decltype(Member)>::Class;
  return {key, required, [](Record& record, nlohmann::json& value) { return decode_into(record.*Member, value); },
          [](const Record& record) { return field_json(record.*Member); }};
}

// The entry of a credential member kept as plain text (std::string or std::optional<std::string>): read like a
// SecretText (refused values named by kind only, the JSON value's text wiped) and printed as "<redacted>".
template <auto Member>
constexpr RecordField<typename wire_detail::MemberOf<decltype(Member)>::Class> secret_field(std::string_view key,
                                                                                           bool required = false) {
  using Record = typename wire_detail::MemberOf<decltype(Member)>::Class;
  return {key, required,
          [](Record& record, nlohmann::json& value) { return decode_secret_into(record.*Member, value); },
          [](const Record& record) { return secret_field_json(record.*Member); }};
}

namespace wire_detail {

template <class Record>
std::size_t field_index(const RecordTable<Record>& table, std::string_view key) {
  if (table.field_of_key) return table.field_of_key(key);
  for (std::size_t i = 0; i < table.fields.size(); ++i) {
    if (table.fields[i].key == key) return i;
  }
  return table.fields.size();
}

template <class Record>
Status read_array(const RecordTable<Record>& table, nlohmann::json& array, Record& record) {
  const std::size_t count = table.fields.size();
  for (std::size_t i = 0; i < count; ++i) {
    if (i < array.size()) {
      DURU_TRY(table.fields[i].decode(record, array[i]));
    } else if (table.fields[i].required) {
      // The position equals the number of elements given; later positions are not looked at.
      return invalid_length(i, "struct " + std::string(table.name) + " with " + std::to_string(count) +
                                   " elements");
    }
  }
  // Left-over elements are refused without being decoded.
  if (array.size() > count) return invalid_length(array.size(), "fewer elements in array");
  return Status();
}

template <class Record>
Status read_object(const RecordTable<Record>& table, RecordInput& input, Record& record) {
  std::vector<bool> given(table.fields.size(), false);
  for (auto& [key, value] : input.members) {
    const std::size_t i = field_index(table, key);
    if (i >= table.fields.size()) continue;
    if (given[i]) return duplicate_field(key);
    // The first failure ends the reading: among several bad members the lowest key is reported.
    DURU_TRY(table.fields[i].decode(record, value));
    given[i] = true;
  }
  for (std::size_t i = 0; i < table.fields.size(); ++i) {
    if (table.fields[i].required && !given[i]) return missing_field(table.fields[i].key);
  }
  return Status();
}

}  // namespace wire_detail

// Reads a whole record from a value taken apart by record_input_from_value or record_input_from_text.
template <class Record>
Result<Record> read_record(const RecordTable<Record>& table, RecordInput input) {
  Record record;
  if (input.is_object) {
    DURU_TRY(wire_detail::read_object(table, input, record));
  } else if (input.value.is_array()) {
    DURU_TRY(wire_detail::read_array(table, input.value, record));
  } else {
    return invalid_type(input.value, "struct " + std::string(table.name));
  }
  return record;
}

template <class Record>
Result<Record> read_record_text(const RecordTable<Record>& table, std::string_view text) {
  DURU_TRY_ASSIGN(RecordInput input, record_input_from_text(text));
  return read_record(table, std::move(input));
}

// The record's printed form: every field under its key (see field_json.hpp).
template <class Record>
nlohmann::json print_record(const RecordTable<Record>& table, const Record& record) {
  nlohmann::json form = nlohmann::json::object();
  for (const RecordField<Record>& f : table.fields) form[std::string(f.key)] = f.print(record);
  return form;
}

}  // namespace duru::trader
