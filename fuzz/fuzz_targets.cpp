// The work of each fuzzing target on one input.
#include "fuzz_targets.hpp"

#include <cstdint>
#include <limits>
#include <string>

#include "../examples/candle_generator.hpp"

#include "analysis/division/division_analysis.hpp"
#include "analysis/qualifiers/overload_analysis.hpp"
#include "analysis/qualifiers/qualifier_pass.hpp"
#include "analysis/request_scope.hpp"
#include "analysis/risk_call_scope.hpp"
#include "analysis/undeclared_names.hpp"
#include "interpreter/name_table.hpp"
#include "requests/history_capacity.hpp"
#include "one_bar_eval.hpp"
#include "setup/builtin_plain_names.hpp"
#include "setup/chart_binders.hpp"
#include "setup/offline_run.hpp"
#include "syntax/expression_lines.hpp"
#include "syntax/script_parser.hpp"

namespace duru::fuzz {

// Runs one stage of the engine on arbitrary bytes per function and discards the result, so a run
// shows crashes, not wrong answers. Most targets take the bytes as script text and go no further
// when parsing fails. eval_input instead reads them as a series of choices that assemble an
// expression from fixed pieces, and bars_input splits off the first byte to place the bars in
// time. The only thing kept here between inputs is a constant chart binding.
void parse_input(std::string_view text) {
  (void)parse_script(text);
}

void check_input(std::string_view text) {
  auto parsed = parse_script_with_lines(text);
  if (!parsed) return;
  const Program* program = &parsed->program;
  (void)check_declared_names(*program, parsed->expression_lines, is_builtin_plain_name);
  // From version 5 on, a script that fails the risk call check stops here. Older scripts and those
  // without a version skip the check and go on to the passes below.
  if (program->version && *program->version >= 5 && !check_risk_call_scope(*program)) return;
  (void)analyze_qualifiers(*program);
  (void)check_dynamic_requests_scope(*program);
  // Starts empty for each input, so no names carry over from an earlier script.
  NameTable names;
  (void)plan_history_capacity(*program, names);
}

void division_input(std::string_view text) {
  auto program = parse_script(text);
  if (program) (void)analyze_division(*program);
}

void overloads_input(std::string_view text) {
  auto program = parse_script(text);
  if (program) (void)resolve_overloads(*program);
}

namespace {

// Reads choices off the input bytes; past the end every choice is 0.
class Choices {
 public:
  explicit Choices(std::string_view bytes) : bytes_(bytes) {}
  // Uses up one byte and returns it modulo count, so the result is below count, which must not be
  // 0. Byte 200 with count 6 gives 2.
  unsigned next(unsigned count) {
    if (pos_ >= bytes_.size()) return 0;
    return static_cast<unsigned char>(bytes_[pos_++]) % count;
  }
  bool done() const { return pos_ >= bytes_.size(); }

 private:
  std::string_view bytes_;
  std::size_t pos_ = 0;
};

// Entries are picked by position modulo the table size, so adding, removing or moving one changes
// what a kept input stands for.
constexpr const char* kAtoms[] = {"0",
                                  "1",
                                  "2",
                                  "7",
                                  "0.5",
                                  "-3",
                                  "1e308",
                                  "na",
                                  "true",
                                  "false",
                                  "close",
                                  "open",
                                  "high",
                                  "low",
                                  "volume",
                                  "time",
                                  "bar_index",
                                  "hl2",
                                  "\"ab\"",
                                  "''",
                                  "#ff000080",
                                  "color.red",
                                  "math.pi",
                                  "syminfo.tickerid",
                                  "timeframe.period",
                                  "int(na)"};
// The spaces belong to the pieces: without them "and" and "or" would run into their operands.
constexpr const char* kBinary[] = {
    " + ", " - ", " * ", " / ", " % ", " == ", " != ", " < ", " > ", " <= ", " >= ", " and ", " or "};
constexpr const char* kUnary[] = {"-", "+", "not "};

// Writes a random expression by recursion, reading operands in the order they are written. Each
// level lowers depth, and at depth 0 or at the end of the bytes only an atom is written, so it
// ends on every input. With depth 8, bytes 2, 0, 1, 0, 0, 2 give "(1 + 2)".
void expression(Choices& choices, unsigned depth, std::string& out) {
  // A forced atom spends no byte on its kind, only on the choice of atom.
  const unsigned kind = depth == 0 || choices.done() ? 0 : choices.next(6);
  switch (kind) {
    case 0:
      out += kAtoms[choices.next(std::size(kAtoms))];
      return;
    case 1:
      out += kUnary[choices.next(std::size(kUnary))];
      expression(choices, depth - 1, out);
      return;
    // Two of the six kinds lead here, which makes binary operations twice as likely as the other
    // forms.
    case 2:
    case 3:
      out += '(';
      expression(choices, depth - 1, out);
      out += kBinary[choices.next(std::size(kBinary))];
      expression(choices, depth - 1, out);
      out += ')';
      return;
    case 4:
      out += '(';
      expression(choices, depth - 1, out);
      out += " ? ";
      expression(choices, depth - 1, out);
      out += " : ";
      expression(choices, depth - 1, out);
      out += ')';
      return;
    default:
      // The parentheses make the history offset, 0 to 2, apply to the whole operand, as in
      // "(close)[2]".
      out += '(';
      expression(choices, depth - 1, out);
      out += ")[" + std::to_string(choices.next(3)) + "]";
      return;
  }
}

}  // namespace

void eval_input(std::string_view bytes) {
  Choices choices(bytes);
  // Gives versions 3 to 6: a first byte of 5 gives 3 + 5 % 4 = 4. Empty input gives version 3 and
  // the atom "0".
  const unsigned version = 3 + choices.next(4);
  std::string text;
  expression(choices, 8, text);
  (void)eval_on_one_bar(text, version);
}

namespace {

constexpr std::size_t kFuzzBars = 40;
constexpr std::int64_t kHourMs = 3600000;

// The generated bars moved to start at the chosen place in time.
std::vector<Candle> bars_from(unsigned choice) {
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const std::int64_t span = static_cast<std::int64_t>(kFuzzBars) * kHourMs;
  // With a span of 40 hours, -span / 2 puts bar 20 at time 0, and kMax - span leaves the last bar
  // one hour below the int64 limit, so no bar time overflows.
  const std::int64_t starts[] = {1704067200000, 0, -span / 2, kMin, kMin + 1000, kMax - span, kMax - span - 86400000};
  const std::int64_t start = starts[choice % std::size(starts)];
  std::vector<Candle> candles = examples::generate_candles(kFuzzBars);
  // Only the times change; the prices come from the default seed and are the same for every input.
  for (std::size_t i = 0; i < candles.size(); ++i) candles[i].time = start + static_cast<std::int64_t>(i) * kHourMs;
  return candles;
}

}  // namespace

void bars_input(std::string_view bytes) {
  if (bytes.empty()) return;
  static const ChartBinding binding = new_chart_binding("SIM");
  (void)run_offline(bytes.substr(1), bars_from(static_cast<unsigned char>(bytes[0])), binding, std::nullopt);
}

}  // namespace duru::fuzz
