// The prunable-definition test and the pruning of a program.
#include "analysis/request_pruning.hpp"

#include <array>
#include <cmath>
#include <string>
#include <string_view>

#include "analysis/name_mentions.hpp"
#include "support/name_set.hpp"
#include "support/text_trim.hpp"
#include "support/time/timeframe.hpp"

namespace duru {
namespace {

// Language words, builtin namespaces and price series: a definition under one of these names is kept.
constexpr auto kReservedNames = std::to_array<std::string_view>({
    "ta",       "na",       "if",       "low",       "map",    "var",     "int",     "for",     "open",
    "high",     "plot",     "math",     "bool",      "true",   "else",    "close",   "input",   "array",
    "varip",    "const",    "float",    "color",     "false",  "while",   "break",   "volume",  "matrix",
    "simple",   "series",   "string",   "import",    "export", "request", "syminfo", "runtime", "barmerge",
    "strategy", "barstate", "continue", "timeframe", "_",
});

// Removes top-level request.security definitions whose name the rest of the program does not use,
// and hands back the shortened program together with the full one. A program must first be of a
// kind that may be pruned; then each statement is tested for one narrow shape, and only a match is
// looked up in the word index of the whole program. Failing a test means the statement stays. The
// pruned copy keeps the order of the other statements, and a program with nothing to remove is
// returned as it came, without a second one.
constexpr auto kPriceSeries = std::to_array<std::string_view>({"open", "high", "low", "close", "volume"});

// The request.security parameters a prunable call may bind, in positional order.
enum Slot : std::size_t { kSymbol, kTimeframe, kExpression, kGaps, kLookahead, kIgnoreInvalidSymbol, kSlots };
// Must stay in the order of Slot, since a position here is used as the slot index for named
// arguments; the assertion below checks the length only.
constexpr auto kSlotNames = std::to_array<std::string_view>(
    {"symbol", "timeframe", "expression", "gaps", "lookahead", "ignore_invalid_symbol"});
static_assert(kSlotNames.size() == kSlots);

bool is_ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// "_x2" passes; "2x", an empty name and names with non-ASCII letters do not, so a definition under
// such a name is kept.
bool is_plain_identifier(std::string_view name) {
  if (name.empty() || !(is_ascii_letter(name[0]) || name[0] == '_')) return false;
  for (char c : name) {
    if (!is_ascii_letter(c) && !(c >= '0' && c <= '9') && c != '_') return false;
  }
  return true;
}

template <std::size_t N>
bool is_one_of(std::string_view text, const std::array<std::string_view, N>& list) {
  for (std::string_view entry : list) {
    if (text == entry) return true;
  }
  return false;
}

// Binds the call's arguments to the six slots; false for an argument that does not bind (too many
// positional ones, a positional one after a named one, an unknown name, a slot filled twice).
bool bind_slots(const Call& call, std::array<const Expression*, kSlots>& slots) {
  slots.fill(nullptr);
  std::size_t next_positional = 0;
  bool seen_named = false;
  for (const CallArg& arg : call.args) {
    // kSlots stands for not bound. An unknown name or a positional argument after a named one
    // leaves it there, and a seventh positional argument reaches 6, which is kSlots, so one test
    // below catches all three.
    std::size_t slot = kSlots;
    if (arg.name) {
      seen_named = true;
      for (std::size_t i = 0; i < kSlots; ++i) {
        if (*arg.name == kSlotNames[i]) slot = i;
      }
    } else if (!seen_named) {
      slot = next_positional++;
    }
    if (slot >= kSlots || slots[slot] != nullptr) return false;
    slots[slot] = arg.value.get();
  }
  return true;
}

// An unfilled slot arrives as null and fails, which makes the symbol and timeframe mandatory; text
// with blanks at either end, such as " D", fails too.
bool is_clean_literal_text(const Expression* expr) {
  const auto* literal = expr ? expr->get_if<StringLiteral>() : nullptr;
  return literal != nullptr && !literal->value.empty() && trim(literal->value) == literal->value;
}

bool is_literal_or_price_series(const Program& program, const Expression& expr) {
  // Tested first, because a color literal could otherwise pass as one of the kinds accepted below.
  if (program.color_literal_ids.count(expr.id) != 0) return false;
  if (expr.is<StringLiteral>() || expr.is<BoolLiteral>()) return true;
  if (const auto* number = expr.get_if<NumberLiteral>()) return std::isfinite(number->value);
  // "close" passes, while "close + 1" or a variable such as "x" does not.
  if (const auto* id = expr.get_if<Identifier>()) return is_one_of(id->name, kPriceSeries);
  return false;
}

bool is_request_security_path(const Expression& callee) {
  const auto* path = callee.get_if<Path>();
  return path != nullptr && path->segments.size() == 2 && path->segments[0] == "request" &&
         path->segments[1] == "security";
}

// The name of a request definition of the prunable shape, or null.
const std::string* prunable_definition_name(const Program& program, const Statement& stmt) {
  const auto* a = stmt.get_if<Assign>();
  // Only a plain "name = value" qualifies; this also ensures the target is a single name before
  // its first segment is read.
  if (a == nullptr || a->target.is_field_path() || a->declared_type || a->qualifier || a->reassign ||
      a->is_var || a->is_varip) {
    return nullptr;
  }
  const std::string& name = a->target.segments.front();
  if (!is_plain_identifier(name) || is_one_of(name, kReservedNames)) return nullptr;

  const auto* call = a->value.get_if<Call>();
  if (call == nullptr || !call->type_args.empty() || !is_request_security_path(*call->callee)) return nullptr;
  std::array<const Expression*, kSlots> slots;
  if (!bind_slots(*call, slots)) return nullptr;
  // The order matters: the timeframe slot is read as a string literal only once it is known to
  // hold one.
  if (!is_clean_literal_text(slots[kSymbol]) || !is_clean_literal_text(slots[kTimeframe]) ||
      !parse_timeframe(slots[kTimeframe]->as<StringLiteral>().value)) {
    return nullptr;
  }
  if (slots[kExpression] == nullptr || !is_literal_or_price_series(program, *slots[kExpression]))
    return nullptr;
  // The last three slots may be empty; when filled, they must hold a fixed constant.
  if (slots[kGaps] && !is_barmerge_gaps_constant(*slots[kGaps])) return nullptr;
  if (slots[kLookahead] && !is_barmerge_lookahead_constant(*slots[kLookahead])) return nullptr;
  if (slots[kIgnoreInvalidSymbol] && !slots[kIgnoreInvalidSymbol]->is<BoolLiteral>()) return nullptr;
  return &name;
}

// The words of the declaration and of each top-level statement, collected once so that asking whether a
// name is used outside one statement does not walk the program again.
class ProgramMentions {
 public:
  explicit ProgramMentions(const Program& program) : statements_(program.statements.size()) {
    for (const CallArg& arg : program.declaration_args) {
      // Points into the program, which must therefore outlive this object.
      if (arg.name) declaration_argument_names_.push_back(&*arg.name);
      add_expression_mentions(*arg.value, declaration_);
    }
    for (std::size_t i = 0; i < program.statements.size(); ++i) {
      add_statement_mentions(program.statements[i], statements_[i]);
      // Counts statements per word, so that used_outside can discount the statement itself as one.
      for (const std::string& word : statements_[i].words) ++statements_with_word_[word];
      if (statements_[i].mentions_everything) ++statements_mentioning_everything_;
    }
  }

