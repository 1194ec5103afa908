// Preparing a deployment: one backtest's live template turned into one frozen, "draft" live instance.
//
// The request names a caller-chosen deployment id (a canonical UUID, the deployment's name for ever), the
// backtest run, an account, a budget, the live symbol, optional risk overrides and the template. Preparation
// checks everything, builds the instance configuration (risk limits derived from the budget), admits the
// script, fixes the warm-up, derives the instance id from the deployment id and runs the precheck; then it
// stores the deployment (and, when the precheck succeeded, its instance) with the event "deployment.prepared"
// in one ledger transaction. Nothing is written before that transaction and nothing is sent to an exchange.
// The same body sent again is answered with the deployment's present state; the same id with another body is
// refused, so a deployment never changes once prepared.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "broker/broker_context.hpp"
#include "common/fifo_async_lock.hpp"
#include "support/error.hpp"

namespace duru::trader {

// Holds the deployment lock for the whole call. Answers the deployment's description, or the first refusal;
// a precheck that refuses is no refusal of the call: the deployment is stored "failed", with no instance and
// "instance_id" null, and described.
Result<nlohmann::json> prepare_deployment(const BrokerContext& broker, FifoAsyncLock& deployment_lock,
                                          const nlohmann::json& request);

}  // namespace duru::trader
