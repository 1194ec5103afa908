// The service state: the one object the HTTP API and the scheduler share.
//
// It holds the ledger (also the broker's handle to it: there is no second connection), the pending
// confirmations, and the two asynchronous locks that order writers: `request_lock`, held by every API request
// that is not a read for its whole dispatch and by the scheduler around each record it handles, and
// `deployment_lock`, always taken after it. Reads take no lock. Building the state is the start-up recovery:
// before anything is served, every instance that was not cleanly stopped is parked so that it can neither trade
// nor be resumed without a person's decision.
#pragma once

#include <memory>

#include "common/fifo_async_lock.hpp"
#include "service/confirmations.hpp"
#include "support/error.hpp"

namespace duru::trader {

class Ledger;

struct ServiceState {
  ServiceState(std::shared_ptr<Ledger> ledger, ConfirmationStore::Clock clock)
      : ledger(std::move(ledger)), confirmations(std::move(clock)) {}
  ServiceState(const ServiceState&) = delete;
  ServiceState& operator=(const ServiceState&) = delete;

  const std::shared_ptr<Ledger> ledger;
  ConfirmationStore confirmations;
  FifoAsyncLock request_lock;
  FifoAsyncLock deployment_lock;
};

// Runs the start-up recovery (interrupted deployment starts, then every instance) and builds the state; the
// first error of the recovery fails it.
Result<std::shared_ptr<ServiceState>> create_service_state(
    std::shared_ptr<Ledger> ledger,
    ConfirmationStore::Clock clock = [] { return std::chrono::steady_clock::now(); });

}  // namespace duru::trader
