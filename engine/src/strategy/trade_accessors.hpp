// strategy.opentrades.*, strategy.closedtrades.* and strategy.default_entry_qty: single trades of the
// emulator read by their number, and the default size of an entry at a given price.
#pragma once

#include "interpreter/builtin_handler.hpp"

namespace duru {

void register_strategy_trade_accessors(BuiltinHandlerTable& table);

}  // namespace duru
