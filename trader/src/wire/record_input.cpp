// Parsing a record's JSON text in one pass that keeps repeated top-level keys.
#include "wire/record_input.hpp"

#include <algorithm>

#include "common/json_reading.hpp"

namespace duru::trader {

namespace {

using Json = nlohmann::json;

// Builds the value of a JSON text from the reader's events. A top-level object becomes the member list (so a
// repeated key is not merged); every other value, and every nested one, becomes an ordinary JSON value. Texts
// are moved out of the reader's buffer, never copied, so a credential leaves no extra copy behind.
class RecordInputBuilder {
 public:
  explicit RecordInputBuilder(RecordInput& input) : input_(input) {}

  bool null() { return place(Json(nullptr)); }
  bool boolean(bool value) { return place(Json(value)); }
  bool number_integer(Json::number_integer_t value) { return place(Json(value)); }
  bool number_unsigned(Json::number_unsigned_t value) { return place(Json(value)); }
  bool number_float(Json::number_float_t value, const Json::string_t&) { return place(Json(value)); }
  bool string(Json::string_t& value) { return place(Json(std::move(value))); }
  bool binary(Json::binary_t&) { return false; }

  bool start_object(std::size_t) {
    if (depth_++ == 0) {
      input_.is_object = true;  // the top-level object is the member list itself
      return true;
    }
    return open(Json::object());
  }
  bool key(Json::string_t& key) {
    if (input_.is_object && depth_ == 1) {
      input_.members.emplace_back(std::move(key), Json());
    } else {
      key_ = std::move(key);
    }
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) {
    ++depth_;
    return open(Json::array());
  }
  bool end_array() { return close(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    error_ = error.what();
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  // Puts a finished value where the walk stands: the top-level value or member, an array element, or a
  // nested member.
  Json* put(Json&& value) {
    if (open_.empty()) {
      Json& slot = input_.is_object ? input_.members.back().second : input_.value;
      slot = std::move(value);
      return &slot;
    }
    Json& container = *open_.back();
    if (container.is_array()) {
      container.push_back(std::move(value));
      return &container.back();
    }
    Json& slot = container[key_];
    slot = std::move(value);
    return &slot;
  }
  bool place(Json&& value) {
    put(std::move(value));
    return true;
  }
  // Pointers into the tree stay valid: a container only grows while none of its children is open.
  bool open(Json&& container) {
    open_.push_back(put(std::move(container)));
    return true;
  }
  bool close() {
    --depth_;
    if (!open_.empty()) open_.pop_back();
    return true;
  }

  RecordInput& input_;
  std::vector<Json*> open_;  // the open containers below the top-level object, innermost last
  std::string key_;          // the key of the nested member whose value comes next
  int depth_ = 0;
  std::string error_;
};

}  // namespace

RecordInput record_input_from_value(nlohmann::json value) {
  RecordInput input;
  if (!value.is_object()) {
    input.value = std::move(value);
    return input;
  }
  input.is_object = true;
  input.members.reserve(value.size());
  // The object's map already holds its keys in ascending byte order.
  for (auto& [key, member] : value.get_ref<Json::object_t&>()) input.members.emplace_back(key, std::move(member));
  return input;
}

Result<RecordInput> record_input_from_text(std::string_view text) {
  DURU_TRY(check_json_text(text));
  RecordInput input;
  RecordInputBuilder builder(input);
  if (!Json::sax_parse(text, &builder)) return EngineError(builder.error());
  std::stable_sort(input.members.begin(), input.members.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  return input;
}

}  // namespace duru::trader
