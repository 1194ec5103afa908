// The service state: the one object the HTTP API and the scheduler share.
//
// It holds the ledger and the broker's context over the same ledger (there is no second connection), the pending
// confirmations, and the two asynchronous locks that order writers: `request_lock`, held by every API request
// that is not a read for its whole dispatch and by the scheduler around each record it handles, and
// `deployment_lock`, always taken after it. Reads take no lock. The runtime registry holds the command sender of
// every running engine session, and the session-thread count tells the program when the last one has ended. Building the state is the start-up recovery:
// before anything is served, every instance that was not cleanly stopped is parked so that it can neither trade
// nor be resumed without a person's decision.
#pragma once

#include <memory>

#include "broker/broker_context.hpp"
#include "common/fifo_async_lock.hpp"
#include "scheduler/runtime_registry.hpp"
#include "scheduler/session_threads.hpp"
#include "service/confirmations.hpp"
#include "support/error.hpp"

namespace duru::trader {

class Ledger;
class SchedulerOperations;

struct ServiceState {
  // The broker's manual-order checks become the service's own: the guard and owned-symbol rules over this
  // ledger, these confirmations and the instance ownership check.
  ServiceState(std::shared_ptr<Ledger> ledger, BrokerContext broker, ConfirmationStore::Clock clock);
  ServiceState(const ServiceState&) = delete;
  ServiceState& operator=(const ServiceState&) = delete;

  const std::shared_ptr<Ledger> ledger;
  BrokerContext broker;  // over *ledger
  ConfirmationStore confirmations;
  FifoAsyncLock request_lock;
  FifoAsyncLock deployment_lock;
  RuntimeRegistry runtime_registry;
  SessionThreads session_threads;  // every engine-session thread started for this state
  // What instance control and the scheduler pass orchestrate (reconciliation, entries, closes, protections);
  // the program puts the real operations in place, tests their own.
  std::shared_ptr<SchedulerOperations> scheduler_operations;
};

// Runs the start-up recovery (interrupted deployment starts, then every instance) and builds the state with
// the program's broker context (venue adapters); the first error of the recovery fails it.
Result<std::shared_ptr<ServiceState>> create_service_state(std::shared_ptr<Ledger> ledger);
// The same with the broker context and confirmation clock the caller gives (tests: fake venues and time).
Result<std::shared_ptr<ServiceState>> create_service_state(std::shared_ptr<Ledger> ledger, BrokerContext broker,
                                                           ConfirmationStore::Clock clock);

}  // namespace duru::trader
