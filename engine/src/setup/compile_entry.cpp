// Compiling a script text with its options, and listing its input calls.
#include "setup/compile_entry.hpp"

#include "analysis/qualifiers/qualifier_pass.hpp"
#include "analysis/request_scope.hpp"
#include "analysis/risk_call_scope.hpp"
#include "analysis/undeclared_names.hpp"
#include "analysis/version_check.hpp"
#include "libraries/library_linking.hpp"
#include "setup/builtin_plain_names.hpp"
#include "syntax/expression_lines.hpp"
#include "syntax/script_parser.hpp"

namespace duru {

// Turns a script text into a Program and checks it for a run, stopping at the first error. The
// script's own tree is checked and its inputs edited before libraries are linked in; the linked
// result is then examined as a whole. Listing the inputs takes a shorter path that only parses.
Result<Program> compile_script(std::string_view source, const CompileOptions& options) {
  DURU_TRY_ASSIGN(ParsedScript parsed, parse_script_with_lines(source));
  Program& program = parsed.program;
  if (program.is_library) return EngineError("a library cannot be executed as a standalone strategy");
  DURU_TRY(check_version_availability(program));
  DURU_TRY(check_declared_names(program, parsed.expression_lines, is_builtin_plain_name));
  if (!options.overrides.empty()) {
    // Changes `program` in place; the returned sites serve only to carry an error here.
    auto sites = apply_input_overrides(program, source, options.overrides);
    if (!sites) return std::move(sites).error();
  }
  if (!options.libraries.empty() || !program.imports.empty()) return link_libraries(std::move(program), options.libraries);
  // `program` is a reference into `parsed`, so without the move this return would copy the whole
  // tree.
  return std::move(program);
}

Status check_linked_program(const Program& program, RequestCaptureTable* captures) {
  if (program.version && *program.version >= 5) DURU_TRY(check_risk_call_scope(program));
  DURU_TRY(check_version_availability(program));
  DURU_TRY_ASSIGN(RequestCaptureTable table, analyze_qualifiers(program));
  // Filled before the last check, so a caller can hold a new table although the returned status is
  // an error.
  if (captures) *captures = std::move(table);
  return check_dynamic_requests_scope(program);
}

Result<Program> compile_offline_program(std::string_view source, const CompileOptions& options,
                                        RequestCaptureTable* captures) {
  DURU_TRY_ASSIGN(Program program, compile_script(source, options));
  DURU_TRY(check_linked_program(program, captures));
  return program;
}

Result<std::vector<InputSite>> list_input_sites(std::string_view source) {
  DURU_TRY_ASSIGN(Program program, parse_script(source));
  // With no overrides to apply, the call is made only for the sites it returns.
  return apply_input_overrides(program, source, {});
}

}  // namespace duru
