// Working out the node facts when the engine is built: names, plans, roles and history needs of every node,
// which nodes are recorded, and how deep each name's history is read.
#pragma once

#include <string>
#include <vector>

#include "interpreter/engine_state.hpp"
#include "interpreter/node_facts.hpp"

namespace duru {

// Builds the plan of a dotted name (used at construction and for names that builtins pass as text).
PathPlan make_path_plan(Engine& engine, const std::vector<std::string>& segments, bool intern);

// Derives the node facts, history names and slots, and the declared type names of the program; every node
// flag starts cleared.
void derive_node_facts(Engine& engine);

// Sets the node flags of the nodes whose slot something may read, once the calls are planned: the operand of
// every history reference x[n]; the arguments of a builtin whose handler may read their earlier values (all
// of them, or the first positional one and any named one for the handlers that window over a source); the
// calls of fixnan and cum, which read their own earlier results; and a call whose callee is decided only at
// run time or that the engine does not serve itself, with its arguments. Nothing else is read from a slot:
// script-function arguments keep their pasts under the parameters' names, and a plain name keeps its past
// under the name. Only flagged nodes are recorded.
void mark_recorded_nodes(Engine& engine);

// The name written for the call that has the node `argument` among its arguments ("ta.sma"), or "a builtin"
// when no call of the program has it. Walks the whole program: for error messages only.
std::string call_name_of_argument(const Engine& engine, ExprId argument);

// Sets the store's history read depths (VariableStore::history_read_depths), once the calls are planned: the
// deepest literal offset of the history references of each name, for the names no reference reads at an
// offset known only at run time and no call is given directly as an argument that may read its past.
void plan_history_read_depths(Engine& engine);

}  // namespace duru
