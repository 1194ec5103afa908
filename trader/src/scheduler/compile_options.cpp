// Building an instance script's compile options.
#include "scheduler/compile_options.hpp"

#include <cmath>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "common/json_members.hpp"
#include "broker/request_fields.hpp"

namespace duru::trader {
namespace {

// The kind a plain text value takes: the one the input call declares.
InputValueKind text_kind_of(const InputSite& site) {
  // An input call that declares no type reads as empty text here and ends as String.
  const std::string declared = site.value_type.value_or("");
  if (declared == "source") return InputValueKind::Source;
  if (declared == "color") return InputValueKind::Color;
  // Matched by prefix, so a declared type with more text after "enum" counts too.
  if (declared.starts_with("enum")) return InputValueKind::Enum;
  return InputValueKind::String;
}

// Unsigned is tested first because the JSON library's is_number_integer is also true for unsigned
// values, and reading one above 2^63 - 1 as signed would turn it negative. Integers beyond 2^53
// may round here without an error; typed_number adds the exactness check.
double plain_number(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return static_cast<double>(value.get<std::uint64_t>());
  if (value.is_number_integer()) return static_cast<double>(value.get<std::int64_t>());
  return value.get<double>();
}

// A typed integer is taken only when its float is that integer exactly: an input of 2^53 + 1 would otherwise
// run with another value than the one the user wrote down.
Result<double> typed_number(const nlohmann::json& value) {
  if (!value.is_number()) return EngineError("number input must be finite");
  const double number = plain_number(value);
  if (!std::isfinite(number)) return EngineError("number input must be finite");
  // 2^63 and 2^64 as floats: the bounds beyond which no 64-bit integer converts back.
  if (value.is_number_unsigned()) {
    // The bound must be tested before the cast, since casting a float of 2^64 or more to a 64-bit
    // integer is undefined. The largest unsigned value rounds up to 2^64 and stops at the bound;
    // 9007199254740993 becomes 9007199254740992, and the cast back exposes the difference.
    if (number >= 18446744073709551616.0 || static_cast<std::uint64_t>(number) != value.get<std::uint64_t>())
      return EngineError("input loses integer precision");
  } else if (value.is_number_integer()) {
    // No lower bound is needed: the smallest signed value, -2^63, is exact as a float, so no
    // stored integer rounds below it.
    if (number >= 9223372036854775808.0 || static_cast<std::int64_t>(number) != value.get<std::int64_t>())
      return EngineError("input loses integer precision");
  }
  return number;
}

// Reads the object form of a parameter. The kind comes from the object's own "type"; the type the
// input call declares is not consulted, unlike for plain text.
Result<InputValue> typed_value(std::string_view key, const nlohmann::json& typed, const InputSite& site) {
  // A title may have selected the site, but it is refused here: for call id 7 only the key "7"
  // passes.
  if (key != std::to_string(site.call_id)) return EngineError("typed inputs must identify an exact source call ID");
  // Exactly two members with both names present leaves no room for a third, so a misspelt or extra
  // member is an error instead of being ignored.
  if (typed.size() != 2 || !typed.contains("type") || !typed.contains("value"))
    return EngineError("typed input requires only type and value");
  DURU_TRY_ASSIGN(const std::string_view type, require_text_field(typed, "type"));
  const nlohmann::json& value = typed.at("value");
  if (type == "bool") {
    if (!value.is_boolean()) return EngineError("bool input must be boolean");
    return InputValue::of_bool(value.get<bool>());
  }
  if (type == "number") {
    DURU_TRY_ASSIGN(const double number, typed_number(value));
    return InputValue::of_number(number);
  }
  // The four text kinds differ only in this tag and share the string check and construction below;
  // an unknown type returns before the tag is read.
  InputValueKind kind;
  if (type == "string") {
    kind = InputValueKind::String;
  } else if (type == "source") {
    kind = InputValueKind::Source;
  } else if (type == "color") {
    kind = InputValueKind::Color;
  } else if (type == "enum") {
    kind = InputValueKind::Enum;
  } else {
    return EngineError("unsupported typed input");
  }
  if (!value.is_string()) return EngineError("typed input value must be a string");
  return InputValue::of_text(kind, value.get<std::string>());
}

// The JSON type of the value picks the form, and only the object form goes through typed_number's
// exactness check. Null and arrays match no branch and reach the error.
Result<InputValue> parameter_value(std::string_view key, const nlohmann::json& value, const InputSite& site) {
  if (value.is_boolean()) return InputValue::of_bool(value.get<bool>());
  if (value.is_number()) return InputValue::of_number(plain_number(value));
  if (value.is_string()) return InputValue::of_text(text_kind_of(site), value.get<std::string>());
  if (value.is_object()) return typed_value(key, value, site);
  return EngineError("input values must be boolean, number or string");
}

// A missing or non-object "libraries" gives an empty map, while one bad entry fails the whole
// read. The hash is only carried along here, not compared with the source.
Result<OfflineLibraryMap> read_libraries(const nlohmann::json& configuration) {
  OfflineLibraryMap libraries;
  const nlohmann::json* listed = find_member(configuration, "libraries");
  if (listed == nullptr || !listed->is_object()) return libraries;
  for (const auto& [reference, library] : listed->items()) {
    DURU_TRY_ASSIGN(const std::string_view source, require_text_field(library, "source"));
    DURU_TRY_ASSIGN(const std::string_view sha256, require_text_field(library, "sha256"));
    libraries[reference] = LibrarySource{std::string(source), std::string(sha256)};
  }
  return libraries;
}

}  // namespace

// The id is compared as text, so "07" does not name call id 7. A site without a title can be named
// by its id alone.
bool input_site_matches(std::string_view key, const InputSite& site) {
  return std::to_string(site.call_id) == key || (site.title && *site.title == key);
}

Result<CompileOptions> build_compile_options(const nlohmann::json& configuration) {
  DURU_TRY_ASSIGN(const std::string_view source, require_text_field(configuration, "source"));
  CompileOptions options;
  DURU_TRY_ASSIGN(options.libraries, read_libraries(configuration));
  DURU_TRY_ASSIGN(const std::vector<InputSite> sites, list_input_sites(source));
  const nlohmann::json* parameters = find_member(configuration, "parameters");
  if (parameters == nullptr || !parameters->is_object()) return options;
  for (const auto& [key, value] : parameters->items()) {
    // Matches are counted to the end instead of stopping at the first, so ambiguity shows: two
    // inputs sharing a title, or one titled "3" beside another with call id 3, give a count of 2.
    const InputSite* match = nullptr;
    std::size_t matches = 0;
    for (const InputSite& site : sites) {
      if (!input_site_matches(key, site)) continue;
      match = &site;
      ++matches;
    }
    // Zero matches means an unknown key and fails alike; past this line the pointer is set.
    if (matches != 1) return EngineError("parameter must identify one input call ID or unique title: " + key);
    DURU_TRY_ASSIGN(InputValue input, parameter_value(key, value, *match));
    // The override carries the site's call id and source hash, so a key given as a title no longer
    // matters after this point.
    options.overrides.push_back(InputOverride{match->source_sha256, std::move(input), match->call_id});
  }
  return options;
}

}  // namespace duru::trader
