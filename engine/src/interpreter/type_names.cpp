// Operations on static type name texts.
#include "interpreter/type_names.hpp"

#include "syntax/text_queries.hpp"

namespace duru {

std::string normalize_type_name(std::string_view text) {
  std::string t = strip_whitespace(text);
  if (t.size() >= 2 && t.ends_with("[]")) return "array<" + t.substr(0, t.size() - 2) + ">";
  return t;
}

TypeName type_argument_text(std::string_view type) {
  std::size_t open = type.find('<');
  if (open == std::string_view::npos || !type.ends_with('>')) return std::nullopt;
  // For map<string,int>, 15 characters with the bracket at 3, this takes 10 characters from
  // position 4: string,int.
  return std::string(type.substr(open + 1, type.size() - 1 - (open + 1)));
}

std::optional<std::vector<TypeName>> tuple_element_types(std::string_view type) {
  if (type.size() <= 6 || !type.starts_with("tuple<") || !type.ends_with('>')) return std::nullopt;
  // Drops the six characters of the prefix and the closing bracket. For tuple<> the inside is
  // empty and the result is one element with an empty text, not an empty list.
  std::string_view inside = type.substr(6, type.size() - 7);
  std::vector<TypeName> out;
  int depth = 0;
  std::size_t start = 0;
  auto push = [&](std::string_view piece) {
    if (piece == "?")
      out.emplace_back(std::nullopt);
    else
      out.emplace_back(std::string(piece));
  };
  for (std::size_t i = 0; i < inside.size(); ++i) {
    char c = inside[i];
    if (c == '<') {
      ++depth;
    } else if (c == '>') {
      // A bracket closing too early means the final one does not belong to the opening tuple, as
      // in tuple<int>,array<int>.
      if (--depth < 0) return std::nullopt;
    } else if (c == ',' && depth == 0) {
      // Only commas at depth 0 split, so tuple<map<string,int>,?> gives map<string,int> and
      // unknown.
      push(inside.substr(start, i - start));
      start = i + 1;
    }
  }
  if (depth != 0) return std::nullopt;
  push(inside.substr(start));
  return out;
}

std::string array_type_of(std::string_view type) {
  auto elements = tuple_element_types(type);
  if (!elements) return "array<" + std::string(type) + ">";
  std::string out = "tuple<";
  for (std::size_t i = 0; i < elements->size(); ++i) {
    if (i) out += ",";
    const TypeName& el = (*elements)[i];
    // The recursion also carries nested tuples down to their elements: tuple<float,?> becomes
    // tuple<array<float>,?>.
    out += el ? array_type_of(*el) : "?";
  }
  return out + ">";
}

TypeName merge_branch_types(const TypeName& a, const TypeName& b) {
  if (!a) return b;
  if (!b) return a;
  if (*a == *b) return a;
  if ((*a == "int" && *b == "float") || (*a == "float" && *b == "int")) return std::string("float");
  return std::nullopt;
}

TypeName merge_type_list(const std::vector<TypeName>& types) {
  TypeName acc;
  // Order matters, because a mismatch leaves unknown and the next type replaces it: int, string,
  // float gives float, while int, float, string gives unknown.
  for (const TypeName& t : types) acc = merge_branch_types(acc, t);
  return acc;
}

}  // namespace duru
