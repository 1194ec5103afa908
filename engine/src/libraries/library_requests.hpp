// The narrow form of request.security that linked library code may use, and its independence proof.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "syntax/ast.hpp"
#include "support/error.hpp"

namespace duru {

// What linking keeps of a library request.security call's arguments.
struct LibraryRequestArguments {
  const Expression* expression = nullptr;  // borrowed from the call's arguments
  bool has_currency = false;
};

// Binds the arguments to the fixed slots symbol, timeframe, expression, gaps, lookahead,
// ignore_invalid_symbol, currency and calc_bars_count; the first three are required.
Result<LibraryRequestArguments> bind_library_request_arguments(const std::vector<CallArg>& args);

// Proves that the requested expression depends only on the chart's price series, literals,
// syminfo.cftc_code, operators and fixed history offsets. `names` holds every name it must not use,
// `float_literal_ids` the library's float-form literals. Answers whether it reads symbol metadata.
Result<bool> prove_request_independence(const Expression& expr, const std::set<std::string>& names,
                                        const std::set<ExprId>& float_literal_ids, bool root);

}  // namespace duru
