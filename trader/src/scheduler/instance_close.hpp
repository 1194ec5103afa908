// Closing an instance's inventory and cancelling its open entries, each as the broker's durable operations.
//
// A close always takes the whole inventory the instance's own confirmed fills built, in one market order: the
// instance never holds part of a position and never closes what it cannot prove it owns.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "broker/broker_context.hpp"
#include "common/decimal.hpp"
#include "support/error.hpp"

namespace duru::trader {

// Sends one durable market order closing the summary's whole signed "quantity" under `operation_id`, owned by
// the instance (its "id" required): nothing when the quantity is zero, else the order record the broker stored,
// whatever its status, with the protections a flattening close cancelled ("protections", or
// "protections_error"; see with_flat_position_protections). The order owes those cancels from its first write
// ("protection_cancels_owed"), so that the scheduler carries out what the close could not. Errors of the field
// readers and of the submission are returned unchanged.
Result<std::optional<nlohmann::json>> close_instance_position(const BrokerContext& broker,
                                                              const std::string& operation_id,
                                                              const nlohmann::json& instance,
                                                              const nlohmann::json& summary);

// Cancels one order of the instance through the broker's durable cancellation. The broker stores an
// unconfirmed cancellation as "unknown" with its error and hands the record back; here that is a failure with
// the record's "error" text, so that nothing goes on as if the order were gone.
Status cancel_instance_order(const BrokerContext& broker, const nlohmann::json& order);

// Cancels each of the instance's entry orders ("action" "open") that is not final, in record-id order
// (cancel_instance_order); the first failure is returned and the later ones are not attempted.
Status cancel_instance_entry(const BrokerContext& broker, const nlohmann::json& instance);

// An entry order ("action" "open") that is not final.
bool is_pending_entry_order(const nlohmann::json& order);

// The durable market order that closes a non-zero signed inventory `position`: the given operation id, the
// instance's account and symbol, its market, "sell" for a long and "buy" for a short, |position| with its
// scale kept, action "close", the summary's "entry_id" (null when absent) and leverage 1. No "price" key.
nlohmann::json build_close_order_request(const std::string& operation_id, const nlohmann::json& instance,
                                         const nlohmann::json& summary, const Decimal& position);

}  // namespace duru::trader
