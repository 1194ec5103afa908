// The five venue names an account may be stored under.
#include "common/exchange_name.hpp"

#include <array>

namespace duru::trader {

Status validate_exchange_name(std::string_view name) {
  static constexpr std::array<std::string_view, 5> kNames = {"okx", "binance", "bitget", "gate", "bybit"};
  for (std::string_view known : kNames) {
    if (name == known) return Status();
  }
  return EngineError("unsupported exchange");
}

}  // namespace duru::trader
