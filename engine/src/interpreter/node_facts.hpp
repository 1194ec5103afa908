// Facts about the program's expression nodes worked out once when the engine is built, indexed by ExprId, so
// that evaluation never looks names up by text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "interpreter/name_table.hpp"
#include "syntax/ast.hpp"
#include "values/value.hpp"

namespace duru {

class Engine;

// How a dotted name is resolved, prepared from its segments and the script's version.
struct PathPlan {
  enum class Lead : std::uint8_t {
    None,             // straight to the general resolution
    Constant,         // decided by the name alone (math.pi, color.red, strategy.long, display.pane, ...)
    ChartBgColor,     // chart.bg_color
    TimeframePeriod,  // timeframe.period
    BuiltinValue,     // read from the built-in values, general resolution when absent
    DisplayError,     // an unknown display option: refused by the evaluator
  };
  Lead lead = Lead::None;
  OptValue constant;
  std::string error;
  NameId root = kNoName;            // first segment, as a variable name
  std::vector<std::string> fields;  // further segments
  std::vector<std::string_view> field_views;
  NameId full_name = kNoName;  // segments joined with "."
  OptValue fallback_constant;  // Direction of strategy.long/short or the text of a constant family name
  std::size_t segment_count = 0;
};

enum NodeRole : std::uint8_t {
  kRoleSwitchHead = 1,    // outermost conditional of a switch with a subject: evaluates the subject once
  kRoleSwitchMember = 2,  // conditional of such a switch whose condition compares the shared subject
  kRoleShortCircuit = 4,  // "and"/"or" node evaluated in the short-circuit form
  kRoleColorLiteral = 8,  // string literal written as a colour literal
};

struct NodeFacts {
  std::vector<NameId> names;           // Identifier: its NameId; Path: index of its plan
  std::vector<std::uint8_t> roles;     // NodeRole bits
  std::vector<NameId> assign_targets;  // by the ExprId of an assignment's value: the assigned variable
  std::vector<PathPlan> plans;
  // The names a statement binds, by the ExprId of its key expression: a tuple declaration's value (kNoName
  // for "_"), a for loop's start (the loop variable), a for-in's iterable (element, then the index or key
  // when written), an enum member's value ("Enum.member").
  std::vector<std::vector<NameId>> bound_names;

  NameId name_of(ExprId id) const { return id < names.size() ? names[id] : kNoName; }
  std::uint8_t role_of(ExprId id) const { return id < roles.size() ? roles[id] : 0; }
  const std::vector<NameId>* bound_names_of(ExprId id) const {
    return id < bound_names.size() && !bound_names[id].empty() ? &bound_names[id] : nullptr;
  }
};

}  // namespace duru
