// Shared text helpers of the builtin handlers.
#include "interpreter/builtin_text_args.hpp"

#include "interpreter/evaluator.hpp"
#include "support/number_text.hpp"
#include "values/text_length.hpp"

namespace duru {

EngineError error_missing_argument(std::string_view name, std::size_t index) {
  return EngineError(std::string(name) + " missing argument " + std::to_string(index));
}

Result<std::string> eval_string_args(Engine& engine, std::span<const CallArg> args, std::size_t k,
                                     std::string_view name) {
  const Expression* argument = nullptr;
  std::size_t seen = 0;
  for (const CallArg& a : args) {
    if (a.is_named()) continue;
    if (seen++ == k) {
      argument = a.value.get();
      break;
    }
  }
  if (!argument) return error_missing_argument(name, k);
  DURU_TRY_ASSIGN(Value v, eval_expression(engine, *argument));
  switch (v.kind()) {
    case ValueKind::String:
      return std::string(v.as_text());
    case ValueKind::Number:
      return shortest_decimal_text(v.as_number());
    case ValueKind::Bool:
      return std::string(v.as_bool() ? "true" : "false");
    case ValueKind::Na:
      return std::string("na");
    default:
      return EngineError(std::string(name) + " expected a string argument");
  }
}

double char_index_value(std::string_view text, std::size_t n) {
  return static_cast<double>(utf16_length(text.substr(0, n)));
}

std::optional<std::uint64_t> repeat_output_size(std::string_view separator, std::uint64_t count,
                                                std::uint64_t base) {
  const std::uint64_t separators = count == 0 ? 0 : count - 1;
  std::uint64_t extra = 0;
  std::uint64_t total = 0;
  if (__builtin_mul_overflow(separators, static_cast<std::uint64_t>(utf16_length(separator)), &extra) ||
      __builtin_add_overflow(base, extra, &total))
    return std::nullopt;
  return total;
}

}  // namespace duru
