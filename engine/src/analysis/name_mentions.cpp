// The word collection behind the mention tests.
#include "analysis/name_mentions.hpp"

#include <array>
#include <string>

#include "analysis/program_walkers.hpp"

namespace duru {
namespace {

// Compared with whole words: "request.x" holds a match, "highest" does not.
constexpr auto kRequestWords =
    std::to_array<std::string_view>({"request", "barmerge", "open", "high", "low", "close", "volume"});

// Written out as ASCII ranges so the result does not depend on the locale, and bytes of non-ASCII
// letters act as separators.
bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// For "array<my_type>" `fn` gets "array" and then "my_type". The words are views into `text`, so a
// callback that keeps one must copy it.
template <class Fn>
void for_each_word(std::string_view text, Fn&& fn) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (!is_word_char(text[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && is_word_char(text[end])) ++end;
    fn(text.substr(i, end - i));
    i = end;
  }
}

// A name, path segment or argument name: its words only.
void add_words(std::string_view text, MentionWords& out) {
  for_each_word(text, [&](std::string_view word) { out.words.emplace(word); });
}

// A declared name or type text: its words, and a request word in it mentions every name.
void add_declared_words(std::string_view text, MentionWords& out) {
  for_each_word(text, [&](std::string_view word) {
    out.words.emplace(word);
    for (std::string_view request_word : kRequestWords) {
      // The loop goes on after a match, so the remaining words are still collected.
      if (word == request_word) out.mentions_everything = true;
    }
  });
}

void add_optional_declared(const std::optional<std::string>& text, MentionWords& out) {
  if (text) add_declared_words(*text, out);
}

void add_statements(const std::vector<Statement>& statements, MentionWords& out) {
  for (const Statement& stmt : statements) add_statement_mentions(stmt, out);
}

}  // namespace

// Words are only ever added to `out`, so one MentionWords can gather several parts of a tree.
// Blocks lead to add_statement_mentions, which comes back here for its expressions.
void add_expression_mentions(const Expression& expr, MentionWords& out) {
  switch (expr.kind()) {
    case ExprKind::Block:
      add_statements(expr.as<Block>().statements, out);
      return;
    case ExprKind::Identifier:
      // Using a name is weaker than declaring it: reading close mentions only close, while a
      // variable declared as close mentions every name.
      add_words(expr.as<Identifier>().name, out);
      return;
    case ExprKind::Path:
      for (const std::string& segment : expr.as<Path>().segments) add_words(segment, out);
      return;
    case ExprKind::Call: {
      const Call& call = expr.as<Call>();
      add_expression_mentions(*call.callee, out);
      for (const CallArg& arg : call.args) {
        // In f(len = 3) the argument name counts, so len is mentioned although no expression reads
        // it.
        if (arg.name) add_words(*arg.name, out);
        add_expression_mentions(*arg.value, out);
      }
      // Type arguments are texts, not expressions, and follow the rule for declared types.
      for (const std::string& type : call.type_args) add_declared_words(type, out);
      return;
    }
    case ExprKind::Member:
      // The member name is plain text that the walk of the object would not see, so it is added
      // separately.
      add_words(expr.as<Member>().name, out);
      add_expression_mentions(*expr.as<Member>().object, out);
      return;
    default:
      // Literals end up here and add no text of their own, which keeps string contents out of the
      // words.
      any_flat_subexpression(expr, [&](const Expression& sub) {
        add_expression_mentions(sub, out);
        return false;
      });
      return;
  }
}

void add_statement_mentions(const Statement& stmt, MentionWords& out) {
  // The names and type texts a statement declares; its expressions and bodies follow.
  std::visit(
      [&](const auto& n) {
        using T = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<T, Assign>) {
          // Reassignments and field paths count as well: obj.x := 1 adds obj and x under the
          // stricter rule for declared names.
          for (const std::string& segment : n.target.segments) add_declared_words(segment, out);
          add_optional_declared(n.declared_type, out);
          add_optional_declared(n.qualifier, out);
        } else if constexpr (std::is_same_v<T, TupleAssign>) {
          // An entry without a name is skipped.
          for (const std::optional<std::string>& name : n.names) add_optional_declared(name, out);
        } else if constexpr (std::is_same_v<T, For>) {
          add_declared_words(n.variable, out);
        } else if constexpr (std::is_same_v<T, ForIn>) {
          add_optional_declared(n.index, out);
          add_declared_words(n.item, out);
        } else if constexpr (std::is_same_v<T, EnumDecl>) {
          add_declared_words(n.name, out);
          for (const EnumMember& m : n.members) add_declared_words(m.name, out);
        } else if constexpr (std::is_same_v<T, TypeDecl>) {
          add_declared_words(n.name, out);
          for (const TypeField& f : n.fields) {
            add_declared_words(f.name, out);
            add_optional_declared(f.field_type, out);
          }
        } else if constexpr (std::is_same_v<T, FunctionDecl>) {
          add_declared_words(n.name, out);
          for (const Parameter& p : n.parameters) {
            add_declared_words(p.name, out);
            add_optional_declared(p.declared_type, out);
            add_optional_declared(p.qualifier, out);
          }
        }
      },
      stmt.node);
  // This second step covers every statement kind, including those with no branch above, such as If
  // and While. Both callbacks return false so that no part is left out.
  any_statement_part(
      stmt,
      [&](const Expression& e) {
        add_expression_mentions(e, out);
        return false;
      },
      [&](const std::vector<Statement>& body) {
        add_statements(body, out);
        return false;
      });
}

// "ta.sma" has the word "sma", "sma_fast" does not, since "_" joins. A `word` that is empty or
// contains a separator, such as "ta.sma", is never found.
bool text_has_word(std::string_view text, std::string_view word) {
  bool found = false;
  for_each_word(text, [&](std::string_view w) { found = found || w == word; });
  return found;
}

// Each call walks the whole expression anew; to test many names, fill one MentionWords and ask it
// repeatedly. `name` should be a single word, because a dotted one matches only when everything
// counts as mentioned.
bool expression_mentions_name(const Expression& expr, std::string_view name) {
  MentionWords words;
  add_expression_mentions(expr, words);
  return words.mentions(name);
}

// A statement mentions the names it declares itself: x = 1 mentions x.
bool statement_mentions_name(const Statement& stmt, std::string_view name) {
  MentionWords words;
  add_statement_mentions(stmt, words);
  return words.mentions(name);
}

}  // namespace duru
