// Pivot global dependencies.
#include "requests/pivot_dependencies.hpp"

#include <string>

#include "interpreter/builtin_names.hpp"
#include "requests/requested_state.hpp"

namespace duru {

namespace {

// Answers a script global over the requested bars. A name outside a pivot-bearing program, or not
// declared by the script, is left to the caller; a constant scalar is repeated per bar; otherwise
// the global's declaration is evaluated over the requested series one level deeper, and a tuple's
// element is picked out bar by bar.
bool is_repeatable_kind(const Value& value) {
  return value.is_number() || value.is_bool() || value.is_string() || value.is_na();
}

bool holds_array(const Column& column) {
  for (const Value& value : column)
    if (value.is(ValueKind::Array)) return true;
  return false;
}

}  // namespace

RequestedOutcome eval_requested_pivot_dependency(Engine& engine, std::string_view name, const RequestedSeries& context,
                                                 unsigned depth) {
  // Every name a requested expression can reach through the script is one the script declares.
  const ProgramScan& scan = requested_program_scan(engine);
  if (!engine.pivot_bearing || !scan.declared_names.count(name)) return not_handled();
  // Depth 31 still passes and 32 fails, which also ends globals that refer to each other in a
  // circle.
  if (depth > kPivotDependencyDepthLimit) return EngineError("requested pivot global dependency cycle/depth unsupported");
  const auto declaration = scan.unique_declarations.find(name);
  if (declaration == scan.unique_declarations.end())
    return EngineError("requested pivot dependency " + std::string(name) +
                       " is mutable, persistent or not a unique unconditional declaration");

  // Constants of other kinds, such as arrays, fall through and are evaluated from their
  // declaration.
  if (is_constant_global(engine, name)) {
    const Value value = eval_identifier(engine, name);
    if (is_repeatable_kind(value)) return std::optional<Column>(Column(context.bars.size(), value));
  }

  // Empty, so the caller's local names cannot capture names in the global's declaration.
  const RequestedScope fresh;
  DURU_TRY_ASSIGN(std::optional<Column> column,
                  eval_requested_expression(engine, declaration->second.value, context, fresh, depth + 1));
  if (!column)
    return EngineError("unsupported requested pivot dependency " + std::string(name) + "; chart fallback is forbidden");

  if (const std::optional<std::size_t> element = declaration->second.tuple_index) {
    for (Value& value : *column) {
      if (!value.is(ValueKind::Tuple)) return EngineError("requested tuple dependency did not produce tuple");
      if (*element >= value.tuple_items().size()) return EngineError("requested tuple dependency width mismatch");
      // Copied out first, because the assignment below replaces the tuple that owns the item.
      Value item = value.tuple_items()[*element];
      value = std::move(item);
    }
  }
  if (scan.mutates_collections && holds_array(*column))
    return EngineError("requested global collection dependency in a mutating program is unsupported");
  return column;
}

}  // namespace duru
