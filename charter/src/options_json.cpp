// Reading a JSON text into an OptionsJson tree through the JSON reader's event interface.
#include "options_json.hpp"

#include <nlohmann/json.hpp>


#include "support/echoed_text.hpp"
namespace duru::charter {

namespace {

// Builds the tree from the reader's events, which arrive in document order: a start event opens a
// container, key names the next member, and each value goes through place into the innermost open
// container. A callback that returns false stops the parse and leaves the reason in `error`.
class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
 public:
  OptionsJson root;
  std::string error;

  bool null() override { return add(OptionsJson{}); }
  bool boolean(bool value) override {
    OptionsJson v;
    v.kind = OptionsJson::Kind::Bool;
    v.boolean = value;
    return add(std::move(v));
  }
  bool number_integer(number_integer_t value) override {
    // The text is rebuilt from the value: digits with at most a leading minus, which
    // plain_unsigned and keeps_integer_precision rely on.
    return add(number(static_cast<double>(value), std::to_string(value)));
  }
  bool number_unsigned(number_unsigned_t value) override {
    return add(number(static_cast<double>(value), std::to_string(value)));
  }
  // Integers beyond the 64-bit range arrive here too, with the text they were written with.
  bool number_float(number_float_t value, const string_t& raw) override { return add(number(value, raw)); }
  bool string(string_t& value) override {
    OptionsJson v;
    v.kind = OptionsJson::Kind::String;
    v.text = std::move(value);
    return add(std::move(v));
  }
  bool binary(binary_t&) override {
    error = "binary values are not JSON";
    return false;
  }
  bool start_object(std::size_t) override {
    OptionsJson v;
    v.kind = OptionsJson::Kind::Object;
    return open(std::move(v));
  }
  bool key(string_t& name) override {
    // A key arrives only inside an open object, so the stack is not empty here. Without this check
    // the later value would replace the earlier one in place.
    if (stack_.back()->members.count(name) != 0) {
      error = "duplicate object member '" + echoed_text(name) + "'";
      return false;
    }
    key_ = std::move(name);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override {
    OptionsJson v;
    v.kind = OptionsJson::Kind::Array;
    return open(std::move(v));
  }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    error = json_reader_message(e.what());
    return false;
  }

 private:
  // The open containers, outermost first, as pointers into `root`. They stay valid because a
  // parent's items grow only while its inner containers are closed, and map nodes do not move.
  std::vector<OptionsJson*> stack_;
  // The name the next member takes; place uses it before the keys of a nested object overwrite it.
  std::string key_;

  static OptionsJson number(double value, std::string written) {
    OptionsJson v;
    v.kind = OptionsJson::Kind::Number;
    v.number = value;
    // 1000 counts as written as an integer; 1000.0 and 1e3 do not, though the value is the same.
    v.integer_written = written.find_first_of(".eE") == std::string::npos;
    v.text = std::move(written);
    return v;
  }

  // Places a value in the open array or object, or as the root; the place it took.
  OptionsJson* place(OptionsJson value) {
    if (stack_.empty()) {
      root = std::move(value);
      return &root;
    }
    OptionsJson* parent = stack_.back();
    if (parent->is(OptionsJson::Kind::Array)) {
      parent->items.push_back(std::move(value));
      return &parent->items.back();
    }
    return &(parent->members[key_] = std::move(value));
  }
  bool add(OptionsJson value) {
    place(std::move(value));
    return true;
  }
  bool open(OptionsJson value) {
    // With 64 containers open the 65th is refused before it is placed.
    if (stack_.size() >= kMaxJsonDepth) {
      error = json_too_deep_message();
      return false;
    }
    stack_.push_back(place(std::move(value)));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }
};

}  // namespace

std::string json_too_deep_message() {
  return "JSON nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels";
}

std::string json_reader_message(const char* what) { return echoed_text(what, 3 * kEchoedCharacters); }

const OptionsJson* OptionsJson::member(const std::string& name) const {
  auto it = members.find(name);
  return it == members.end() ? nullptr : &it->second;
}

Result<OptionsJson> parse_options_json(std::string_view text) {
  TreeBuilder builder;
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(text, &builder);
  } catch (const nlohmann::json::exception& e) {
    // Only the JSON library's own exceptions become an error here; a std::bad_alloc passes on to
    // the caller.
    return EngineError(json_reader_message(e.what()));
  }
  if (!ok) return EngineError(builder.error.empty() ? "invalid JSON" : builder.error);
  return std::move(builder.root);
}

}  // namespace duru::charter
