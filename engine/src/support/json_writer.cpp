// Writing compact JSON text.
#include "support/json_writer.hpp"

#include <charconv>

#include "support/number_text.hpp"

namespace duru {

// Calls are turned into JSON text appended directly to out_, and each value or key first goes
// through separate(), which settles the comma. It relies on has_items_, a stack with a flag per
// open container, and on after_key_, which key() sets so that the value after the colon gets no
// comma. The caller must pair begin and end calls, since each end pops one flag.
void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // Bytes needing no escape just lengthen the pending run, copied in one append when an escape
    // interrupts it or the text ends.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
    }
  }
  out.append(text.data() + run, text.size() - run);
  out.push_back('"');
}

void JsonWriter::separate() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  // Outside any container there is no flag to consult, so no comma is written.
  if (has_items_.empty()) return;
  if (has_items_.back()) out_.push_back(',');
  has_items_.back() = true;
}

void JsonWriter::begin_object() {
  // This has to precede the push: it marks the parent as holding an item, while the new flag
  // describes the still empty object.
  separate();
  out_.push_back('{');
  has_items_.push_back(false);
}

void JsonWriter::end_object() {
  out_.push_back('}');
  has_items_.pop_back();
}

void JsonWriter::begin_array() {
  separate();
  out_.push_back('[');
  has_items_.push_back(false);
}

void JsonWriter::end_array() {
  out_.push_back(']');
  has_items_.pop_back();
}

JsonWriter& JsonWriter::key(std::string_view name) {
  separate();
  append_json_string(out_, name);
  out_.push_back(':');
  after_key_ = true;
  return *this;
}

void JsonWriter::null() {
  separate();
  out_ += "null";
}

void JsonWriter::boolean(bool value) {
  separate();
  out_ += value ? "true" : "false";
}

void JsonWriter::integer(std::int64_t value) {
  separate();
  // A 64-bit integer takes at most 20 characters, sign included, so the conversion always fits.
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  out_.append(buf, res.ptr);
}

void JsonWriter::unsigned_integer(std::uint64_t value) {
  separate();
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  out_.append(buf, res.ptr);
}

void JsonWriter::number(double value) {
  separate();
  append_json_number(out_, value);
}

void JsonWriter::string(std::string_view text) {
  separate();
  append_json_string(out_, text);
}

void JsonWriter::string_or_null(const std::optional<std::string>& text) {
  if (text)
    string(*text);
  else
    null();
}

void JsonWriter::raw(std::string_view json) {
  separate();
  out_.append(json);
}

}  // namespace duru
