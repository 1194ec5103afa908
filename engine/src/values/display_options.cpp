// Display option names and their arithmetic.
#include "values/display_options.hpp"

namespace duru {

// Gives option names their bits and treats display options as bit sets that can be joined, reduced
// and compared. The operator function answers in two layers: an empty outer optional means the
// operands are not its concern, while an error inside means they are, but the combination is
// refused.
std::optional<std::uint8_t> display_option_mask(std::string_view name, bool has_version, unsigned version) {
  bool v6 = has_version && version >= 6;
  if (name == "none") return 0;
  if (name == "pane") return 1;
  if (name == "price_scale") return 2;
  if (name == "status_line") return 4;
  if (name == "data_window") return 8;
  if (name == "duru_screener") return v6 ? std::optional<std::uint8_t>(16) : std::nullopt;
  if (name == "all") return v6 ? 63 : 15;
  return std::nullopt;
}

std::optional<Result<Value>> display_options_op(BinaryOp op, const Value& lhs, const Value& rhs) {
  bool l = lhs.is(ValueKind::DisplayOptions);
  bool r = rhs.is(ValueKind::DisplayOptions);
  if (!l && !r) return std::nullopt;
  // Past this check both operands are display options, which the reads of their bits below rely
  // on.
  if (!l || !r)
    return Result<Value>(
        EngineError("display options cannot be combined with strings, numbers, booleans, or missing values"));
  std::uint8_t a = lhs.display_bits();
  std::uint8_t b = rhs.display_bits();
  switch (op) {
    case BinaryOp::Add:
      // A union, not a sum: 3 + 2 stays 3, so adding an option twice changes nothing.
      return Result<Value>(Value::display_options(static_cast<std::uint8_t>(a | b)));
    case BinaryOp::Sub:
      // Clears the bits of b: 15 - 4 gives 11, and taking away an option that is not set changes
      // nothing.
      return Result<Value>(Value::display_options(static_cast<std::uint8_t>(a & ~b)));
    case BinaryOp::Eq:
      return Result<Value>(Value::boolean(a == b));
    case BinaryOp::Ne:
      return Result<Value>(Value::boolean(a != b));
    default:
      return Result<Value>(EngineError(
          "only addition, subtraction, equality and inequality are supported for display options"));
  }
}

}  // namespace duru
