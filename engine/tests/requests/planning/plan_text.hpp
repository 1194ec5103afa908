// Test support: a request plan, or what a planning pass found, as one line of text.
#pragma once

#include <string>

#include "requests/planning/planned_requests.hpp"
#include "requests/request_plan.hpp"

namespace duru::testing {

// "SYM/TF=max" per key ("!" after an explicit count), then "SYM/TF{counts}" per count context, in key
// order; request expression ids are left out.
std::string planned_text(const PlannedRequests& found);

// planned_text of the plan's keys and contexts, then "limits" with the limited keys, then "unresolved".
std::string plan_text(const RequestPlan& plan);

}  // namespace duru::testing
