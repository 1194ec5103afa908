// Compact JSON text written front to back: the one writer for every JSON document the programs print or store.
//
// The writer holds no document tree: members and elements go straight into one growing text, so a result of a
// million equity rows costs one buffer and no per-node allocation. It puts the commas and colons; the caller
// decides the member order (the documents fix it: ascending byte order of the names, or a record's own
// order). Floats use the shared JSON float form (append_json_number): shortest round-trip digits, "1.0" for
// whole values, null for NaN and the infinities. Texts are written as UTF-8 with only the escapes JSON
// requires: the quote, the backslash and the control characters below U+0020.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace duru {

// Appends `text` as a JSON string, quotes included.
void append_json_string(std::string& out, std::string_view text);

class JsonWriter {
 public:
  void begin_object();
  void end_object();
  void begin_array();
  void end_array();

  // The name of the next member of the open object; its value follows with one of the calls below.
  JsonWriter& key(std::string_view name);

  void null();
  void boolean(bool value);
  void integer(std::int64_t value);
  void unsigned_integer(std::uint64_t value);
  void number(double value);
  void string(std::string_view text);
  void string_or_null(const std::optional<std::string>& text);
  // Inserts a finished JSON text (as another writer produced it) as one value, or as several elements of the
  // open array when they are separated by commas.
  void raw(std::string_view json);

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }
  // Forgets the text written so far once the caller has passed it on, keeping the buffer's room: the open
  // objects and arrays stay open, so a large document can leave in parts through one buffer.
  void clear_written() { out_.clear(); }
  // Reserves room for a document of about `bytes` bytes.
  void reserve(std::size_t bytes) { out_.reserve(bytes); }

 private:
  // Puts the comma before a value or a member name where one is needed.
  void separate();

  std::string out_;
  std::vector<bool> has_items_;  // one entry per open object or array
  bool after_key_ = false;
};

}  // namespace duru