  // Subtracts the statement's own share from the totals instead of searching the others. A name
  // found in statements 3 and 7 has count 2; asked for 3, 2 > 1 means it is used. Found only in 3,
  // 1 > 1 fails and the name is unused.
  bool used_outside(std::size_t index, std::string_view name) const {
    for (const std::string* argument_name : declaration_argument_names_) {
      if (text_has_word(*argument_name, name)) return true;
    }
    if (declaration_.mentions(name)) return true;
    const MentionWords& own = statements_[index];
    // One such statement other than this one is enough to count the name as used, whatever the
    // words say.
    if (statements_mentioning_everything_ > (own.mentions_everything ? 1u : 0u)) return true;
    auto found = statements_with_word_.find(name);
    const std::size_t with_word = found == statements_with_word_.end() ? 0 : found->second;
    return with_word > (own.words.count(name) != 0 ? 1u : 0u);
  }

 private:
  std::vector<const std::string*> declaration_argument_names_;
  MentionWords declaration_;
  std::vector<MentionWords> statements_;
  NameMap<std::size_t> statements_with_word_;
  std::size_t statements_mentioning_everything_ = 0;
};

bool may_be_pruned(const Program& program) {
  return !program.is_library && program.imports.empty() && program.library_requests.empty() &&
         program.library_expression_versions.empty() && program.version &&
         (*program.version == 5 || *program.version == 6);
}

bool is_barmerge_constant(const Expression& expr, std::string_view on, std::string_view off) {
  // Only these two kinds may reach the dereference below; after that the whole dotted text has to
  // match.
  if (!expr.is<Identifier>() && !expr.is<Path>()) return false;
  const std::string text = *expression_name_text(expr);
  return text == on || text == off;
}

}  // namespace

bool is_barmerge_lookahead_constant(const Expression& expr) {
  return is_barmerge_constant(expr, "barmerge.lookahead_on", "barmerge.lookahead_off");
}

bool is_barmerge_gaps_constant(const Expression& expr) {
  return is_barmerge_constant(expr, "barmerge.gaps_on", "barmerge.gaps_off");
}

// The index must be the position of stmt, because that statement's own mentions are discounted. A
// call that gets past the shape and range tests walks the whole program again;
// select_security_definitions collects the mentions once for all statements.
bool is_prunable_request_assignment(const Program& program, std::size_t index, const Statement& stmt) {
  const std::string* name = prunable_definition_name(program, stmt);
  return name != nullptr && index < program.statements.size() &&
         !ProgramMentions(program).used_outside(index, *name);
}

std::vector<std::size_t> select_security_definitions(const Program& program) {
  std::vector<std::size_t> chosen;
  std::optional<ProgramMentions> mentions;  // collected at the first definition of the prunable shape
  for (std::size_t i = 0; i < program.statements.size(); ++i) {
    const std::string* name = prunable_definition_name(program, program.statements[i]);
    if (name == nullptr) continue;
    if (!mentions) mentions.emplace(program);
    if (!mentions->used_outside(i, *name)) chosen.push_back(i);
  }
  return chosen;
}

RequestProgram extract_request_program(Program program) {
  if (!may_be_pruned(program)) return {std::move(program), std::nullopt};
  const std::vector<std::size_t> chosen = select_security_definitions(program);
  if (chosen.empty()) return {std::move(program), std::nullopt};
  // The copy is deep (Box copies its node) and keeps every expression id, so facts keyed by id over the
  // whole program hold for the pruned one.
  Program pruned = program;
  std::vector<Statement> kept;
  kept.reserve(pruned.statements.size() - chosen.size());
  std::size_t next = 0;
  for (std::size_t i = 0; i < pruned.statements.size(); ++i) {
    // Walks chosen in step with the statements: with {1, 3} out of five, 0, 2 and 4 are kept. This
    // relies on ascending positions; an entry out of order would not be matched and would block
    // those after it.
    if (next < chosen.size() && chosen[next] == i) {
      ++next;
      continue;
    }
    kept.push_back(std::move(pruned.statements[i]));
  }
  pruned.statements = std::move(kept);
  return {std::move(pruned), std::move(program)};
}

}  // namespace duru
