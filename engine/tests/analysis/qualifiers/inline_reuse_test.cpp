// Reusing finished inline analyses must give exactly the outcome of analysing every call: generated scripts
// with helpers, tuples, reassignments, loops, request expressions and comparisons are run both ways.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "syntax/script_parser.hpp"
#include "analysis/qualifiers/qualifier_pass.hpp"

namespace duru {
namespace {

// Builds one random script per seed. All draws share rng_, and functions_ records the name and
// parameter count of finished functions, so a generated call has the right number of arguments.
// Variable names carry their origin in the first letter (g global, p parameter, l local, and so
// on), which expr relies on when it picks lengths.
class ScriptGenerator {
 public:
  explicit ScriptGenerator(unsigned seed) : rng_(seed) {}

  // Functions come before the other statements, so top_level can count on functions_ holding at
  // least one entry. There are 1 to 4 functions and 3 to 10 top-level statements. The functions
  // see only g0, because vars starts as a separate copy and grows after them.
  std::string script() {
    std::string s = "//@version=" + std::string(pick(3) == 0 ? "6" : "5") + "\nindicator(\"t\")\n";
    s += "g0 = " + one_of({"1", "close", "syminfo.mintick", "input.int(3)"}) + "\n";
    std::vector<std::string> globals{"g0"};
    for (int k = 0, n = 1 + pick(4); k < n; ++k) s += function(k, globals);
    std::vector<std::string> vars = globals;
    for (int i = 0, n = 3 + pick(8); i < n; ++i) s += top_level(i, vars);
    return s;
  }

 private:
  // Both bounds of the distribution are inclusive, so the result is 0 to n - 1. n must be at least
  // 1, which means no caller may pass an empty list of options.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  std::string one_of(std::initializer_list<const char*> options) {
    return *(options.begin() + pick(static_cast<int>(options.size())));
  }
  // Returns a reference into options, so it must be used or copied before that vector changes.
  const std::string& one_of(const std::vector<std::string>& options) {
    return options[pick(static_cast<int>(options.size()))];
  }

  std::string expr(const std::vector<std::string>& vars, int depth = 0) {
    // Below depth 2 all ten cases are possible. From depth 2 on only 0 to 4 are, and those are
    // leaves, so the recursion ends. Three of the cases pick a variable, which makes data flow
    // between statements common.
    switch (pick(depth < 2 ? 10 : 5)) {
      case 0:
        return one_of({"1", "2", "close", "bar_index", "syminfo.mintick", "true", "na"});
      case 1:
      case 2:
      case 3:
        if (!vars.empty()) return one_of(vars);
        return "1";
      case 4:
        return one_of({"1", "close", "input.int(2)"});
      case 5:
        return expr(vars, depth + 1) + " + " + expr(vars, depth + 1);
      case 6:
        return expr(vars, depth + 1) + " == " + expr(vars, depth + 1);
      case 7: {
        // Empty while the body of the first function is generated, since function() registers a
        // name only at its end. pick(0) would be an invalid range.
        if (functions_.empty()) return "1";
        const auto& [name, arity] = functions_[pick(static_cast<int>(functions_.size()))];
        std::string call = name + "(";
        for (int i = 0; i < arity; ++i) call += (i ? ", " : "") + expr(vars, depth + 1);
        return call + ")";
      }
      case 8: {
        std::vector<std::string> lengths{"5", "3"};
        // Only parameters start with 'p', so a length is a literal or a parameter. At top level no
        // such name is in vars and the length is 5 or 3.
        for (const auto& v : vars) {
          if (v[0] == 'p') lengths.push_back(v);
        }
        return "ta.ema(close, " + one_of(lengths) + ")";
      }
      default:
        return "request.security(syminfo.tickerid, \"D\", " + expr(vars, depth + 1) + ")";
    }
  }

