// Start-up recovery of deployment starts that were requested but never carried out.
#pragma once

#include "support/error.hpp"

namespace duru::trader {

class Ledger;

// For every deployment (ascending id) whose "start_requested" is the boolean true and whose "instance_id" is a
// text: its instance, when it exists and is still "draft", becomes "recovery_required" with the error
// "interrupted deployment start; reconcile manually, never repeat activation". Deployment records never
// change. The first ledger error ends the pass; what was stored before stays.
Status recover_interrupted_deployment_starts(Ledger& ledger);

}  // namespace duru::trader
