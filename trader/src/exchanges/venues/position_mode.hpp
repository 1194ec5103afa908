// How an account holds positions in a symbol: not at all (spot), one net position, or a long and a short leg.
#pragma once

namespace duru::trader {

enum class PositionMode : unsigned char { NotApplicable, OneWay, Hedge };

}  // namespace duru::trader
