// Planning the calls of the program when the engine is built: the route and target of every call node.
#pragma once

#include <string>

#include "interpreter/call_plan.hpp"
#include "interpreter/engine_state.hpp"

namespace duru {

// Plans the call nodes listed while the engine's node facts were derived (a node listed twice is planned
// once); the script functions and user types must be known by then.
void plan_calls(Engine& engine);

// Plans one call node (again for a node seen twice: nothing changes).
void plan_call(Engine& engine, const Expression& call);

// The general route's target for a full name under the engine's tables and version.
NameTarget name_target(const Engine& engine, const std::string& name);

}  // namespace duru
