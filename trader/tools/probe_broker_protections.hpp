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

// `reconcile-protection RECORD`: {"fills": the legs' fill records, "protection": the record as left}.
Result<nlohmann::json> run_reconcile_protection(Ledger& ledger, const nlohmann::json& input);

// `cancel-protection RECORD`: the record as the cancellation left it.
Result<nlohmann::json> run_cancel_protection(Ledger& ledger, const nlohmann::json& input);

// `step-offline-fixture {"account_id","symbol","market","bar":[time,open,high,low,close,volume]}`: {}.
Result<nlohmann::json> run_step_offline_fixture(Ledger& ledger, const nlohmann::json& input);

}  // namespace duru::trader::probe
