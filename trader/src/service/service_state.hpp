// The service state: the one object the HTTP API and the scheduler share.
//
// It holds the ledger and the broker's context over the same ledger (there is no second connection), the pending
// confirmations, the locks that order writers, the registry of running engine sessions and the count of their
// threads. Building the state is the start-up recovery: before anything is served, every instance that was not
// cleanly stopped is parked so that it can neither trade nor be resumed without a person's decision.
//
// Which lock guards what, outermost first (nothing takes them in another order, so no two holders wait on each
// other):
// - `account_locks`: one FIFO lock per account. Every API write that names an account holds its account's lock
//   for its whole dispatch (an order, protection, cancel or close its body's "account_id"; an instance's action
//   the instance's account; an instance or deployment preparation its body's account; a deployment start its
//   instance's account; a change or deletion of an account that account), and the scheduler holds the lock of
//   each record's account (instance, standalone order or protection) while it handles that record. It orders
//   everything stored for one account: its instances and their symbol locks, orders, protections, fills, paper
//   wallet and positions, and the account row itself. A writer waiting on its venue holds up writers of that
//   account only. Nobody holds two accounts' locks at once. Creating an account takes none (its id is new), nor
//   do reads, confirmations and account tests.
// - `deployment_lock`: deployment preparation and start, inside their account's lock: it orders the deployment
//   records, which span accounts, and so it waits on the venue of the deployment in hand.
// - Plain mutexes, innermost, never held across a wait: the ledger's (one connection; each ledger operation is
//   atomic under it), the confirmation store's, the runtime registry's, the session-thread count's and the fill
//   replay checkpoints'. Their contents are shared by every account and need no account lock.
#pragma once

#include <memory>

#include "broker/broker_context.hpp"
#include "common/account_locks.hpp"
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
  AccountLocks account_locks;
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
