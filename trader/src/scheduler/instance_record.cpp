// Creating, storing and reading instance records.
#include "scheduler/instance_record.hpp"

#include <cstdint>

#include <nlohmann/json.hpp>

#include "common/json_members.hpp"
#include "broker/request_fields.hpp"
#include "exchanges/market_data/json_members.hpp"
#include "exchanges/market_data/ticker_price.hpp"
#include "ledger/record_filters.hpp"
#include "ledger/record_index.hpp"
#include "ledger/records.hpp"

namespace duru::trader {

// The texts are what records store and compare: run_instance_step, for example, tests "status"
// against "running". Changing one would leave stored instances unrecognised.
std::string_view instance_status_text(InstanceStatus status) {
  // There is no default branch, so a compiler can warn when a new status lacks its text. The
  // return after the switch covers a value outside the enumeration.
  switch (status) {
    case InstanceStatus::Draft: return "draft";
    case InstanceStatus::Starting: return "starting";
    case InstanceStatus::Running: return "running";
    case InstanceStatus::Paused: return "paused";
    case InstanceStatus::Stopping: return "stopping";
    case InstanceStatus::Stopped: return "stopped";
    case InstanceStatus::RecoveryRequired: return "recovery_required";
    case InstanceStatus::NeedsAttention: return "needs_attention";
  }
  return "draft";
}

Status save_instance(Ledger& ledger, const nlohmann::json& record) {
  DURU_TRY_ASSIGN(const std::string_view id, require_text_field(record, "id"));
  // The record is stored as it stands in memory, so changes made earlier in a step are written
  // along with the latest one.
  return put_record(ledger, "instances", std::string(id), record);
}

void store_summary_figures(nlohmann::json& record, const nlohmann::json& summary) {
  // A figure missing from the summary overwrites the old one with null, so no stale value outlives
  // its source.
  record["equity"] = member_or_null(summary, "equity");
  record["position_quantity"] = member_or_null(summary, "quantity");
  for (const char* key : {"realized_pnl", "fees", "daily_pnl", "avg_price"}) record[key] = member_or_null(summary, key);
}

// A missing or unfamiliar asset type reads as "swap" without an error; read_market_field is the
// reader that can refuse one.
std::string_view instance_market(const nlohmann::json& record) {
  return member_text_equals(record, "asset_type", "spot") ? "spot" : "swap";
}

Result<Decimal> fetch_instance_ticker(const BrokerContext& broker, const nlohmann::json& record) {
  DURU_TRY_ASSIGN(const std::string_view account_id, require_text_field(record, "account_id"));
  DURU_TRY_ASSIGN(const std::string_view symbol, require_text_field(record, "symbol"));
  // All three fields are read before the price is asked, so an incomplete record fails without a
  // request.
  DURU_TRY_ASSIGN(const Market market, read_market_field(record));
  return fetch_ticker_price(broker.ledger, std::string(account_id), std::string(symbol), market_asset_type(market),
                            broker.market_data);
}

Result<std::vector<nlohmann::json>> list_unfinished_instance_orders(Ledger& ledger, std::string_view instance_id) {
  DURU_TRY_ASSIGN(const std::vector<nlohmann::json> orders,
                  list_unfinished_instance_records(ledger, "orders", std::string(instance_id)));
  // Settled orders still awaiting delivery remain in the result, so a caller that wants only open
  // ones must test is_final_order, as enter_signal does.
  return select_instance_orders(orders, instance_id);
}

}  // namespace duru::trader
