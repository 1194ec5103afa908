// The work of each fuzzing target on one input.
#include "fuzz_targets.hpp"

#include <cstdint>
#include <string>

#include "analysis/division/division_analysis.hpp"
#include "analysis/qualifiers/overload_analysis.hpp"
#include "analysis/qualifiers/qualifier_pass.hpp"
#include "analysis/request_scope.hpp"
#include "analysis/risk_call_scope.hpp"
#include "interpreter/name_table.hpp"
#include "requests/history_capacity.hpp"
#include "one_bar_eval.hpp"
#include "syntax/script_parser.hpp"

namespace duru::fuzz {

void parse_input(std::string_view text) {
  (void)parse_script(text);
}

void check_input(std::string_view text) {
  auto program = parse_script(text);
  if (!program) return;
  if (program->version && *program->version >= 5 && !check_risk_call_scope(*program)) return;
  (void)analyze_qualifiers(*program);
  (void)check_dynamic_requests_scope(*program);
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
  unsigned next(unsigned count) {
    if (pos_ >= bytes_.size()) return 0;
    return static_cast<unsigned char>(bytes_[pos_++]) % count;
  }
  bool done() const { return pos_ >= bytes_.size(); }

 private:
  std::string_view bytes_;
  std::size_t pos_ = 0;
};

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
constexpr const char* kBinary[] = {
    " + ", " - ", " * ", " / ", " % ", " == ", " != ", " < ", " > ", " <= ", " >= ", " and ", " or "};
constexpr const char* kUnary[] = {"-", "+", "not "};

void expression(Choices& choices, unsigned depth, std::string& out) {
  const unsigned kind = depth == 0 || choices.done() ? 0 : choices.next(6);
  switch (kind) {
    case 0:
      out += kAtoms[choices.next(std::size(kAtoms))];
      return;
    case 1:
      out += kUnary[choices.next(std::size(kUnary))];
      expression(choices, depth - 1, out);
      return;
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
      out += '(';
      expression(choices, depth - 1, out);
      out += ")[" + std::to_string(choices.next(3)) + "]";
      return;
  }
}

}  // namespace

void eval_input(std::string_view bytes) {
  Choices choices(bytes);
  const unsigned version = 3 + choices.next(4);
  std::string text;
  expression(choices, 8, text);
  (void)eval_on_one_bar(text, version);
}

}  // namespace duru::fuzz
