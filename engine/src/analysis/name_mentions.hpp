// Whether a part of the syntax tree mentions a name, read from the words of its texts.
//
// Request pruning may drop a definition only when nothing else could refer to its name. The test is
// deliberately coarse and errs towards "mentioned": every name, path segment, member name and argument name
// counts as a word, and a declared name or type text holding one of the words request, barmerge, open, high,
// low, close or volume counts as mentioning every name. Comments and string contents are never words.
#pragma once

#include <string_view>

#include "support/name_set.hpp"
#include "syntax/ast.hpp"

namespace duru {

// The words a part of the tree mentions.
struct MentionWords {
  NameSet words;
  bool mentions_everything = false;  // a declared text holds one of the request words

  bool mentions(std::string_view name) const { return mentions_everything || words.count(name) != 0; }
};

void add_expression_mentions(const Expression& expr, MentionWords& out);
void add_statement_mentions(const Statement& stmt, MentionWords& out);

// Whether `word` is one of the text's words: maximal runs of ASCII letters, digits and "_", every other
// byte (non-ASCII ones included) separating them. Case-sensitive.
bool text_has_word(std::string_view text, std::string_view word);

bool expression_mentions_name(const Expression& expr, std::string_view name);
bool statement_mentions_name(const Statement& stmt, std::string_view name);

}  // namespace duru
