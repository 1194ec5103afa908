// Writing the input-site document.
#include "input_sites_json.hpp"

#include "setup/compile_entry.hpp"
#include "support/sha256.hpp"

namespace duru::charter {

// Builds the input-site document from the inner parts outwards: a kind's name, a typed value, one
// site, then the whole list. The site and value writers append to a JsonWriter passed in, so they
// can also serve inside other documents. Listing the inputs can fail, and it happens before any
// JSON is written. Keys are written in alphabetical order.
const char* input_value_kind_name(InputValueKind kind) {
  switch (kind) {
    case InputValueKind::Number: return "number";
    case InputValueKind::Bool: return "bool";
    case InputValueKind::String: return "string";
    case InputValueKind::Source: return "source";
    case InputValueKind::Color: return "color";
    case InputValueKind::Enum: return "enum";
  }
  // Reached only by a value outside the listed kinds.
  return "number";
}

void typed_value_json(JsonWriter& out, const InputValue& value) {
  out.begin_object();
  out.key("type").string(input_value_kind_name(value.kind));
  out.key("value");
  // Numbers and booleans have their own fields; strings, sources, colours and enums are all
  // written from the text field.
  if (value.kind == InputValueKind::Number)
    out.number(value.number);
  else if (value.kind == InputValueKind::Bool)
    out.boolean(value.boolean);
  else
    out.string(value.text);
  out.end_object();
}

void input_site_json(JsonWriter& out, const InputSite& site) {
  out.begin_object();
  out.key("call_id").unsigned_integer(site.call_id);
  out.key("default");
  if (site.default_value)
    typed_value_json(out, *site.default_value);
  else
    out.null();
  out.key("kind").string(site.kind);
  out.key("source_sha256").string(site.source_sha256);
  out.key("title").string_or_null(site.title);
  out.key("value_type").string_or_null(site.value_type);
  out.end_object();
}

Result<std::string> describe_input_sites(std::string_view source) {
  // The digest covers the source exactly as given, so even a changed space gives another one.
  const std::string digest = sha256_hex(source);
  DURU_TRY_ASSIGN(std::vector<InputSite> sites, list_input_sites(source));
  JsonWriter out;
  out.begin_object();
  out.key("inputs").begin_array();
  for (const InputSite& site : sites) input_site_json(out, site);
  out.end_array();
  out.key("schema").string("duru-input-sites-v1");
  out.key("source_sha256").string(digest);
  out.end_object();
  return out.take();
}

}  // namespace duru::charter
