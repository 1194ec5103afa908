// The probe's broker operations on protections and the offline bar fixture.
#pragma once

#include <nlohmann/json.hpp>

#include "support/error.hpp"

namespace duru::trader {
class Ledger;
}  // namespace duru::trader

namespace duru::trader::probe {

// `protect REQUEST`: the stored protection.
Result<nlohmann::json> run_protect(Ledger& ledger, const nlohmann::json& input);

}  // namespace duru::trader::probe
