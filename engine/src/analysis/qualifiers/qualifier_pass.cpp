// The qualifier pass over a whole program.
#include "analysis/qualifiers/qualifier_pass.hpp"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "analysis/qualifiers/inline_call_cache.hpp"
#include "analysis/qualifiers/qualifier_context.hpp"
#include "analysis/qualifiers/qualifier_graph.hpp"
#include "analysis/qualifiers/qualifier_inference.hpp"
#include "analysis/qualifiers/qualifier_statements.hpp"
#include "analysis/qualifiers/qualifier_verify.hpp"
#include "support/unicode.hpp"

namespace duru {
namespace {

// Builds one qualifier graph for a whole program, solves it, and returns for each request
// expression the captured names that stay below series. A run feeds the declaration arguments and
// then the top-level statements, in order, into one shared context, and reads the capture
// candidates only once verification has passed. The public entry first tries a run that reuses
// function analyses; if a reassignment voids that run, it starts again from a new context without
// reuse. Programs with no version or one below 5 get an empty table.
class StandardErrorProfiler final : public QualifierProfiler {
 public:
  std::chrono::nanoseconds now() override {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
  }
  void write_line(std::string_view line) override {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
  }
};

std::string seconds_text(std::chrono::nanoseconds elapsed) {
  auto count = elapsed.count();
  // Whole seconds and the remainder are converted apart, so a large count loses no precision
  // before the sum: 1234567890 ns gives 1 + 0.23456789 and prints as 1.235.
  double seconds = static_cast<double>(count / 1000000000) + static_cast<double>(count % 1000000000) / 1e9;
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed, 3);
  if (ec != std::errc()) return "0.000";
  return std::string(buffer, end);
}

}  // namespace

bool qualifier_profiling_requested() {
  const char* value = std::getenv("DURU_PROFILE_QUALIFIERS");
  // Being set is what counts, not the content: a value of 0 also switches profiling on.
  return value && !find_invalid_utf8(value);
}

Result<RequestCaptureTable> analyze_qualifiers(const Program& program) {
  if (!program.version || *program.version < 5) return RequestCaptureTable{};
  if (!qualifier_profiling_requested()) return analyze_qualifiers(program, QualifierPassOptions{});
  StandardErrorProfiler profiler;
  return analyze_qualifiers(program, QualifierPassOptions{&profiler, true});
}

namespace {

// One run of the pass. When reuse was on and a reassignment voided it, `voided_at` is set to the statement
// that did and the result is to be dropped; the caller then runs the pass again without reuse, writing no
// lines for the statements before `reported` (those lines were written by the voided run).
Result<RequestCaptureTable> run_pass(const Program& program, QualifierProfiler* profiler, bool reuse,
                                     std::size_t node_budget, std::size_t reported,
                                     std::optional<std::size_t>& voided_at) {
  QualifierContext context = new_qualifier_context();
  context.version = *program.version;
  context.node_budget = node_budget;
  if (reuse) enable_inline_reuse(context);
  ScopeStack scopes;
  for (const CallArg& arg : program.declaration_args) infer_qualifier(context, *arg.value, scopes);
  add_node(context, Qualifier::Const, {}, std::nullopt);

  const std::size_t count = program.statements.size();
  for (std::size_t i = 0; i < count; ++i) {
    std::chrono::nanoseconds started{};
    const bool profiled = profiler && i >= reported;
    if (profiled) {
      if (i % 10 == 0 || (i >= 380 && i <= 399)) {
        profiler->write_line("DURU_QUALIFIERS statement=" + std::to_string(i) + "/" + std::to_string(count) +
                             " nodes=" + std::to_string(context.nodes.size()));
      }
      // Read after the progress line is written, so the time spent writing is not charged to the
      // statement.
      started = profiler->now();
    }
    // The 0 is only a filler: with in_body false, no statement rule reads the condition.
    qualify_statement(context, program.statements[i], scopes, false, 0);
    if (profiled) {
      auto elapsed = profiler->now() - started;
      // The division truncates, so 499.9 ms counts as 499 and stays silent, while 500 ms is
      // reported.
      if (elapsed.count() / 1000000 >= 500) {
        profiler->write_line("DURU_QUALIFIERS slow_statement=" + std::to_string(i) + " elapsed=" +
                             seconds_text(elapsed) + "s nodes=" + std::to_string(context.nodes.size()));
      }
    }
    // Tested before the budget, so a voided run that also grew too large is repeated rather than
    // failed.
    if (context.reuse_invalidated) {
      voided_at = i;
      return RequestCaptureTable{};
    }
    if (over_node_budget(context)) return node_budget_error("Duru qualifier analysis", context.node_budget);
  }
  if (profiler) {
    profiler->write_line("DURU_QUALIFIERS built nodes=" + std::to_string(context.nodes.size()) +
                         " candidates=" + std::to_string(context.capture_candidates.size()));
  }

  auto solved = verify_qualifiers(context);
  if (!solved) return std::move(solved).error();
  if (profiler)
    profiler->write_line("DURU_QUALIFIERS verified nodes=" + std::to_string(context.nodes.size()));

  RequestCaptureTable table;
  for (const CaptureCandidate& candidate : context.capture_candidates) {
    std::set<std::string> names;
    collect_nonseries_captures(candidate.captured, *solved, names);
    // An expression inside a function can be analysed more than once, and a name must be below
    // series each time to be kept. The first analysis stores its set and later ones intersect with
    // it: {a, b} followed by {b, c} leaves {b}.
    auto [it, inserted] = table.try_emplace(candidate.expression_id, names);
    if (inserted) continue;
    std::set<std::string> kept;
    for (const std::string& n : it->second) {
      if (names.count(n)) kept.insert(n);
    }
    it->second = std::move(kept);
  }
  return table;
}

}  // namespace

Result<RequestCaptureTable> analyze_qualifiers(const Program& program, const QualifierPassOptions& options) {
  if (!program.version || *program.version < 5) return RequestCaptureTable{};
  std::optional<std::size_t> voided_at;
  if (options.reuse_inline_analyses) {
    auto result = run_pass(program, options.profiler, true, options.node_budget, 0, voided_at);
    if (!voided_at) return result;
  }
  // A run voided at statement 12 has already written the lines for 0 to 12, so reporting resumes
  // at 13.
  const std::size_t reported = voided_at ? *voided_at + 1 : 0;
  return run_pass(program, options.profiler, false, options.node_budget, reported, voided_at);
}

}  // namespace duru
