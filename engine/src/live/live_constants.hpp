// Proving that a length, offset or price of a live script is a fixed number, from the text alone.
//
// The proof is deliberately narrow. A value is known when the script states it directly, through a name
// declared exactly once anywhere (names have no scopes here, so a local and a global of one name, or a
// parameter of that name, make it unknown), through an input default, or through plain arithmetic and a few
// pure math calls on such values. Whatever else the script writes is unknown, never an error: the caller
// decides what an unknown value means. Lookups through names are bounded, so cyclic or very deep definitions
// end as unknown too.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string_view>

#include "support/error.hpp"
#include "support/name_set.hpp"
#include "syntax/ast.hpp"

namespace duru {

// Every name the program declares, mapped to the value of its one plain declaration, or to null when the name
// cannot be relied on (declared twice, reassigned with :=, bound by a tuple, a loop or a parameter). Borrows
// the program's expressions: the program must outlive the table.
struct LiveDeclarationTable {
  NameMap<const Expression*> names;
  const std::set<ExprId>* float_literals = nullptr;  // the program's float-literal ids
  unsigned version = 1;                              // the declared Duru version, 1 when none

  // The recorded value of `name`; null when the name is absent or not provable.
  const Expression* find(std::string_view name) const;
};

LiveDeclarationTable collect_live_declarations(const Program& program);

// A proven value and whether Duru would type it int (which matters for division only).
struct LiveConstant {
  double value = 0;
  bool is_int = false;
};

// Beyond this many levels of nesting and name indirection a value is unknown.
inline constexpr std::uint32_t kLiveConstantDepth = 64;

// The value of `expression`, or nothing when it is not provably a finite constant. `depth` is 0 from outside.
std::optional<LiveConstant> eval_live_constant(const LiveDeclarationTable& table, const Expression& expression,
                                               std::uint32_t depth = 0);

// A whole number in 0..=5000 (1..=5000 unless `zero_allowed`), or the refusal naming `label`.
Result<std::uint64_t> prove_live_constant(const LiveDeclarationTable& table, const Expression& expression,
                                          std::string_view label, bool zero_allowed);

// prove_live_constant of the argument named `name`, else the positional one at `position`, labelled with the
// callee as written and the argument name ("ta.sma length"); an absent argument is refused.
Result<std::uint64_t> prove_live_argument(const Call& call, std::string_view callee,
                                          const LiveDeclarationTable& table, std::string_view name,
                                          std::size_t position, bool zero_allowed);

}  // namespace duru
