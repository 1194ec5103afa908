// Script-level names evaluated over requested bars.
#include "requests/requested_source_inputs.hpp"

#include <string>

#include "requests/requested_evaluator.hpp"
#include "requests/requested_state.hpp"

namespace duru {

namespace {

// The expression a plain declaration gives the name, or null for a tuple element.
const Expression* single_declared_expression(const UniqueDeclaration& declaration) {
  // The pointer leads into the scan's declaration table and holds only as long as that table does.
  return declaration.tuple_index ? nullptr : &declaration.value;
}

}  // namespace

Result<std::optional<const Expression*>> resolve_requested_source_input(const ProgramScan& scan,
                                                                         std::string_view name) {
  // An empty optional is a success that says only that the name is no source input, so the caller
  // may try another reading; the failures below end the request instead.
  if (!scan.source_input_names.count(name)) return std::optional<const Expression*>();
  auto found = scan.unique_declarations.find(name);
  if (found == scan.unique_declarations.end())
    return EngineError("requested source input " + std::string(name) +
                       " is mutable, persistent or not a unique unconditional declaration; chart fallback is "
                       "forbidden");
  const Expression* expression = single_declared_expression(found->second);
  if (!expression)
    return EngineError("requested source input tuple declaration is unsupported; chart fallback is forbidden");
  return std::optional<const Expression*>(expression);
}

RequestedOutcome eval_requested_source_input(Engine& engine, std::string_view name, const RequestedSeries& context,
                                             unsigned depth) {
  DURU_TRY_ASSIGN(std::optional<const Expression*> input,
                  resolve_requested_source_input(requested_program_scan(engine), name));
  if (!input) return not_handled();
  // Each alias followed adds one to the depth, so `a = b` with `b = a` ends here: depth 31 is
  // still evaluated, 32 fails. The test comes after the lookup, so a name that is no source input
  // never fails on depth.
  if (depth > kSourceInputDepthLimit)
    return EngineError("requested source input alias cycle/depth unsupported; chart fallback is forbidden");
  // Empty because the declaration stands at the top level: a local of the calling code must not
  // shadow a script name that the declared expression reads.
  const RequestedScope fresh;
  DURU_TRY_ASSIGN(std::optional<Column> column, eval_requested_expression(engine, **input, context, fresh, depth + 1));
  if (!column)
    return EngineError("unsupported requested source input " + std::string(name) + "; chart fallback is forbidden");
  return column;
}

RequestedOutcome eval_requested_declared_name(Engine& engine, std::string_view name, const RequestedSeries& context,
                                              unsigned depth) {
  // Its value on every bar is its declared expression, so that expression over the requested bars is its
  // requested column.
  const ProgramScan& scan = requested_program_scan(engine);
  const RequestedScope fresh;
  auto found = scan.unique_declarations.find(name);
  // Running too deep is merely not handled here, where a source input would fail, so the caller
  // decides what follows.
  if (found == scan.unique_declarations.end() || depth > kSourceInputDepthLimit) return not_handled();
  const Expression* expression = single_declared_expression(found->second);
  if (!expression) return not_handled();
  return eval_requested_expression(engine, *expression, context, fresh, depth + 1);
}

}  // namespace duru
