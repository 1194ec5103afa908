// The live warm-up bound: the table of verified indicator history and the sum over a program.
#include "live/live_warmup.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "interpreter/name_table.hpp"
#include "live/live_constants.hpp"
#include "live/live_walk.hpp"
#include "requests/history_capacity.hpp"

namespace duru {
namespace {

// How an indicator's history bound follows from its arguments.
enum class BoundRule : std::uint8_t {
  // In these formulas len(name, p) is the proven constant of the argument called name or, unnamed,
  // at position p counted from zero; zlen is the same with zero allowed.
  Length1,            // len(length, 1)
  Length2,            // len(length, 2)
  Length3,            // len(length, 3)
  Length0,            // len(length, 0)
  Length0Plus1,       // len(length, 0) + 1
  Length1Plus1,       // len(length, 1) + 1
  Hull,               // L + ceil(sqrt(L)), L = len(length, 1)
  Double,             // 2 x len(length, 1)
  Triple,             // 3 x len(length, 1)
  Fixed2,             // 2
  Fixed4,             // 4
  Fixed29,            // 29
  Macd,               // max(len(fastlen, 1), len(slowlen, 2)) + len(siglen, 3)
  Supertrend,         // len(atrPeriod, 1) + 1
  Dmi,                // len(diLength, 0) + len(adxSmoothing, 1) + 1
  Tsi,                // len(short_length, 1) + len(long_length, 2) + 1
  Extreme,            // len(length, 0 with one positional argument, else 1)
  Pivot,              // zlen(leftbars, p) + zlen(rightbars, p + 1) + 1, p = 0 with two positional, else 1
  Change,             // 2 without a length, else the proven length + 1
  Offset,             // zlen(offset, 1) + 1
  MaxBarsBack,        // 0; raises the declared bound to zlen(num, 1)
  Unbounded,          // refused: history without a bound
};

// One table entry. The name views a string literal, so a row owns nothing and the table can be
// constexpr.
struct BoundRow {
  std::string_view name;
  BoundRule rule;
};

// Names as matched after a leading "ta." is removed.
constexpr BoundRow kBoundTable[] = {
    {"sma", BoundRule::Length1}, {"ema", BoundRule::Length1}, {"wma", BoundRule::Length1},
    {"rma", BoundRule::Length1}, {"cci", BoundRule::Length1}, {"sum", BoundRule::Length1},
    {"dev", BoundRule::Length1}, {"bbw", BoundRule::Length1}, {"cog", BoundRule::Length1},
    {"bb", BoundRule::Length1}, {"vwma", BoundRule::Length1}, {"mode", BoundRule::Length1},
    {"alma", BoundRule::Length1}, {"esma", BoundRule::Length1}, {"stdev", BoundRule::Length1},
    {"range", BoundRule::Length1}, {"trima", BoundRule::Length1}, {"linreg", BoundRule::Length1},
    {"median", BoundRule::Length1}, {"math.sum", BoundRule::Length1}, {"variance", BoundRule::Length1},
    {"percentrank", BoundRule::Length1}, {"percentile_nearest_rank", BoundRule::Length1},
    {"percentile_linear_interpolation", BoundRule::Length1},
    {"correlation", BoundRule::Length2},
    {"stoch", BoundRule::Length3},
    {"wpr", BoundRule::Length0},
    {"atr", BoundRule::Length0Plus1}, {"Atr", BoundRule::Length0Plus1},
    {"rsi", BoundRule::Length1Plus1}, {"mfi", BoundRule::Length1Plus1}, {"cmo", BoundRule::Length1Plus1},
    {"mom", BoundRule::Length1Plus1}, {"roc", BoundRule::Length1Plus1}, {"duru_rsi", BoundRule::Length1Plus1},
    {"momentum", BoundRule::Length1Plus1}, {"kc", BoundRule::Length1Plus1}, {"kcw", BoundRule::Length1Plus1},
    {"rising", BoundRule::Length1Plus1}, {"falling", BoundRule::Length1Plus1},
    {"hma", BoundRule::Hull},
    {"dema", BoundRule::Double},
    {"tema", BoundRule::Triple}, {"TEMA", BoundRule::Triple},
    {"swma", BoundRule::Fixed4},
    {"macd", BoundRule::Macd},
    {"supertrend", BoundRule::Supertrend},
    {"dmi", BoundRule::Dmi},
    {"tsi", BoundRule::Tsi},
    {"highest", BoundRule::Extreme}, {"lowest", BoundRule::Extreme}, {"highestbars", BoundRule::Extreme},
    {"lowestbars", BoundRule::Extreme},
    {"pivothigh", BoundRule::Pivot}, {"pivotlow", BoundRule::Pivot},
    {"change", BoundRule::Change},
    {"offset", BoundRule::Offset},
    {"cross", BoundRule::Fixed2}, {"crossover", BoundRule::Fixed2}, {"crossunder", BoundRule::Fixed2},
    {"tr", BoundRule::Fixed2},
    {"long_condition", BoundRule::Fixed29}, {"short_condition", BoundRule::Fixed29},
    {"max_bars_back", BoundRule::MaxBarsBack},
    {"cum", BoundRule::Unbounded}, {"sar", BoundRule::Unbounded}, {"stc", BoundRule::Unbounded},
    {"vwap", BoundRule::Unbounded}, {"valuewhen", BoundRule::Unbounded}, {"barssince", BoundRule::Unbounded},
    {"pivot_point_levels", BoundRule::Unbounded},
};

// Searches the table from the top and compares names exactly, case included, which is why atr and
// Atr each have an entry. An empty result means the name is not listed, which differs from a
// listed name whose rule is Unbounded.
std::optional<BoundRule> bound_rule(std::string_view name) {
  for (const BoundRow& row : kBoundTable) {
    if (row.name == name) return row.rule;
  }
  return std::nullopt;
}

// Adds only if the result fits. The test subtracts from the maximum because sum + amount could
// itself wrap: with sum at UINT64_MAX - 3, an amount of 3 is accepted and 4 is refused. On refusal
// the sum is left unchanged.
Status add_checked(std::uint64_t& sum, std::uint64_t amount) {
  if (amount > UINT64_MAX - sum) return EngineError("live warmup requirement overflow");
  sum += amount;
  return {};
}

// Collects the bound during one walk of a program. visit adds each history reference and each
// named call to sum_, call_bound works out a call's share and may raise declared_ instead, and
// requirement joins the two. The result is meaningful only after the walk has finished without an
// error, since a stopped walk leaves a partial sum.
class WarmupBound : public LiveVisitor {
 public:
  WarmupBound(const LiveDeclarationTable& table, std::uint64_t declared) : table_(table), declared_(declared) {}

