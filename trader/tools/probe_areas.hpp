// The areas of tolvar_probe: each takes the operation and its arguments and gives one JSON document.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/error.hpp"

namespace duru::trader::probe {

using Arguments = std::vector<std::string>;

// `decimal parse T`, `decimal add|sub|mul|div|rem A B`, `decimal cmp A B`.
Result<nlohmann::json> run_decimal(const Arguments& args);
// `json-hash JSON`.
Result<nlohmann::json> run_json_hash(const Arguments& args);
// `ledger OPERATION ARGS --data-dir D`, the option anywhere.
Result<nlohmann::json> run_ledger(const Arguments& args);

}  // namespace duru::trader::probe