  // Writes a function with one or two parameters, one to four body statements and a result line.
  std::string function(int k, const std::vector<std::string>& globals) {
    int arity = 1 + pick(2);
    std::string name = "f" + std::to_string(k);
    std::string s = name + "(";
    std::vector<std::string> vars;
    for (int i = 0; i < arity; ++i) {
      std::string keyword = one_of({"", "", "simple ", "series "});
      std::string type = one_of({"", "int ", "float "});
      // A qualifier keyword is not written without a type: "simple " with an empty type becomes
      // "simple int p0".
      if (!keyword.empty() && type.empty()) type = "int ";
      s += (i ? ", " : "") + keyword + type + "p" + std::to_string(i);
      vars.push_back("p" + std::to_string(i));
    }
    s += ") =>\n";
    vars.insert(vars.end(), globals.begin(), globals.end());
    std::vector<std::string> locals;
    for (int b = 0, n = 1 + pick(4); b < n; ++b) {
      // A 0 drawn before there is a local, and a 2 that fails its one-in-three draw, both fall
      // through to a new local. A global is therefore reassigned in about 1 of 18 statements.
      int c = pick(6);
      if (c == 0 && !locals.empty()) {
        s += "    " + one_of(locals) + " := " + expr(vars) + "\n";
      } else if (c == 1) {
        // The copy keeps "i" out of the statements after the loop.
        auto inner = vars;
        inner.push_back("i");
        s += "    for i = 0 to 2\n        " + expr(inner) + "\n";
      } else if (c == 2 && pick(3) == 0) {
        s += "    " + one_of(globals) + " := " + expr(vars) + "\n";
      } else {
        std::string v = "l" + std::to_string(b);
        s += "    " + v + " = " + expr(vars) + "\n";
        locals.push_back(v);
        vars.push_back(v);
      }
    }
    // One function in three returns a pair.
    if (pick(3) == 0)
      s += "    [" + expr(vars) + ", " + expr(vars) + "]\n";
    else
      s += "    " + expr(vars) + "\n";
    // Registered only after the body is written, so a function can call earlier ones but neither
    // itself nor later ones. The generated call graph has no recursion.
    functions_.emplace_back(name, arity);
    return s;
  }

  // Names get the statement number as a suffix and so stay unique. They enter vars only after the
  // right-hand side is drawn, so a declaration cannot refer to itself.
  std::string top_level(int i, std::vector<std::string>& vars) {
    std::string n = std::to_string(i);
    switch (pick(8)) {
      case 0: {
        std::string v = "v" + n;
        std::string decl = one_of({"int", "float", "var int", "series float"}) + std::string(" ") + v +
                           " = " + expr(vars) + "\n";
        vars.push_back(v);
        return decl;
      }
      case 1:
        return one_of(vars) + " := " + expr(vars) + "\n";
      case 2: {
        auto inner = vars;
        inner.push_back("j");
        return "for j = 0 to 3\n    x" + n + " = " + expr(inner) + "\n";
      }
      case 3: {
        // Any function may be picked here, including one that returns a single value. The
        // reference stays valid because top_level does not add to functions_.
        const auto& [name, arity] = functions_[pick(static_cast<int>(functions_.size()))];
        std::string call = name + "(";
        for (int k = 0; k < arity; ++k) call += (k ? ", " : "") + expr(vars);
        vars.push_back("t" + n + "a");
        vars.push_back("t" + n + "b");
        return "[t" + n + "a, t" + n + "b] = " + call + ")\n";
      }
      case 4:
        return "if " + expr(vars) + "\n    " + one_of(vars) + " := " + expr(vars) + "\n";
      default: {
        std::string v = "w" + n;
        std::string decl = v + " = " + expr(vars) + "\n";
        vars.push_back(v);
        return decl;
      }
    }
  }

  // One stream feeds all the choices, so adding or reordering a draw changes the scripts of
  // existing seeds and with them the accepted count.
  std::mt19937 rng_;
  std::vector<std::pair<std::string, int>> functions_;
};

std::string outcome(const Program& program, bool reuse) {
  QualifierPassOptions options;
  options.reuse_inline_analyses = reuse;
  auto table = analyze_qualifiers(program, options);
  if (!table) return table.error().to_string();
  // The ordered map and sets make the text independent of the table's own iteration order. A table
  // holding b and a for expression 7 gives "ok 7:a,b,".
  std::map<ExprId, std::set<std::string>> sorted(table->begin(), table->end());
  std::string out = "ok";
  for (const auto& [id, names] : sorted) {
    out += " " + std::to_string(id) + ":";
    for (const auto& n : names) out += n + ",";
  }
  return out;
}

TEST(InlineReuseTest, GeneratedScriptsGiveTheSameOutcomeWithAndWithoutReuse) {
  int accepted = 0;
  for (unsigned seed = 0; seed < 400; ++seed) {
    std::string text = ScriptGenerator(seed).script();
    auto program = parse_script(text);
    // A parse failure ends the test, so the generator has to stay within the accepted syntax.
    ASSERT_TRUE(program) << program.error().to_string() << "\n" << text;
    std::string with_reuse = outcome(*program, true);
    EXPECT_EQ(with_reuse, outcome(*program, false)) << text;
    // rfind with position 0 is a prefix test, and the bool adds 0 or 1.
    accepted += with_reuse.rfind("ok", 0) == 0;
  }
  // The generator must reach accepted scripts (whose capture tables are compared) as well as refusals.
  EXPECT_GT(accepted, 20);
}

}  // namespace
}  // namespace duru