  Result<bool> visit(const Expression& expression) override {
    if (const auto* index = expression.get_if<Index>()) {
      DURU_TRY_ASSIGN(const std::uint64_t n, prove_live_constant(table_, *index->offset, "history offset", true));
      // An offset of n needs n earlier bars and the current one, so close[5] adds 6. close[0]
      // reads only the current bar and adds nothing.
      if (n > 0) DURU_TRY(add_checked(sum_, n + 1));
    } else if (const auto* call = expression.get_if<Call>()) {
      // A callee that is neither an identifier nor a path adds nothing itself, but its parts are
      // still visited.
      if (const std::optional<std::string> name = live_callee_name(*call)) {
        DURU_TRY_ASSIGN(const std::uint64_t bound, call_bound(*call, *name));
        DURU_TRY(add_checked(sum_, bound));
      }
    }
    // Going on into the children is what counts nested history: sma(ema(close, 10), 20) adds 20
    // for the outer call and then 10 for the inner one, 30 in all.
    return true;
  }

  // The declared bound competes with the sum and is not added to it: a sum of 30 with a declared
  // 50 gives 50, and with a declared 10 it stays 30.
  std::uint64_t requirement() const { return std::max(sum_, declared_); }

 private:
  // Proves one integer argument of a call against the declaration table. zero_allowed is left
  // false for indicator lengths and set for the counts whose formula still works at zero: pivot
  // sides, offset and max_bars_back.
  Result<std::uint64_t> len(const Call& call, const std::string& name, std::string_view argument,
                            std::size_t position, bool zero_allowed = false) const {
    return prove_live_argument(call, name, table_, argument, position, zero_allowed);
  }

