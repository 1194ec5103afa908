// Compiling for live and the admission summary.
#include "live/live_admission.hpp"

#include <algorithm>

#include "live/live_constants.hpp"
#include "live/live_features.hpp"
#include "live/live_walk.hpp"
#include "live/live_warmup.hpp"
#include "requests/live_strategy_settings.hpp"
#include "setup/strategy_declaration_reader.hpp"
#include "support/time/timeframe.hpp"

namespace duru {
namespace {

// Compiles a strategy, refuses it at the first live check that fails, and gathers what an accepted
// one needs. compile_live_program runs the refusals in a fixed order over the compiled tree.
// check_live_program builds on it: it takes the warm-up bound, collects the declaration table and
// walks the tree with RequirementScan, which writes into the same LiveRequirements that is
// returned.
Status check_library_requests(const Program& program) {
  for (const auto& [id, request] : program.library_requests) {
    if (request.request_kind != 0)
      return EngineError("live unsupported library request metadata or currency conversion");
  }
  return {};
}

// Only the literal itself counts; an identifier bound to false is refused, because no name is
// looked up here.
bool is_literal_false(const Expression& value) {
  const auto* literal = value.get_if<BoolLiteral>();
  return literal && !literal->value;
}

// The declared settings the live path cannot honour unless the script states them literally. Positional
// arguments are the declaration reader's; only named ones are read here. With deployment properties,
// pyramiding and calc_on_order_fills come from the properties, so only calc_on_every_tick is looked at.
Status check_declaration_literals(const Program& program, bool with_properties) {
  for (const CallArg& arg : program.declaration_args) {
    if (!arg.name) continue;
    const std::string& name = *arg.name;
    const Expression& value = *arg.value;
    const bool must_be_false =
        name == "calc_on_every_tick" || (!with_properties && name == "calc_on_order_fills");
    if (must_be_false && !is_literal_false(value))
      return EngineError("live unsupported " + name + ": only literal false is supported");
    if (!with_properties && name == "pyramiding") {
      const auto* literal = value.get_if<NumberLiteral>();
      // Compared as a number, so 0.0 passes as 0 does, while an identifier that holds 0 is
      // refused.
      if (!literal || literal->value != 0)
        return EngineError("live unsupported pyramiding > 0 (requires literal zero)");
    }
  }
  return {};
}

Status check_effective_settings(const Program& program, const std::optional<StrategyProperties>& properties) {
  // With properties the declaration is not read at all, so a failure to read it can arise only
  // without them.
  if (properties) return check_live_strategy_settings(*properties);
  DURU_TRY_ASSIGN(const StrategyDeclaration declaration, read_strategy_declaration(program));
  return check_live_strategy_settings(declaration);
}

// Fills the timeframe list and the two order facts; never fails.
class RequirementScan : public LiveVisitor {
 public:
  // Both arguments are kept by reference and must outlive the scan.
  RequirementScan(const LiveDeclarationTable& table, LiveRequirements& out) : table_(table), out_(out) {}

  Result<bool> visit(const Expression& expression) override {
    const auto* call = expression.get_if<Call>();
    if (!call) return true;
    const std::optional<std::string> name = live_callee_name(*call);
    if (!name) return true;
    if (*name == "strategy.exit") {
      out_.has_exit = true;
    } else if (*name == "strategy.entry") {
      const Expression* limit = find_call_argument(call->args, "limit", 3);
      // limit = 100 leaves the flag alone, while a missing limit or one taken from close sets it.
      // Nothing clears the flag, so one such entry is enough.
      if (!limit || !eval_live_constant(table_, *limit, 0)) out_.has_unproven_entry_limit = true;
    } else if (*name == "request.security" || *name == "security") {
      const Expression* timeframe = find_call_argument(call->args, "timeframe", 1);
      if (!timeframe) timeframe = find_named_argument(call->args, "resolution");
      // A timeframe that is not a string literal adds nothing to the list and raises no error
      // here.
      if (const auto* literal = timeframe ? timeframe->get_if<StringLiteral>() : nullptr)
        out_.requested_timeframes.push_back(normalize_timeframe(literal->value));
    }
    return true;
  }

 private:
  const LiveDeclarationTable& table_;
  LiveRequirements& out_;
};

}  // namespace

Result<Program> compile_live_program(std::string_view source, const CompileOptions& options,
                                     const std::optional<StrategyProperties>& properties) {
  DURU_TRY_ASSIGN(Program program, compile_script(source, options));
  // The order of these checks decides which message a script with several refused features gets,
  // since the first failure ends the run.
  DURU_TRY(check_library_requests(program));
  DURU_TRY(check_declaration_literals(program, properties.has_value()));
  DURU_TRY(check_live_features(program));
  DURU_TRY(check_linked_program(program));
  DURU_TRY(check_effective_settings(program, properties));
  return program;
}

Result<LiveRequirements> check_live_program(std::string_view source, const CompileOptions& options,
                                            const std::optional<StrategyProperties>& properties) {
  DURU_TRY_ASSIGN(const Program program, compile_live_program(source, options, properties));
  LiveRequirements requirements;
  DURU_TRY_ASSIGN(requirements.warmup_bars, live_warmup_requirement(program));
  // The table borrows expressions from program, which therefore has to stay alive until the scan
  // is done. The returned requirements own their strings and borrow nothing.
  const LiveDeclarationTable table = collect_live_declarations(program);
  RequirementScan scan(table, requirements);
  (void)live_walk_program(program, scan);  // the scan never fails
  std::vector<std::string>& timeframes = requirements.requested_timeframes;
  std::sort(timeframes.begin(), timeframes.end());
  // unique drops only neighbouring duplicates, so the sort has to come first: the entries "D",
  // "60", "D" become "60", "D".
  timeframes.erase(std::unique(timeframes.begin(), timeframes.end()), timeframes.end());
  return requirements;
}

}  // namespace duru
