/*
 * Turns a position mode into its fixed text; a value outside the enumerators also reads as
 * "not_applicable".
 */
#include "exchanges/venues/position_mode.hpp"

namespace duru::trader {

std::string_view position_mode_name(PositionMode mode) {
  switch (mode) {
    case PositionMode::NotApplicable:
      return "not_applicable";
    case PositionMode::OneWay:
      return "one_way";
    case PositionMode::Hedge:
      return "hedge";
  }
  return "not_applicable";
}

}  // namespace duru::trader
