// Whole leverage values.
#include "exchanges/accounts/whole_leverage.hpp"

#include <limits>

namespace duru::trader {

namespace {

// Tests and converts decimal leverage by integer arithmetic on the mantissa and scale, so no
// floating-point rounding can make a fractional value look whole.
unsigned __int128 integer_part(const Decimal& value) {
  unsigned __int128 whole = value.mantissa();
  for (int i = 0; i < value.scale(); ++i) whole /= 10;
  return whole;
}

}  // namespace

bool is_positive_whole(const Decimal& value) {
  if (value.is_negative() || value.is_zero()) return false;
  unsigned __int128 power = 1;
  // Mantissa 100 at scale 1 gives power 10 and remainder 0, so 10.0 passes; mantissa 105 leaves 5
  // and fails.
  for (int i = 0; i < value.scale(); ++i) power *= 10;
  return value.mantissa() % power == 0;
}

Result<std::uint32_t> leverage_to_u32(const Decimal& value) {
  const unsigned __int128 whole = integer_part(value);
  if (value.is_negative() || whole > std::numeric_limits<std::uint32_t>::max()) {
    return EngineError("leverage overflow");
  }
  return static_cast<std::uint32_t>(whole);
}

}  // namespace duru::trader
