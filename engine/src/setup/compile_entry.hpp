// The one way a script text becomes a Program: parse, refuse libraries, check the version and the declared
// names, apply input overrides, link offline libraries; for a run, the checks of the linked program follow. Also lists a
// script's input calls.
#pragma once

#include <string_view>
#include <vector>

#include "libraries/offline_library_map.hpp"
#include "setup/input_sites.hpp"
#include "analysis/qualifiers/qualifier_pass.hpp"
#include "support/error.hpp"
#include "syntax/ast.hpp"

namespace duru {

// What compiling takes besides the source: input overrides, applied in list order, and the exact sources of
// the libraries the script imports. Empty is the usual case.
struct CompileOptions {
  std::vector<InputOverride> overrides;
  OfflineLibraryMap libraries;
};

// Each step runs only when the one before it succeeded, so a parse error is reported before a library
// refusal, a version error before an undeclared name, that before an override error, and overrides never reach library code. Pure: the
// same text gives the same Program.
Result<Program> compile_script(std::string_view source, const CompileOptions& options);

// The checks a run makes of a linked program before it builds an engine, in this order: the scope of the
// intraday risk rule (version 5 and later), the version check over linked library code too, the qualifier
// pass, and the request scope that the dynamic_requests setting asks for. The qualifier pass's request capture
// table goes to `captures` when one is given.
Status check_linked_program(const Program& program, RequestCaptureTable* captures = nullptr);

// compile_script, then check_linked_program.
Result<Program> compile_offline_program(std::string_view source, const CompileOptions& options,
                                        RequestCaptureTable* captures = nullptr);

// The input calls written in the text, sorted by call id, with the ids and digest compile_script expects in
// an override. Libraries are listed too; only a parse error fails.
Result<std::vector<InputSite>> list_input_sites(std::string_view source);

}  // namespace duru
