// What start-up and shut-down do to the stored instances, so that nothing trades again after a restart until a
// person has reconciled and resumed it.
#pragma once

#include "support/error.hpp"

namespace duru::trader {

class Ledger;

// Start-up: every instance (ascending id) that is neither "stopped" nor "draft" is parked. One that was
// stopping ("stopping", or "stop_requested" the boolean true) becomes "stopping" with "stop_requested" true and
// the error "resuming reconciliation of the previously confirmed stop"; any other becomes "recovery_required"
// with "restart requires reconciliation and manual resume". A parked record needs a non-empty text "id" ("id
// is required"). The first failure ends the walk; records written before it stay written.
Status recover_instances_at_start(Ledger& ledger);

// Shut-down: every instance in "running" or "starting" is stored as "recovery_required", nothing else in it
// changed; other instances are left alone. The same "id is required" rule and first-failure end.
Status mark_active_instances_at_shutdown(Ledger& ledger);

}  // namespace duru::trader