  // Turns a call into the number of bars it adds to the sum. It is not const, unlike len, because
  // a max_bars_back call changes declared_.
  Result<std::uint64_t> call_bound(const Call& call, const std::string& name) {
    // Removing the prefix lets ta.sma and sma share one row. Other prefixes stay, so math.sum is
    // listed with its own. The view points into name, which outlives it here.
    const std::string_view matched =
        std::string_view(name).starts_with("ta.") ? std::string_view(name).substr(3) : std::string_view(name);
    const std::optional<BoundRule> rule = bound_rule(matched);
    if (!rule) {
      // An unlisted ta. name is refused. Any other unlisted name adds nothing at the call; if it
      // is a function declared in the script, its body is counted where it is declared, once,
      // however often it is called.
      if (std::string_view(name).starts_with("ta."))
        return EngineError("live warmup has no verified history bound for " + name);
      return std::uint64_t{0};
    }
    // Extreme and Pivot need this count, because their lengths move one place forward when the
    // series argument is left out.
    const std::size_t positional = positional_argument_count(call.args);
    switch (*rule) {
      case BoundRule::Length1:
        return len(call, name, "length", 1);
      case BoundRule::Length2:
        return len(call, name, "length", 2);
      case BoundRule::Length3:
        return len(call, name, "length", 3);
      case BoundRule::Length0:
        return len(call, name, "length", 0);
      case BoundRule::Length0Plus1: {
        DURU_TRY_ASSIGN(const std::uint64_t l, len(call, name, "length", 0));
        return l + 1;
      }
      case BoundRule::Length1Plus1: {
        DURU_TRY_ASSIGN(const std::uint64_t l, len(call, name, "length", 1));
        return l + 1;
      }
      case BoundRule::Hull: {
        DURU_TRY_ASSIGN(const std::uint64_t l, len(call, name, "length", 1));
        // The square root is rounded up so that a fraction still counts as a whole bar: a length
        // of 20 gives 20 + 5 = 25, and a length of 9 gives 9 + 3 = 12.
        return l + static_cast<std::uint64_t>(std::ceil(std::sqrt(static_cast<double>(l))));
      }
      case BoundRule::Double: {
        DURU_TRY_ASSIGN(const std::uint64_t l, len(call, name, "length", 1));
        return 2 * l;
      }
      case BoundRule::Triple: {
        DURU_TRY_ASSIGN(const std::uint64_t l, len(call, name, "length", 1));
        return 3 * l;
      }
      case BoundRule::Fixed2:
        return std::uint64_t{2};
      case BoundRule::Fixed4:
        return std::uint64_t{4};
      case BoundRule::Fixed29:
        return std::uint64_t{29};
      case BoundRule::Macd: {
        DURU_TRY_ASSIGN(const std::uint64_t fast, len(call, name, "fastlen", 1));
        DURU_TRY_ASSIGN(const std::uint64_t slow, len(call, name, "slowlen", 2));
        DURU_TRY_ASSIGN(const std::uint64_t signal, len(call, name, "siglen", 3));
        // The two averages run over the same bars, so only the longer one counts, and the signal
        // length comes on top: 12, 26 and 9 give 26 + 9 = 35.
        return std::max(fast, slow) + signal;
      }
      case BoundRule::Supertrend: {
        DURU_TRY_ASSIGN(const std::uint64_t l, len(call, name, "atrPeriod", 1));
        return l + 1;
      }
      case BoundRule::Dmi: {
        DURU_TRY_ASSIGN(const std::uint64_t di, len(call, name, "diLength", 0));
        DURU_TRY_ASSIGN(const std::uint64_t adx, len(call, name, "adxSmoothing", 1));
        // The second smoothing works on the output of the first, so the lengths add up: 14 and 14
        // give 29.
        return di + adx + 1;
      }
      case BoundRule::Tsi: {
        DURU_TRY_ASSIGN(const std::uint64_t short_length, len(call, name, "short_length", 1));
        DURU_TRY_ASSIGN(const std::uint64_t long_length, len(call, name, "long_length", 2));
        return short_length + long_length + 1;
      }
      case BoundRule::Extreme:
        // highest(20) has its length at position 0, while highest(high, 20) has it at position 1.
        return len(call, name, "length", positional == 1 ? 0 : 1);
      case BoundRule::Pivot: {
        // pivothigh(5, 5) is read from position 0 and pivothigh(high, 5, 5) from position 1; both
        // give 5 + 5 + 1 = 11.
        const std::size_t p = positional == 2 ? 0 : 1;
        DURU_TRY_ASSIGN(const std::uint64_t left, len(call, name, "leftbars", p, true));
        DURU_TRY_ASSIGN(const std::uint64_t right, len(call, name, "rightbars", p + 1, true));
        return left + right + 1;
      }
      case BoundRule::Change: {
        const Expression* length = find_call_argument(call.args, "length", 1);
        // Without a length the call compares the current bar with the one before it, hence two
        // bars. A length of 3 gives 4.
        if (!length) return std::uint64_t{2};
        DURU_TRY_ASSIGN(const std::uint64_t l, prove_live_constant(table_, *length, "change length", false));
        return l + 1;
      }
      case BoundRule::Offset: {
        DURU_TRY_ASSIGN(const std::uint64_t l, len(call, name, "offset", 1, true));
        return l + 1;
      }
      case BoundRule::MaxBarsBack: {
        DURU_TRY_ASSIGN(const std::uint64_t num, len(call, name, "num", 1, true));
        // Repeated calls keep the largest value, so 50 followed by 20 leaves 50.
        declared_ = std::max(declared_, num);
        return std::uint64_t{0};
      }
      case BoundRule::Unbounded:
        return EngineError("live warmup cannot prove bounded history for " + name + "; activation is forbidden");
    }
    // Each enumerator returns inside the switch; this return only gives the function a value on
    // the path after it.
    return std::uint64_t{0};
  }

  // Held by reference, so the table must outlive the visitor; live_warmup_requirement declares it
  // first for that reason.
  const LiveDeclarationTable& table_;
  // Starts at the declaration's max_bars_back, or 0 without one, and only grows.
  std::uint64_t declared_;
  std::uint64_t sum_ = 0;
};

}  // namespace

Result<std::uint64_t> live_warmup_requirement(const Program& program) {
  {
    // The planner runs here only for its refusals. The names it fills are scratch and are dropped
    // with this block.
    NameTable names;
    DURU_TRY(plan_history_capacity(program, names));
  }
  const LiveDeclarationTable table = collect_live_declarations(program);
  std::uint64_t declared = 0;
  // The value seeds declared_ rather than the sum, so declaring a large history cannot inflate the
  // bars counted from indicators.
  if (const Expression* max_bars_back = find_named_argument(program.declaration_args, "max_bars_back")) {
    DURU_TRY_ASSIGN(declared, prove_live_constant(table, *max_bars_back, "max_bars_back", true));
  }
  WarmupBound bound(table, declared);
  DURU_TRY(live_walk_program(program, bound));
  return bound.requirement();
}

}  // namespace duru
