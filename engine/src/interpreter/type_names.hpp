// Static type names as texts ("int", "array<float>", "map<string,int>", "tuple<float,?>") and the pure
// operations on them; an unknown type is an empty optional, never a text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace duru {

using TypeName = std::optional<std::string>;

// Whitespace removed; a trailing "[]" becomes array<...> (only the outer pair: int[][] gives array<int[]>).
std::string normalize_type_name(std::string_view text);

// The text between the first "<" and a final ">" (map<string,int> gives string,int), or unknown.
TypeName type_argument_text(std::string_view type);

// The element types of tuple<T1,...,Tn>, split at commas outside angle brackets, "?" giving unknown; nothing
// when the text is not such a tuple type or its brackets do not balance.
std::optional<std::vector<TypeName>> tuple_element_types(std::string_view type);

// array<T>; for a tuple type, the tuple of the elements' array types (unknown elements stay "?").
std::string array_type_of(std::string_view type);

// The type of a value that is one of two branches: int and float give float; one unknown gives the other;
// unequal others give unknown.
TypeName merge_branch_types(const TypeName& a, const TypeName& b);

// Folds merge_branch_types over the list from unknown, so a mismatch restarts the fold.
TypeName merge_type_list(const std::vector<TypeName>& types);

}  // namespace duru
