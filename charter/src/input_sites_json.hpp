// The input-site document "duru-input-sites-v1": every input call of a script with its call id, kind, value
// type, title and default, and the digest of the script text, in the forms an input override expects.
#pragma once

#include <string>
#include <string_view>

#include "setup/input_sites.hpp"
#include "support/error.hpp"
#include "support/json_writer.hpp"

namespace duru::charter {

// The document for `source`, or the error of listing its inputs.
Result<std::string> describe_input_sites(std::string_view source);

void input_site_json(JsonWriter& out, const InputSite& site);

// {"type": ..., "value": ...} of one input value.
void typed_value_json(JsonWriter& out, const InputValue& value);

// The name of a typed value's kind in documents: "number", "bool", "string", "source", "color" or "enum".
const char* input_value_kind_name(InputValueKind kind);

}  // namespace duru::charter
