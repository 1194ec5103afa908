// A JSON settings file named by an environment variable, read once at start.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "support/error.hpp"

namespace duru::trader {

// The variable's value when it is set and not empty; nothing otherwise. A value that is not UTF-8 fails with
// "<variable> is not valid UTF-8 (byte N)".
Result<std::optional<std::string>> settings_file_path(const char* variable);

// The file's JSON document. Fails with "cannot read <path>" or the JSON reader's message after "<path>: ".
Result<nlohmann::json> read_settings_file(const std::string& path);

}  // namespace duru::trader
