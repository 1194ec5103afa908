// Small read-only queries on texts and syntax-tree nodes shared across the engine.
#include "syntax/text_queries.hpp"

#include "support/unicode.hpp"

namespace duru {

// Answers questions about source text and syntax-tree nodes without keeping state or reporting
// errors: a miss comes back as an empty string, null or false. The text helpers build new strings,
// while the argument and statement helpers only look at nodes the caller owns, so a returned
// pointer is good only while its argument list lives.
std::string leading_digits(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
  return std::string(text.substr(0, n));
}

std::string strip_whitespace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    auto b = static_cast<unsigned char>(text[i]);
    // The lead byte gives the sequence length; a stray byte counts as one, so the loop still
    // advances.
    std::size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
    if (i + len > text.size()) len = text.size() - i;
    auto decoded = decode_utf8(text.substr(i, len));
    // Bytes that do not decode are kept as they are.
    bool drop = decoded && decoded->size() == 1 && is_white_space((*decoded)[0]);
    if (!drop) out.append(text.substr(i, len));
    i += len;
  }
  return out;
}

const Expression* find_type_argument(const std::vector<CallArg>& args) {
  for (const auto& a : args) {
    if (a.name && *a.name == "type") return a.value.get();
  }
  return nullptr;
}

bool find_literal_time_argument(const std::vector<CallArg>& args) {
  for (const auto& a : args) {
    if (a.name && (*a.name == "dateString" || *a.name == "timezone") && a.value->is<StringLiteral>()) return true;
  }
  return false;
}

bool declares_persistent_variable(const Statement& stmt) {
  if (const auto* a = stmt.get_if<Assign>()) return a->is_var;
  if (const auto* t = stmt.get_if<TupleAssign>()) return t->is_var;
  // Only if-statements are descended into, at any depth; other kinds fall through to false.
  if (const auto* i = stmt.get_if<If>()) {
    for (const auto& s : i->then_body) {
      if (declares_persistent_variable(s)) return true;
    }
    for (const auto& s : i->else_body) {
      if (declares_persistent_variable(s)) return true;
    }
  }
  return false;
}

}  // namespace duru
