// duru_inspect type EXPR [--version N]: the static type of EXPR as the value of "x = EXPR", or "unknown".
#include <cstdio>
#include <string>

#include "analysis/division/division_analysis.hpp"
#include "inspect_registry.hpp"
#include "interpreter/engine_state.hpp"
#include "interpreter/interpreter_services.hpp"
#include "interpreter/static_typing.hpp"
#include "syntax/script_parser.hpp"

namespace {

using namespace duru;

// Typing evaluates nothing, so calls are never made.
class TypingOnlyServices : public InterpreterServices {
 public:
  // Fills the services slot the Engine is built with. Should a call be evaluated after all, it
  // yields an error and no value.
  Result<Value> eval_call(Engine&, const Expression&) override {
    return EngineError("calls are not evaluated while typing");
  }
};

int type_command(const std::vector<std::string>& args) {
  const char* usage = "usage: type EXPR [--version N]";
  std::string text;
  std::optional<unsigned> version;
  // Kept apart from text so that an empty EXPR still counts as given.
  bool have_text = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--version" && i + 1 < args.size()) {
      const std::string& v = args[++i];
      // Exactly one digit from 1 to 6 passes, so the subtraction below gives its number: '5' - '0'
      // is 5. "10" is refused for its length.
      if (v.size() != 1 || v[0] < '1' || v[0] > '6') return inspect::fail("--version must be 1 to 6");
      version = static_cast<unsigned>(v[0] - '0');
    } else if (!have_text) {
      text = args[i];
      have_text = true;
    } else {
      return inspect::fail(usage);
    }
  }
  if (!have_text) return inspect::fail(usage);

  std::string script;
  if (version) script = "//@version=" + std::to_string(*version) + "\n";
  script += "indicator(\"type\")\nx = " + text + "\n";
  auto program = parse_script(script);
  if (!program) return inspect::fail(program.error().to_string());
  // The indicator line is not counted among the statements, so the assignment must be the only
  // one. An EXPR whose line breaks add another statement makes the count 2 and is refused.
  if (program->statements.size() != 1 || !program->statements[0].is<Assign>())
    return inspect::fail(std::string(usage) + " (EXPR is one expression)");
  TypingOnlyServices services;
  // Must run before the program is moved into the engine; from then on only engine.program may be
  // read.
  DivisionAnalysis division = analyze_division(*program);
  Engine engine(std::move(*program), std::move(division), services);
  TypeName type = infer_type_fresh(engine, engine.program.statements[0].as<Assign>().value);
  std::printf("%s\n", type ? type->c_str() : "unknown");
  return 0;
}

}  // namespace

DURU_INSPECT_COMMAND("type", type_command);
