// The confirmed-history check of live higher-timeframe requests.
#include "live/live_requested_warmup.hpp"

#include <algorithm>
#include <optional>

#include "live/live_security_request.hpp"
#include "live/live_series_reference.hpp"
#include "live/live_walk.hpp"
#include "support/time/bar_bucket.hpp"
#include "support/time/timeframe.hpp"

namespace duru {
namespace {

// Walks a program's expressions and stops with an error at the first security request that a live
// session could not serve from its warm-up. For each such call it works out the dataset key,
// applies the shared request rule, accepts only series references as the requested expression, and
// takes the deepest history offset among them. That offset is then compared with the number of
// requested bars already closed when the last warm-up chart bar closes. The three free functions
// differ only in what they hand to the walk.
class RequestedWarmup : public LiveVisitor {
 public:
  explicit RequestedWarmup(const RequestedWarmupContext& context) : context_(context) {}

  Result<bool> visit(const Expression& expression) override {
    const auto* call = expression.get_if<Call>();
    if (!call) return true;
    const std::optional<std::string> name = live_callee_name(*call);
    if (name && (*name == "request.security" || *name == "security")) DURU_TRY(check_request(*call));
    return true;
  }

 private:
  // The admission's feature rules refuse calls without a literal timeframe or an exact series expression
  // before a session is created; they are refused here too rather than assumed away.
  Status check_request(const Call& call) const {
    // The chart's symbol stands unless the call gives a non-empty string literal; a literal naming
    // another symbol is then refused by the request rule.
    std::string symbol = context_.binding.symbol;
    if (const Expression* s = find_call_argument(call.args, "symbol", 0)) {
      const auto* literal = s->get_if<StringLiteral>();
      if (literal && !literal->value.empty()) symbol = literal->value;
    }
    const Expression* timeframe = find_call_argument(call.args, "timeframe", 1);
    // The timeframe may also come under the name `resolution`, but only as a named argument.
    if (!timeframe) timeframe = find_named_argument(call.args, "resolution");
    const auto* timeframe_literal = timeframe ? timeframe->get_if<StringLiteral>() : nullptr;
    if (!timeframe_literal)
      return EngineError("live unsupported dynamic security timeframe; use a literal higher timeframe");
    const DatasetKey key{symbol, normalize_timeframe(timeframe_literal->value)};
    // This must come before the bars are counted: it guarantees that the dataset exists and is not
    // empty, so the later lookup can be dereferenced.
    DURU_TRY(check_live_security_request(context_.binding, context_.chart_timeframe, key));

    const Expression* requested = find_call_argument(call.args, "expression", 2);
    if (!requested || !is_series_reference(*requested)) {
      return EngineError(
          "live unsupported security expression: only exact OHLCV/time sources and literal history offsets are "
          "supported");
    }
    const std::uint64_t offset = max_series_history_offset(*requested);
    // Without an offset no past bar is read, so neither warm-up candles nor confirmed bars are
    // needed.
    if (offset == 0) return {};

    if (context_.warmup_candles.empty()) return EngineError("live requested history requires observed chart warmup");
    std::optional<std::string_view> zone;
    if (context_.binding.timezone) zone = context_.binding.timezone->text;
    // Candles carry their opening time, so the close is derived from the timeframe and, when one
    // is bound, the chart's timezone.
    DURU_TRY_ASSIGN(const std::int64_t chart_close,
                    bar_close_time(context_.warmup_candles.back().time, context_.chart_timeframe, zone));

    const RequestedDataset* dataset = find_requested_dataset(context_.binding, key.first, key.second);
    const std::vector<RequestedBar>& bars = dataset->bars;  // present: the request rule checked it
    // The binary search relies on bars ordered by closing time. With closes at 4, 8 and 12 and a
    // chart close of 8, it stops at the third bar, giving 2 confirmed.
    const auto first_unconfirmed = std::partition_point(
        bars.begin(), bars.end(), [&](const RequestedBar& bar) { return bar.close_time <= chart_close; });
    const auto confirmed = static_cast<std::uint64_t>(first_unconfirmed - bars.begin());
    // Offset 0 is the newest confirmed bar, so offset 2 reads the third newest: 2 confirmed bars
    // are refused and 3 are enough.
    if (confirmed <= offset) {
      // The offset of a series reference saturates, so the count it requires does too.
      const std::uint64_t required = offset == UINT64_MAX ? offset : offset + 1;
      return EngineError("live insufficient confirmed requested history " + key.first + " / " + key.second +
                         ": " + std::to_string(confirmed) + " bars, requires " + std::to_string(required));
    }
    return {};
  }

  // Borrowed, so the context must outlive the visitor; each visitor here lives only for one call.
  const RequestedWarmupContext& context_;
};

}  // namespace

Status check_requested_warmup(const Expression& expression, const RequestedWarmupContext& context) {
  RequestedWarmup visitor(context);
  return live_walk_expression(expression, visitor);
}

Status check_requested_warmup(const std::vector<Statement>& statements, const RequestedWarmupContext& context) {
  RequestedWarmup visitor(context);
  return live_walk_statements(statements, visitor);
}

Status check_requested_warmup(const Program& program, const RequestedWarmupContext& context) {
  RequestedWarmup visitor(context);
  return live_walk_program(program, visitor);
}

}  // namespace duru
