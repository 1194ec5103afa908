// The kind of a JSON value and the members its text repeats.
#include "common/json_members.hpp"

#include <vector>

#include <nlohmann/json.hpp>

namespace duru::trader {
namespace {

// Walks the reader's events and notes the names of the outermost object's members.
class RepeatedMemberFinder : public nlohmann::json_sax<nlohmann::json> {
 public:
  // Keeps a view of the caller's names, which must outlive the finder; seen_[i] belongs to
  // names_[i].
  explicit RepeatedMemberFinder(std::span<const std::string_view> names) : names_(names), seen_(names.size()) {}

  std::optional<std::string> repeated;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override {
    ++depth_;
    return true;
  }
  bool key(string_t& name) override {
    // Arrays raise the depth as well as objects, so depth 1 at a key means the outermost object.
    // In {"a":{"a":1}} the inner "a" arrives at depth 2 and is no repeat.
    if (depth_ != 1) return true;
    for (std::size_t i = 0; i < names_.size(); ++i) {
      if (name != names_[i]) continue;
      if (seen_[i]) {
        repeated = name;
        // Returning false stops the reader, so the earliest repeat in the text is the one kept.
        // With "id" among the names, {"id":1,"id":2} marks it seen at the first key and stops at
        // the second.
        return false;
      }
      seen_[i] = true;
    }
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  std::span<const std::string_view> names_;
  std::vector<bool> seen_;
  int depth_ = 0;
};

}  // namespace

// The pointer refers into the object itself, so it is usable only while that object lives and
// keeps the member.
const nlohmann::json* find_member(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::string json_kind_name(const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::null: return "null";
    case Type::boolean: return "boolean";
    // Signed and unsigned storage share one name, as the difference is not visible in the JSON
    // text.
    case Type::number_integer:
    case Type::number_unsigned: return "integer";
    case Type::number_float: return "floating point";
    case Type::string: return "string";
    case Type::array: return "sequence";
    case Type::object: return "map";
    case Type::binary:
    case Type::discarded: break;
  }
  return "unknown value";
}

std::optional<std::string> find_repeated_member(std::string_view text, std::span<const std::string_view> names) {
  RepeatedMemberFinder finder(names);
  // The returned flag is ignored because it is false both for a repeat and for a syntax error;
  // only the finder's repeated field tells them apart.
  nlohmann::json::sax_parse(text, &finder);
  return finder.repeated;
}

}  // namespace duru::trader
