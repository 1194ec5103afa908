// Test doubles for the evaluator's services and the one-bar engine of the evaluation tests.
#include "eval_harness.hpp"

#include <cmath>

#include "syntax/expression_parser.hpp"
#include "syntax/parse_context.hpp"
#include "values/array_value.hpp"
#include "interpreter/bar_series.hpp"
#include "interpreter/evaluator.hpp"
#include "values/object_value.hpp"
#include "values/value_text.hpp"

namespace duru::testing {

// Evaluates single expressions against a small engine whose function calls, block statements,
// static types and qualifiers are answered by simple doubles. The constructor parses the text,
// wraps it as the value of an assignment to x, builds the engine with the doubles and fills in one
// bar and some variables. Evaluation then starts at that stored expression, and the evaluator
// comes back to the doubles for what it does not decide itself. The call counts, variable types
// and chosen qualifier live in the services object, so a test can set or read them around an
// evaluation.
Result<Value> TestServices::eval_call(Engine& engine, const Expression& call) {
  const auto& c = call.as<Call>();
  // na(x) parses with the na literal as its callee.
  std::string name = c.callee->is<NaLiteral>() ? "na" : expression_name_text(*c.callee).value_or("?");
  // A handler gets the call with its arguments unevaluated, and returns before the counter, so
  // handled names never appear in calls.
  if (auto h = handlers.find(name); h != handlers.end()) return h->second(engine, call);
  // Counted before the arguments run, so a call whose argument fails still counts.
  int count = ++calls[name];
  std::vector<Value> args;
  for (const CallArg& a : c.args) {
    DURU_TRY_ASSIGN(Value v, eval_expression(engine, *a.value));
    args.push_back(std::move(v));
  }
  if (name == "f") return Value::number(1);
  if (name == "t") return Value::boolean(true);
  // The counter belongs to this object, so the first seq() gives 1, the second 2, and a new
  // harness starts again at 1.
  if (name == "seq") return Value::number(count);
  if (name == "void") return Value();
  if (name == "arr") return make_array_value(std::move(args));
  if (name == "point") {
    auto fields = Rc<FieldTable>::make();
    fields->set("x", args.empty() ? Value::na() : args[0]);
    return new_object_value("Point", std::move(fields));
  }
  // Needs an argument: at(0) throws when the list is empty. The cast drops any fraction of the
  // length.
  if (name == "text")
    return Value::string(std::string(static_cast<std::size_t>(args.at(0).as_number()), 'a'));
  return EngineError("test double has no function " + name);
}

Result<OptValue> TestServices::exec_block_value(Engine& engine, const Statement& statement) {
  if (const auto* s = statement.get_if<ExprStmt>()) {
    DURU_TRY_ASSIGN(Value v, eval_expression(engine, s->expression));
    return OptValue(std::move(v));
  }
  if (const auto* a = statement.get_if<Assign>()) {
    DURU_TRY_ASSIGN(Value v, eval_expression(engine, a->value));
    // The variable is stored under the first segment of the target. The empty result tells the
    // caller that this statement left no value, so an earlier one can stand.
    engine.store.variables.set(engine.names.intern(a->target.segments[0]), std::move(v));
    return OptValue();
  }
  return OptValue();
}

std::optional<std::string> TestServices::infer_type_fresh(Engine& engine, const Expression& x) {
  switch (x.kind()) {
    // Number literals are float even when written whole, so a + 1, with a typed int, has no common
    // type and gives nullopt.
    case ExprKind::NumberLiteral:
      return std::string("float");
    case ExprKind::StringLiteral:
      return std::string("string");
    case ExprKind::BoolLiteral:
      return std::string("bool");
    case ExprKind::Identifier: {
      auto it = types.find(x.as<Identifier>().name);
      if (it == types.end()) return std::nullopt;
      return it->second;
    }
    case ExprKind::Binary: {
      const auto& b = x.as<Binary>();
      // Relies on the order of the BinaryOp enum: Eq and whatever is declared after it give bool,
      // and arithmetic must stay before Eq.
      if (b.op >= BinaryOp::Eq) return std::string("bool");
      auto l = infer_type_fresh(engine, *b.left);
      auto r = infer_type_fresh(engine, *b.right);
      if (l && r && *l == *r) return l;
      return std::nullopt;
    }
    default:
      // The na literal and calls end here with no static type, which is why ns == na does not
      // follow the string rule that ns == ns does.
      return std::nullopt;
  }
}

Result<Qualifier> TestServices::written_qualifier(Engine&, ExprId) {
  // A set error wins over the qualifier, and both are the same for any expression id.
  if (qualifier_error) return EngineError(*qualifier_error);
  return qualifier;
}

namespace {

// Collects the ids of division nodes, going down through binary and unary operators, conditionals
// and indexes. Divisions inside other kinds, such as call arguments or tuples, are not collected.
void mark_divisions(const Expression& x, std::set<ExprId>& out) {
  if (const auto* b = x.get_if<Binary>()) {
    if (b->op == BinaryOp::Div) out.insert(x.id);
    mark_divisions(*b->left, out);
    mark_divisions(*b->right, out);
  } else if (const auto* u = x.get_if<Unary>()) {
    mark_divisions(*u->operand, out);
  } else if (const auto* c = x.get_if<Conditional>()) {
    mark_divisions(*c->condition, out);
    mark_divisions(*c->then_value, out);
    mark_divisions(*c->else_value, out);
  } else if (const auto* i = x.get_if<Index>()) {
    mark_divisions(*i->base, out);
    mark_divisions(*i->offset, out);
  }
}

}  // namespace

EvalHarness::EvalHarness(const std::string& text, HarnessOptions options) {
  ParseContext ctx;
  auto parsed = parse_expression(ctx, text);
  if (!parsed) {
    // engine_ stays null here, which is what parsed() reports and eval() checks before it uses the
    // engine.
    parse_error_ = parsed.error().to_string();
    return;
  }
  Program program;
  if (options.version) program.version = static_cast<std::uint8_t>(options.version);
  DivisionAnalysis division;
  if (options.integer_division) {
    division.units.emplace_back();
    // Must run before the expression is moved into the assignment below. Moving does not change
    // the ids collected here.
    mark_divisions(*parsed, division.units[0]);
  }
  Assign assign;
  assign.target.segments = {"x"};
  assign.value = std::move(*parsed);
  program.statements.push_back(Statement{std::move(assign)});
  // Carries the parser's id counter over, so a test can parse more nodes later with ids that do
  // not clash with these.
  program.next_expr_id = ctx.next_expr_id;
  program.color_literal_ids = ctx.color_literal_ids;
  program.float_literal_ids = ctx.float_literal_ids;
  engine_ = std::make_unique<Engine>(std::move(program), std::move(division), services_);

  Engine& e = *engine_;
  // The two times are 60000 ms apart, which makes this a one-minute bar.
  start_bar_series(e, Candle{1704153600000, 10, 12, 9, 11, 1000}, 1704153660000);
  auto set = [&](const char* name, Value v, const char* type) {
    e.store.variables.set(e.names.intern(name), std::move(v));
    // Names given without a type have no entry, so infer_type_fresh answers nullopt for them.
    if (type) services_.types[name] = type;
  };
  set("a", Value::number(1), "int");
  set("b", Value::number(2), "int");
  set("s", Value::string("ab"), "string");
  set("empty", Value::string(""), "string");
  set("ns", Value::na(), "string");
  set("nf", Value::na(), "float");
  set("nb", Value::na(), "bool");
  set("nan", Value::number(std::nan("")), "float");
  set("bt", Value::boolean(true), "bool");
  set("arr1", make_array_value({Value::number(1), Value::number(2)}), nullptr);
  set("arr2", make_array_value({Value::number(1), Value::number(2)}), nullptr);
  auto fields = Rc<FieldTable>::make();
  fields->set("x", Value::number(3));
  set("pt", new_object_value("Point", fields), nullptr);
}

const Expression& EvalHarness::expression() const {
  // Valid only after a successful parse, since engine_ is null otherwise. The assignment is the
  // program's one statement.
  return engine_->program.statements[0].as<Assign>().value;
}

std::string EvalHarness::eval() {
  if (!engine_) return "parse error: " + parse_error_;
  // Evaluates the right-hand side alone, so x is not assigned. Repeated calls share the engine and
  // keep adding to the call counts.
  auto r = eval_expression(*engine_, expression());
  if (!r) return "error: " + r.error().to_string();
  return debug_text(*r);
}

std::string eval_text(const std::string& expression, unsigned version, bool integer_division) {
  EvalHarness h(expression, HarnessOptions{version, integer_division});
  return h.eval();
}

}  // namespace duru::testing
