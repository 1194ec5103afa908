// The qualifier pass: checks the const/input/simple/series rules of a Duru v5+ program before the first bar
// and tells which captured locals of each request expression are below series.
#pragma once

#include <chrono>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include "analysis/qualifiers/qualifier_context.hpp"
#include "syntax/ast.hpp"
#include "support/error.hpp"

namespace duru {

// Per expression node inside a request call's expression argument: the captured locals and parameters whose
// qualifier is below series in every analysis of that node.
using RequestCaptureTable = std::unordered_map<ExprId, std::set<std::string>>;

// Where the pass's progress and timing lines go, and the monotonic clock that times the statements.
class QualifierProfiler {
 public:
  virtual ~QualifierProfiler() = default;
  virtual std::chrono::nanoseconds now() = 0;
  virtual void write_line(std::string_view line) = 0;
};

// Runs the pass; profiling goes to standard error when "DURU_PROFILE_QUALIFIERS" is set (to any valid UTF-8).
Result<RequestCaptureTable> analyze_qualifiers(const Program& program);

struct QualifierPassOptions {
  QualifierProfiler* profiler = nullptr;  // null: no profiling
  // Reuse finished analyses of a user function for later calls with the same inputs. The outcome is the same
  // either way; turning it off gives the plain one-analysis-per-call form (for comparison in tests).
  bool reuse_inline_analyses = true;
  std::size_t node_budget = kQualifierNodeBudget;  // tests use a smaller one
};

// The same with the options given by the caller; the environment is not read.
Result<RequestCaptureTable> analyze_qualifiers(const Program& program, const QualifierPassOptions& options);

// Whether "DURU_PROFILE_QUALIFIERS" switches profiling on.
bool qualifier_profiling_requested();

}  // namespace duru
