// How an account holds positions in a symbol: not at all (spot), one net position, or a long and a short leg.
#pragma once

#include <string_view>

namespace duru::trader {

enum class PositionMode : unsigned char { NotApplicable, OneWay, Hedge };

// "not_applicable", "one_way" or "hedge".
std::string_view position_mode_name(PositionMode mode);

}  // namespace duru::trader
