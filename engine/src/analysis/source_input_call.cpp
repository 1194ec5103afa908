// Recognising source inputs from the call's callee, type argument and default value.
#include "analysis/source_input_call.hpp"

#include <array>
#include <string_view>

#include "syntax/call_arguments.hpp"

namespace duru {
namespace {

constexpr std::array<std::string_view, 9> kPriceSources = {"open", "high", "low",   "close", "volume",
                                                           "hl2",  "hlc3", "ohlc4", "hlcc4"};

}  // namespace

bool is_source_input_call(const Call& call, unsigned version) {
  if (!call.type_args.empty()) return false;
  const std::optional<std::string> callee = expression_name_text(*call.callee);
  if (!callee) return false;
  if (*callee == "input.source") return true;
  if (*callee != "input") return false;

  if (version < 5) {
    if (const Expression* type = find_call_argument(call.args, "type", 2)) {
      return expression_name_text(*type) == "input.source";
    }
  }
  const Expression* defval = find_call_argument(call.args, "defval", 0);
  if (defval == nullptr) return false;
  const auto* source = defval->get_if<Identifier>();
  if (source == nullptr) return false;
  for (std::string_view price : kPriceSources) {
    if (source->name == price) return true;
  }
  return false;
}

}  // namespace duru
