// What the division analysis knows of builtin calls: when their result is a constant and when an integer.
#pragma once

#include <cstddef>
#include <string_view>

namespace duru::division {

// A builtin's fact: never, always, or whenever it holds for every argument.
enum class BuiltinFact : unsigned char { Never, Always, Arguments };

struct BuiltinFacts {
  BuiltinFact constant = BuiltinFact::Never;
  BuiltinFact integer = BuiltinFact::Never;
};

// The rule for a call whose callee text is `callee`, in a script of `version` (3 to 5), with `argument_count`
// arguments. Unknown callees are neither constant nor integer.
BuiltinFacts builtin_division_facts(std::string_view callee, unsigned version, std::size_t argument_count);

}  // namespace duru::division
