// The compile options of an instance's script: its input overrides from "parameters" and its offline
// library map from "libraries". Admission and the engine-session thread build them the same way, so an
// admitted script compiles the same inside its session.
#pragma once

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "setup/compile_entry.hpp"
#include "support/error.hpp"

namespace duru::trader {

// A "parameters" key names an input by its call id in decimal digits, or by its title.
bool input_site_matches(std::string_view key, const InputSite& site);

// "source" must be non-empty text. Each "libraries" entry (when it is an object) needs a non-empty "source"
// and "sha256". Each "parameters" entry (when it is an object), in key order, must match exactly one input
// site and becomes one override: a boolean, a number, a text of the site's declared kind, or a typed value
// {"type","value"} keyed by the site's exact call id.
Result<CompileOptions> build_compile_options(const nlohmann::json& configuration);

}  // namespace duru::trader
