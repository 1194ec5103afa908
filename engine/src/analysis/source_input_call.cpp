// Recognising source inputs from the call's callee, type argument and default value.
#include "analysis/source_input_call.hpp"

#include <array>
#include <string_view>

#include "analysis/call_binding.hpp"

namespace duru {
namespace {

// The callee name settles most calls; only a plain `input` goes on to have its arguments examined,
// first the type where the version allows one, then the default value. The tests run in that order
// and the first decisive one returns.
constexpr std::array<std::string_view, 9> kPriceSources = {"open", "high", "low",   "close", "volume",
                                                           "hl2",  "hlc3", "ohlc4", "hlcc4"};

// The named argument `name`, else the positional argument number `position` (counting positional ones only).
const Expression* named_or_positional(const std::vector<CallArg>& args, std::string_view name,
                                      std::size_t position) {
  const std::optional<std::size_t> index = named_else_positional_index(args, name, position);
  // Null means the argument is absent; otherwise the pointer borrows from `args` and must not
  // outlive it.
  return index ? args[*index].value.get() : nullptr;
}

}  // namespace

bool is_source_input_call(const Call& call, unsigned version) {
  if (!call.type_args.empty()) return false;
  const std::optional<std::string> callee = expression_name_text(*call.callee);
  if (!callee) return false;
  if (*callee == "input.source") return true;
  if (*callee != "input") return false;

  // A type argument, once present, decides alone. In version 4, `input(close, "Len",
  // input.integer)` has its type at position 2, counted from zero, so the answer is false although
  // the default is `close`.
  if (version < 5) {
    if (const Expression* type = named_or_positional(call.args, "type", 2)) {
      return expression_name_text(*type) == "input.source";
    }
  }
  const Expression* defval = named_or_positional(call.args, "defval", 0);
  if (defval == nullptr) return false;
  // Only a bare identifier qualifies: a default such as `close[1]` or `high + low` is a different
  // node kind and gives false.
  const auto* source = defval->get_if<Identifier>();
  if (source == nullptr) return false;
  for (std::string_view price : kPriceSources) {
    if (source->name == price) return true;
  }
  return false;
}

}  // namespace duru
