// The stored instance: one JSON object of kind "instances" under its "id", holding the configuration the user
// gave (or a deployment froze) and the runtime keys its life adds. Keys are kept in byte order; a missing key
// reads as null.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "broker/broker_context.hpp"
#include "common/decimal.hpp"
#include "support/error.hpp"

namespace duru::trader {

class Ledger;

enum class InstanceStatus : unsigned char {
  Draft,
  Starting,
  Running,
  Paused,
  Stopping,
  Stopped,
  RecoveryRequired,
  NeedsAttention,
};

// "draft", "starting", "running", "paused", "stopping", "stopped", "recovery_required", "needs_attention".
std::string_view instance_status_text(InstanceStatus status);

// Stores the whole record under its "id" ("id is required" without one).
Status save_instance(Ledger& ledger, const nlohmann::json& record);

// "spot" when "asset_type" is exactly "spot", else "swap".
std::string_view instance_market(const nlohmann::json& record);

// Copies the figures of the instance's fill ledger summary into the record: "equity", "position_quantity" (the
// summary's "quantity"), "realized_pnl", "fees", "daily_pnl" and "avg_price", each null where the summary has
// none.
void store_summary_figures(nlohmann::json& record, const nlohmann::json& summary);

// The current price of the instance's market: its "account_id" and "symbol" (required texts) and its market
// ("unsupported market" for an "asset_type" text other than "spot" or "swap"), then the ticker's own errors.
Result<Decimal> fetch_instance_ticker(const BrokerContext& broker, const nlohmann::json& record);

// The instance's orders that may still change or still owe its session feedback (list_unfinished_instance_records),
// in record-id order: every order that is not final is among them, a settled one only until its fills and its
// end have been delivered.
Result<std::vector<nlohmann::json>> list_unfinished_instance_orders(Ledger& ledger, std::string_view instance_id);

}  // namespace duru::trader
