// The live feature rules: refused functions, the form of live requests and of live orders.
#include "live/live_features.hpp"

#include <optional>
#include <string>
#include <string_view>

#include "live/live_series_reference.hpp"
#include "live/live_walk.hpp"

namespace duru {
namespace {

bool written_name_is(const Expression& expression, std::string_view name) {
  const std::optional<std::string> text = expression_name_text(expression);
  return text && *text == name;
}

// Checks run in a fixed order and the first failure is returned. Symbol, timeframe and expression
// are mandatory; lookahead may be absent.
Status check_security_call(const Call& call) {
  const Expression* symbol = find_call_argument(call.args, "symbol", 0);
  if (!symbol) return EngineError("live security symbol is required");
  if (!symbol->is<StringLiteral>() && !written_name_is(*symbol, "syminfo.tickerid"))
    return EngineError("live unsupported dynamic security symbol; use a literal or syminfo.tickerid");
  const Expression* timeframe = find_call_argument(call.args, "timeframe", 1);
  // The older spelling is consulted only when no timeframe was found, so a call carrying both is
  // judged by timeframe.
  if (!timeframe) timeframe = find_named_argument(call.args, "resolution");
  if (!timeframe) return EngineError("live security timeframe is required");
  if (!timeframe->is<StringLiteral>())
    return EngineError("live unsupported dynamic security timeframe; use a literal higher timeframe");
  // An absent lookahead passes. A present one must be spelled barmerge.lookahead_off; a variable
  // holding that value is refused as dynamic.
  if (const Expression* lookahead = find_call_argument(call.args, "lookahead", 4)) {
    if (!written_name_is(*lookahead, "barmerge.lookahead_off"))
      return EngineError("live unsupported lookahead-on or dynamic lookahead");
  }
  if (!plain_security_arguments(call.args))
    return EngineError("live unsupported security history caps or currency conversion");
  const Expression* requested = find_call_argument(call.args, "expression", 2);
  if (!requested) return EngineError("live security expression is required");
  if (!is_series_reference(*requested)) {
    return EngineError(
        "live unsupported security expression: only exact OHLCV/time sources and literal history offsets are "
        "supported");
  }
  return {};
}

// How many positional arguments each order call takes; the rest must be named. Nothing for other calls.
std::optional<std::size_t> order_positional_limit(std::string_view name) {
  if (name == "strategy.entry") return 3;
  if (name == "strategy.exit" || name == "strategy.close" || name == "strategy.close_all") return 2;
  if (name == "strategy.cancel") return 1;
  // Zero is not the same as nothing: strategy.cancel_all still goes through check_order_call and
  // may have no positional argument, while nullopt makes check_call skip that check.
  if (name == "strategy.cancel_all") return 0;
  return std::nullopt;
}

Status check_order_call(const Call& call, const std::string& name, std::size_t positional_limit) {
  // Needed because the loop below skips unnamed arguments: with a limit of 2, a third positional
  // argument of strategy.exit would otherwise escape every name rule.
  if (positional_argument_count(call.args) > positional_limit)
    return EngineError("live unsupported positional order parameters in " + name);
  const bool entry = name == "strategy.entry";
  for (const CallArg& arg : call.args) {
    if (!arg.name) continue;
    const std::string& a = *arg.name;
    if (a == "loss" || a == "profit")
      return EngineError("live unsupported relative exits; use fixed absolute stop/limit");
    if (a == "trail_price" || a == "trail_points" || a == "trail_offset")
      return EngineError("live unsupported trailing exits");
    if (a == "oca_name" || a == "oca_type") return EngineError("live unsupported complex OCA");
    if (entry && a == "stop") return EngineError("live unsupported stop/stop-limit entries; use market or limit");
    // Presence alone refuses, even if the value would cover the whole position. Entries may still
    // carry qty.
    if (!entry && (a == "qty" || a == "qty_percent"))
      return EngineError("live unsupported partial exits; omit qty and qty_percent");
  }
  return {};
}

Status check_call(const Call& call, const std::string& name) {
  if (name == "strategy.order") return EngineError("live unsupported strategy.order");
  if (name.starts_with("strategy.risk."))
    return EngineError("live unsupported " + name + ": historical risk rules can simulate liquidations");
  // Must precede the general "request." test, which would otherwise refuse the one supported
  // request form as well.
  if (name == "request.security" || name == "security") return check_security_call(call);
  if (name == "request.security_lower_tf") return EngineError("live unsupported lower-timeframe requests");
  if (name.starts_with("request.")) return EngineError("live unsupported request function " + name);
  if (const std::optional<std::size_t> limit = order_positional_limit(name))
    return check_order_call(call, name, *limit);
  // A name that no rule above mentions is accepted, so a newly unsupported function needs its own
  // rule here.
  return {};
}

class FeatureRules : public LiveVisitor {
 public:
  // Returning true after an accepted call lets the walk carry on, so calls nested in its arguments
  // are checked too; a refusal leaves through DURU_TRY. Calls without a callee name are passed
  // over.
  Result<bool> visit(const Expression& expression) override {
    if (const auto* call = expression.get_if<Call>()) {
      if (const std::optional<std::string> name = live_callee_name(*call)) DURU_TRY(check_call(*call, *name));
    }
    return true;
  }
};

}  // namespace

Status check_live_features(const Expression& expression) {
  FeatureRules rules;
  return live_walk_expression(expression, rules);
}

Status check_live_features(const Program& program) {
  FeatureRules rules;
  return live_walk_program(program, rules);
}

// Tests for the names only, whatever values the arguments hold.
bool plain_security_arguments(const std::vector<CallArg>& args) {
  return !find_named_argument(args, "currency") && !find_named_argument(args, "calc_bars_count");
}

}  // namespace duru
