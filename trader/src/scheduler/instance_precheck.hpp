// The precheck of an instance configuration: whether it can run live on its account, answered before anything
// is activated. It reads the ledger and the exchange but sends no order and writes nothing.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "broker/broker_context.hpp"
#include "support/error.hpp"

namespace duru::trader {

// The checks in this order, the first failure being the answer (a refusal is always an error, never a report):
// the configuration's own validation; "account_id" and the enabled account; "symbol", normalised; the market;
// for exchange accounts, a spot market entry without a provable limit on "gate" and "bitget"; for swap on an
// exchange account, the observed position mode ("gate" only: one-way) and leverage (exactly 1), read and never
// changed; the instrument rules; the script's live admission; no strategy.exit on spot for exchange accounts;
// and every requested timeframe strictly longer than the chart's and fed exactly by one exchange timeframe.
// Offline accounts skip the three exchange-account checks. The report: {"activation_checks_pending",
// "checks", "engine_version", "environment", "rules", "success":true, "supported":true, "warning"}.
Result<nlohmann::json> precheck_instance(const BrokerContext& broker, const nlohmann::json& configuration);

}  // namespace duru::trader
